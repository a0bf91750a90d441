#pragma once
// The problems view's commands on the errors database: the open outages of
// every check with what the check's state row says of them (state, last
// message, acknowledgement), the outages that ended within a given time, and
// acknowledging or taking back through AlertControl, as orvane-ctl does. Plain
// store code, no widgets; every call opens and closes the database.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/common/StoreBusyWait.h"
#include "store/CheckState.h"

struct ProblemRow {
    std::int64_t OutageId = 0;
    CheckKey Key;
    std::string IPAddress;
    // "down", "unknown" (down, and could not be measured since) or
    // "recovered" (the outage has ended).
    std::string State;
    std::int64_t Started = 0;
    std::optional<std::int64_t> Ended;
    std::int32_t FailedChecks = 0;
    std::string LastMessage;
    // Set while an acknowledgement holds; AckUntil empty: until the recovery.
    bool Acknowledged = false;
    std::string AckBy;
    std::string AckNote;
    std::optional<std::int64_t> AckUntil;
};

struct ProblemList {
    std::vector<ProblemRow> Open;       // newest outage first
    std::vector<ProblemRow> Recovered;  // latest recovery first
};

inline constexpr std::int64_t kRecoveredShownSeconds = 24 * 60 * 60;

class ProblemsStore {
public:
    // busyWait: how long a read waits out a database the service holds (the
    // window's timer keeps the short retry and tries again at its next tick).
    explicit ProblemsStore(std::string errorsDatabase, BusyWait busyWait = kStoreBusyWait)
        : m_file(std::move(errorsDatabase)), m_busyWait(busyWait) {}

    // The open outages, and those that ended after `now` - `recoveredWithin`
    // seconds. An acknowledgement counts as it does for the service at `now`
    // (one that ran out is no longer shown). None when the errors database has
    // no alerting tables (not upgraded by orvane-setup). Throws StoreError.
    std::optional<ProblemList> List(std::int64_t now, std::int64_t recoveredWithin = kRecoveredShownSeconds) const;

    // Through AlertControl. until: seconds since 1970, none for until the
    // recovery. False when the check is not down (or has no acknowledgement).
    bool Acknowledge(const CheckKey& check, const std::string& by, const std::string& note,
                     std::optional<std::int64_t> until, std::int64_t now) const;
    bool Unacknowledge(const CheckKey& check) const;

    // Who acknowledges from this console: the login name of the user.
    static std::string CurrentUser();

private:
    std::string m_file;
    BusyWait m_busyWait;
};
