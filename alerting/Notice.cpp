/*
 * Turns a Notice into what its consumers read. These are the state name, the NAME=VALUE
 * environment for the alert program, and a short duration text for mails.
 */
#include "alerting/Notice.h"

#include <chrono>

#include "store/ErrorDate.h"

const char* NoticeStateName(NoticeKind kind) {
    switch (kind) {
    case NoticeKind::Down:
        return "down";
    case NoticeKind::Reminder:
        return "reminder";
    case NoticeKind::Recovery:
        return "recovery";
    case NoticeKind::Unknown:
        return "unknown";
    }
    // Reached only for a value outside the enumeration; it falls back to "down".
    return "down";
}

std::vector<std::string> AlertProgramEnvironment(const Notice& n) {
    // Since holds whole seconds since 1970, so it converts straight into a clock time point for
    // the local-time text.
    const auto since = std::chrono::system_clock::time_point(std::chrono::seconds(n.Since));
    return {
        std::string("ORVANE_STATE=") + NoticeStateName(n.Kind),
        "ORVANE_HOST=" + n.Host,
        "ORVANE_IP=" + n.IP,
        "ORVANE_CHECK_TYPE=" + n.CheckType,
        "ORVANE_PORT=" + n.PortText,
        "ORVANE_MESSAGE=" + n.Message,
        "ORVANE_SINCE=" + ErrorDateText(since),
        "ORVANE_SINCE_EPOCH=" + std::to_string(n.Since),
        "ORVANE_DOWN_SECONDS=" + std::to_string(n.At >= n.Since ? n.At - n.Since : 0),
        "ORVANE_FAILED_CHECKS=" + std::to_string(n.FailedChecks),
    };
}

std::string DurationText(std::int64_t seconds) {
    // Negative input is shown as 0 s.
    if (seconds < 0) seconds = 0;
    if (seconds < 60) return std::to_string(seconds) + " s";
    const std::int64_t minutes = seconds / 60;
    if (minutes < 60) return std::to_string(minutes) + " min";
    const std::int64_t hours = minutes / 60;
    // Below 48 hours this shows hours and minutes: 11520 s gives 192 min, shown as "3 h 12 min".
    // Past that it shows days and hours: 200000 s gives 55 h, shown as "2 d 7 h".
    if (hours < 48) return std::to_string(hours) + " h " + std::to_string(minutes % 60) + " min";
    return std::to_string(hours / 24) + " d " + std::to_string(hours % 24) + " h";
}
