#pragma once
// The reports window's outage figures for one host over a time range: the
// host's outages (errors database, Outages) and the availability of each of
// its checks, with the time the service was not checking (history database,
// Cycles) counted apart. Plain store code, no widgets; every call opens and
// closes its databases, waiting out a moment's lock of the service.
//
// Availability of a check over [from, end), end being the range's end or now,
// whichever comes first:
//   not checking  the spans between two cycles (or from the last one to now)
//                 longer than NotCheckingAfterSeconds of the earlier cycle's
//                 pause, and the time before the first cycle the history keeps
//                 (all of it when it keeps none), as the history window reads
//                 them; without a history database, none
//   down          the check's outages, less the not-checking time within them
//   up %          (range - not checking - down) / (range - not checking)
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/common/StoreBusyWait.h"

// Seconds since 1970 (UTC), [Start, End).
struct TimeSpan {
    std::int64_t Start = 0;
    std::int64_t End = 0;
};

// One outage of a host in a report (the store's OutageRow is a row of the whole table).
struct HostOutage {
    std::int64_t Id = 0;
    std::string ScanType;
    std::string Port;
    std::int64_t Started = 0;
    std::optional<std::int64_t> Ended;  // empty while the outage lasts
    std::int64_t FailedChecks = 0;
    std::string LastMessage;
};

struct CheckAvailability {
    std::string ScanType;
    std::string Port;
    std::int64_t RangeSeconds = 0;        // from the range's start to its end (or now)
    std::int64_t NotCheckingSeconds = 0;  // within the range
    std::int64_t DownSeconds = 0;         // within the range, while the service was checking
    // Up share of the checked time, 0 to 100; empty when none was checked.
    std::optional<double> UpPercent() const;
};

// A duration as the reports show it: "45 s", "12 min", "3 h 05 min", "2 d 3 h".
std::string OutageDurationText(std::int64_t seconds);

class OutageReport {
public:
    // historyDatabase: the history file; empty or missing: no record of
    // when the service was not checking.
    OutageReport(std::string errorsDatabase, std::string historyDatabase, BusyWait busyWait = kStoreBusyWait)
        : m_errors(std::move(errorsDatabase)), m_history(std::move(historyDatabase)), m_busyWait(busyWait) {}

    // Whether the errors database has the Outages and CheckState tables
    // (orvane-setup adds them). Throws StoreError.
    bool HasOutageTables() const;
    // Whether the history database exists and has its Cycles table.
    bool HasCycleHistory() const;

    // The outages of `host` that overlap [from, to), by start. Throws StoreError.
    std::vector<HostOutage> Outages(const std::string& host, std::int64_t from, std::int64_t to) const;

    // The not-checking spans within [from, min(to, now)), by start; none
    // without a cycle history. Throws StoreError.
    std::vector<TimeSpan> NotChecking(std::int64_t from, std::int64_t to, std::int64_t now) const;

    // Every check of `host` (its state rows and the checks of its outages in
    // the range), by check type and port. Throws StoreError.
    std::vector<CheckAvailability> Availability(const std::string& host, std::int64_t from, std::int64_t to,
                                                std::int64_t now) const;

private:
    std::string m_errors;
    std::string m_history;
    BusyWait m_busyWait;
};
