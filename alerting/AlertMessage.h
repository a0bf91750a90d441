#pragma once
// The text of an alert mail: headers and the twelve body lines, with CR LF
// line ends.
#include <chrono>
#include <string>

#include "alerting/AlertEvidence.h"

struct AlertFields {
    std::string host;
    std::string ip;
    std::string checkType;
    int port = 0;
    std::string message;
    std::string errorDate;  // already formatted
};

inline constexpr const char* kAlertSubject = "Orvane Alert";

// "Orvane (" web site ")".
std::string AlertMailAgent();

// The twelve body lines joined by CR LF, the last one ended by CR LF too. A CR
// or LF inside a value becomes a blank, so that no value adds lines.
std::string BuildAlertBody(const AlertFields& fields);
// The twelve lines, then the evidence's lines (AlertEvidenceLines).
std::string BuildAlertBody(const AlertFields& fields, const AlertEvidence& evidence);

// Headers (Date, From, To, Subject, X-Mailer, MIME), an empty line and the body.
// The same headers with another subject, then `body` as it is.
std::string BuildMailMessage(const std::string& from, const std::string& to, const std::string& subject,
                             const std::string& body, std::chrono::system_clock::time_point now);

std::string BuildAlertMessage(const std::string& from, const std::string& to, const AlertFields& fields,
                              std::chrono::system_clock::time_point now, const AlertEvidence& evidence = {});
