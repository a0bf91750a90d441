#pragma once
// One notice of a check's change of state: what the mail says and what the
// alert program learns from its environment.
#include <cstdint>
#include <string>
#include <vector>

#include "alerting/AlertEvidence.h"

// Unknown: the check could not be measured for a number of cycles in a row.
enum class NoticeKind { Down, Reminder, Recovery, Unknown };

struct Notice {
    NoticeKind Kind = NoticeKind::Down;
    std::string Host;
    std::string IP;
    std::string CheckType;
    std::string PortText;    // as the Errors rows carry it (the target of an agent check)
    int Port = 0;            // the job's CheckPort, as the alert mail shows it
    std::string Message;     // the failure message (the last one, for a recovery; why not measured, for unknown)
    std::int64_t Since = 0;  // when the check went down or unknown (seconds since 1970, UTC)
    std::int64_t At = 0;     // when this notice was decided
    int FailedChecks = 0;    // failed cycles of the outage so far
    bool Mail = false;       // the job's SendEmail
    std::string HostRecipient;  // the host's own address (SendEmailTo), may be empty
    bool RunProgram = false;    // the job's RunExternal, unless acknowledged
    std::string RunPath;
    // What the failing try saw, the last results and the route, for the mail.
    AlertEvidence Evidence;
};

// "down", "reminder", "recovery" or "unknown": ORVANE_STATE of the alert program.
const char* NoticeStateName(NoticeKind kind);

// NAME=VALUE lines that tell the alert program what happened: ORVANE_STATE,
// ORVANE_HOST, ORVANE_IP, ORVANE_CHECK_TYPE, ORVANE_PORT, ORVANE_MESSAGE,
// ORVANE_SINCE (local time, as ErrorDate), ORVANE_SINCE_EPOCH,
// ORVANE_DOWN_SECONDS and ORVANE_FAILED_CHECKS.
std::vector<std::string> AlertProgramEnvironment(const Notice& notice);

// "3 h 12 min", "5 min", "40 s".
std::string DurationText(std::int64_t seconds);
