/*
 * Builds the text of alert and notice mails: RFC 5322 headers, an empty line, then a CR LF body.
 * BuildAlertBody lays out the twelve fixed lines of a failure and can append the evidence lines.
 * BuildAlertMessage wraps that body under kAlertSubject through BuildMailMessage. BuildMailMessage
 * is also the header builder for notices with other subjects.
 */
#include "alerting/AlertMessage.h"

#include <cstdio>
#include <ctime>

#include "alerting/VendorWebSite.h"

namespace {

constexpr const char* kLineEnd = "\r\n";

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

// RFC 5322 date in local time, with English names whatever the locale.
std::string MailDate(std::chrono::system_clock::time_point now) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // When the local time cannot be computed, the Date header is left empty rather than wrong.
    if (::localtime_r(&seconds, &local) == nullptr) return {};
    // tm_gmtoff is seconds east of UTC. For example, 7200 gives 120 minutes and "+0200", and
    // -19800 gives -330 and "-0530".
    const long offset = local.tm_gmtoff / 60;
    const long absolute = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday],
                  local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', absolute / 60, absolute % 60);
    return text;
}

}  // namespace

std::string AlertMailAgent() { return std::string("Orvane (") + kVendorWebSite + ")"; }

std::string BuildAlertBody(const AlertFields& fields) {
    // Only the field values are flattened with OneLine; the fixed texts and the web site constant
    // go in as they are.
    const std::string lines[] = {
        "Hello, ",
        "",
        "Host :" + OneLine(fields.host),
        "IP :" + OneLine(fields.ip),
        "CheckType :" + OneLine(fields.checkType),
        "Port :" + std::to_string(fields.port),
        "ErrorDate :" + OneLine(fields.errorDate),
        "Error Description :" + OneLine(fields.message),
        "",
        "",
        "Best regards.",
        kVendorWebSite,
    };
    std::string body;
    for (const std::string& line : lines) body += line + kLineEnd;
    return body;
}

std::string BuildAlertBody(const AlertFields& fields, const AlertEvidence& evidence) {
    return BuildAlertBody(fields) + AlertEvidenceLines(evidence);
}

std::string BuildAlertMessage(const std::string& from, const std::string& to, const AlertFields& fields,
                              std::chrono::system_clock::time_point now, const AlertEvidence& evidence) {
    return BuildMailMessage(from, to, kAlertSubject, BuildAlertBody(fields, evidence), now);
}

std::string BuildMailMessage(const std::string& from, const std::string& to, const std::string& subject,
                             const std::string& body, std::chrono::system_clock::time_point now) {
    std::string message;
    // From and To are used as given here. Send has already refused sender or recipient settings
    // that hold a line break.
    message += "Date: " + MailDate(now) + kLineEnd;
    message += "From: " + from + kLineEnd;
    message += "To: " + to + kLineEnd;
    // The subject is flattened because callers pass free text here.
    message += "Subject: " + OneLine(subject) + kLineEnd;
    message += "X-Mailer: " + AlertMailAgent() + kLineEnd;
    message += std::string("MIME-Version: 1.0") + kLineEnd;
    message += std::string("Content-Type: text/plain; charset=utf-8") + kLineEnd;
    message += std::string("Content-Transfer-Encoding: 8bit") + kLineEnd;
    // The empty line ends the headers; everything after it is body.
    message += kLineEnd;
    message += body;
    return message;
}
