#pragma once
// HistoryReader: what the console shows of one check's history, read from the
// history database (the service's samples, rollups, evidence and heartbeat).
// Plain store code, no widgets: the history window, the host list's response
// column and the alert window's evidence lines all come from here. Every call
// opens the file, reads and closes it; a missing or broken file throws
// StoreError.
#include <cstdint>
#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/history/HistoryRange.h"
#include "store/Database.h"

struct HistoryCheck {
    std::int64_t Id = 0;
    std::string Host;
    std::string ScanType;
    std::string Port;
};

// A response time at a moment: a healthy sample's total, or a rollup's average
// at the middle of its hour or day.
struct ResponsePoint {
    std::int64_t Time = 0;
    int Ms = 0;
    bool operator==(const ResponsePoint&) const = default;
};

// The median and 95th percentile of one rollup, at the middle of its span.
struct BandPoint {
    std::int64_t Time = 0;
    int P50Ms = 0;
    int P95Ms = 0;
    bool operator==(const BandPoint&) const = default;
};

// A failed try (Count 1), or a rollup with Count failures, at its middle.
struct FailureMark {
    std::int64_t Time = 0;
    int Count = 0;
    bool operator==(const FailureMark&) const = default;
};

struct HistorySpan {
    std::int64_t From = 0;
    std::int64_t To = 0;
    std::int64_t Seconds() const { return To - From; }
    bool operator==(const HistorySpan&) const = default;
};

// One heartbeat row: a cycle of the service.
struct CycleRow {
    std::int64_t Start = 0;
    std::int64_t End = 0;
    std::int64_t PauseSeconds = 0;
};

// A range's time, split: the spans the service was not checking are not
// monitored; the rest is shared out between up, down and unknown as the
// check's tries in the range were. A check with no try at all in the range was
// not monitored the whole range.
struct Availability {
    std::int64_t UpSeconds = 0;
    std::int64_t DownSeconds = 0;
    std::int64_t UnknownSeconds = 0;
    std::int64_t NotMonitoredSeconds = 0;
    std::int64_t UpTries = 0;
    std::int64_t DownTries = 0;
    std::int64_t UnknownTries = 0;
    // Up time in percent of the time measured (up and down); -1 when none was.
    double UpPercent() const;
    bool operator==(const Availability&) const = default;
};

struct HistorySeries {
    HistoryRange Range = HistoryRange::Day;
    HistorySource Source = HistorySource::Samples;
    std::int64_t From = 0;
    std::int64_t To = 0;
    std::vector<ResponsePoint> Points;
    std::vector<BandPoint> Band;
    std::vector<FailureMark> Failures;
    std::vector<HistorySpan> NotMonitored;
    Availability Available;
};

// One try as the service kept it, newest first in LastResults.
struct SampleResult {
    std::int64_t Time = 0;
    int Result = 0;  // 0 healthy, 1 failed, 2 unknown
    std::optional<int> TotalMs;
    std::optional<int> ResolveMs;
    std::optional<int> ConnectMs;
    std::optional<int> TlsMs;
    std::optional<int> FirstByteMs;
    std::string Evidence;
};

// The host list's figures of one check: its last try and the last 24 hours.
struct CheckSummary {
    std::optional<SampleResult> Last;
    std::int64_t From = 0;
    std::int64_t To = 0;
    std::vector<ResponsePoint> Points;
    std::vector<std::int64_t> Failures;
};

class HistoryReader {
public:
    explicit HistoryReader(std::string historyDatabase, BusyWait busyWait = BusyWait{0})
        : m_file(std::move(historyDatabase)), m_busyWait(busyWait) {}

    // The checks of a host that have history, by check type and port.
    std::vector<HistoryCheck> ChecksOfHost(const std::string& host) const;
    // The check of this host and type: the one on `port` when it has history,
    // else the one of that type sampled last. Empty when there is none.
    std::optional<HistoryCheck> FindCheck(const std::string& host, const std::string& scanType,
                                          const std::string& port = {}) const;
    // FindCheck of each host and check type, in the order given, in one read.
    std::vector<std::optional<HistoryCheck>> FindChecks(
        const std::vector<std::pair<std::string, std::string>>& hostsAndTypes) const;


    // What the history window charts for `range` ending at `now`.
    HistorySeries Read(std::int64_t checkId, HistoryRange range, std::int64_t now) const;
    // The check's last `count` tries up to `upTo` with their evidence, newest first.
    std::vector<SampleResult> LastResults(std::int64_t checkId, int count,
                                          std::int64_t upTo = INT64_MAX) const;
    // The last try and the 24 hours before `now` of each check, in the order given.
    std::vector<CheckSummary> Summaries(const std::vector<std::int64_t>& checkIds, std::int64_t now) const;
    // Brings each summary (of the check with the Id beside it) up to the
    // 24 hours before `now`: the tries after its last one are added, what is
    // older dropped. A summary without a last try is read whole.
    void Advance(const std::vector<std::pair<std::int64_t, CheckSummary*>>& summaries, std::int64_t now) const;

    // The heartbeat rows that bear on [from, to]: the last cycle that started
    // before `from`, and those that started up to `to`.
    std::vector<CycleRow> CyclesAround(std::int64_t from, std::int64_t to) const;

    // The spans in [from, to] that the service was not checking: before its
    // first cycle, between two cycles further apart than NotCheckingAfterSeconds
    // of the earlier one's pause, and after the last one when `now` is that far
    // past its end. `cycles` in start order, as CyclesAround gives them.
    static std::vector<HistorySpan> NotMonitoredSpans(const std::vector<CycleRow>& cycles, std::int64_t from,
                                                   std::int64_t to, std::int64_t now);
    static Availability Share(std::int64_t from, std::int64_t to, const std::vector<HistorySpan>& notMonitored,
                              std::int64_t upTries, std::int64_t downTries, std::int64_t unknownTries);
    // The points cut where the service was not checking: a line drawn over
    // each part never crosses such a span.
    static std::vector<std::vector<ResponsePoint>> Segments(const std::vector<ResponsePoint>& points,
                                                            const std::vector<HistorySpan>& notMonitored);

private:
    Database Open() const;
    static std::optional<HistoryCheck> FindCheck(Database& db, const std::string& host, const std::string& scanType,
                                                 const std::string& port);

    std::string m_file;
    BusyWait m_busyWait;
};
