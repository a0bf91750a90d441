#pragma once
// What an administrator does with the alerting of a running service: read the
// state of every check and the outages, acknowledge an outage, mute and unmute
// all notices. One open of the errors database per call; waits out a busy
// database for a few seconds, as a command a user typed may.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/CheckState.h"

class AlertControl {
public:
    explicit AlertControl(std::string errorsDatabase);

    // False when the store has no alerting tables (run orvane-setup).
    bool Available() const;
    std::vector<CheckStateRow> States() const;  // ordered by host, check type, port
    std::vector<OutageRow> Outages(bool openOnly) const;
    MonitorStateRow Monitor() const;

    // Acknowledges the outage of a check that is down: no reminders, no more
    // alert programs, the recovery still mailed. until: seconds since 1970,
    // none for until the recovery. False when no such check is down.
    bool Acknowledge(const CheckKey& check, const std::string& by, const std::string& note,
                     std::optional<std::int64_t> until, std::int64_t now) const;
    // Takes an acknowledgement back: reminders and the alert program resume
    // at the next cycle. False when the check has no acknowledgement.
    bool Unacknowledge(const CheckKey& check) const;
    // No mail and no alert program of any check before `until`.
    void Mute(std::int64_t until, const std::string& by, const std::string& note) const;
    void Unmute() const;

private:
    std::string m_errorsDatabase;
};
