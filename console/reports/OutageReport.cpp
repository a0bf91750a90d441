/*
 * Computes the reports window's outage figures for one host. Outages reads the host's rows from
 * the errors database, NotChecking reads the spans without a service cycle from the history
 * database, and Availability joins them per check. Each check's outage spans are clipped to the
 * range and merged by Union, and their overlap with the not-checking time is then taken away.
 * Every public method opens its own connection, so the methods can be called in any order.
 */
#include "console/reports/OutageReport.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "store/Database.h"
#include "store/HistoryStore.h"
#include "store/HistoryTables.h"

namespace {

// `wanted` must equal the number of quoted names in `names`, so a single missing table lowers the
// count and gives false.
bool HasTables(Database& db, int wanted, const char* names) {
    auto q = db.Prepare(std::string("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN (") + names +
                        ");");
    return q.Step() && q.ColumnInt(0) == wanted;
}

// Cut to [from, end) and left out when nothing is left.
std::optional<TimeSpan> Clip(TimeSpan span, std::int64_t from, std::int64_t end) {
    // Example: the span [100, 500) in the range [200, 400) becomes [200, 400). A span ending at or
    // before 200 is left out.
    span.Start = std::max(span.Start, from);
    span.End = std::min(span.End, end);
    if (span.End <= span.Start) return std::nullopt;
    return span;
}

// Sorted, overlapping spans joined.
std::vector<TimeSpan> Union(std::vector<TimeSpan> spans) {
    // Sorting by start lets one pass fold each span into the last joined one. Because of <=, spans
    // that only touch are joined too: [0, 10) and [10, 15) give [0, 15).
    std::sort(spans.begin(), spans.end(), [](const TimeSpan& a, const TimeSpan& b) { return a.Start < b.Start; });
    std::vector<TimeSpan> joined;
    for (const TimeSpan& span : spans) {
        if (!joined.empty() && span.Start <= joined.back().End)
            joined.back().End = std::max(joined.back().End, span.End);
        else
            joined.push_back(span);
    }
    return joined;
}

std::int64_t Length(const std::vector<TimeSpan>& spans) {
    std::int64_t total = 0;
    for (const TimeSpan& span : spans) total += span.End - span.Start;
    return total;
}

// Length of the overlap of two unions.
std::int64_t Overlap(const std::vector<TimeSpan>& a, const std::vector<TimeSpan>& b) {
    // Works like a merge, advancing whichever span ends first, so each list must be sorted by
    // start and have no overlaps inside it. Example: a = [0, 10), [20, 30) and b = [5, 25) give 5
    // from [5, 10) plus 5 from [20, 25), which is 10.
    std::int64_t total = 0;
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const std::int64_t start = std::max(a[i].Start, b[j].Start);
        const std::int64_t end = std::min(a[i].End, b[j].End);
        if (end > start) total += end - start;
        if (a[i].End < b[j].End)
            ++i;
        else
            ++j;
    }
    return total;
}

}  // namespace

std::string OutageDurationText(std::int64_t seconds) {
    // Negative input shows as "0 s". Smaller units are dropped, not rounded: 11100 s gives "3 h 05
    // min" and 183600 s gives "2 d 3 h".
    seconds = std::max<std::int64_t>(seconds, 0);
    const std::int64_t days = seconds / 86400;
    const std::int64_t hours = seconds % 86400 / 3600;
    const std::int64_t minutes = seconds % 3600 / 60;
    const auto two = [](std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    if (days > 0) return std::to_string(days) + " d " + std::to_string(hours) + " h";
    if (hours > 0) return std::to_string(hours) + " h " + two(minutes) + " min";
    if (minutes > 0) return std::to_string(minutes) + " min";
    return std::to_string(seconds) + " s";
}

std::optional<double> CheckAvailability::UpPercent() const {
    // Example: a range of 86400 s with 3600 s not checking and 8280 s down gives (82800 - 8280) /
    // 82800 = 90 %. With no checked time there is no value, which avoids a division by zero.
    const std::int64_t checked = RangeSeconds - NotCheckingSeconds;
    if (checked <= 0) return std::nullopt;
    return 100.0 * static_cast<double>(checked - DownSeconds) / static_cast<double>(checked);
}

bool OutageReport::HasOutageTables() const {
    auto db = Database::Open(m_errors, m_busyWait);
    return HasTables(db, 2, "'Outages','CheckState'");
}

bool OutageReport::HasCycleHistory() const {
    std::error_code ec;
    if (m_history.empty() || !std::filesystem::is_regular_file(m_history, ec)) return false;
    auto db = Database::Open(m_history, m_busyWait);
    return HasTables(db, 1, "'Cycles'");
}

std::vector<HostOutage> OutageReport::Outages(const std::string& host, std::int64_t from, std::int64_t to) const {
    auto db = Database::Open(m_errors, m_busyWait);
    auto q = db.Prepare(
        "SELECT Id, ScanType, Port, Started, Ended, FailedChecks, LastMessage FROM Outages "
        "WHERE Host = ?1 AND Started < ?3 AND (Ended IS NULL OR Ended > ?2) ORDER BY Started, Id;");
    q.Bind(1, host);
    q.Bind(2, from);
    q.Bind(3, to);
    std::vector<HostOutage> rows;
    while (q.Step()) {
        HostOutage row;
        row.Id = q.ColumnInt64(0);
        row.ScanType = q.ColumnText(1);
        row.Port = q.ColumnText(2);
        row.Started = q.ColumnInt64(3);
        if (!q.ColumnIsNull(4)) row.Ended = q.ColumnInt64(4);
        row.FailedChecks = q.ColumnInt64(5);
        row.LastMessage = q.ColumnText(6);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<TimeSpan> OutageReport::NotChecking(std::int64_t from, std::int64_t to, std::int64_t now) const {
    const std::int64_t end = std::min(to, now);
    if (end <= from || !HasCycleHistory()) return {};
    // The store's one reading of the heartbeat, as the history window has it.
    auto db = Database::Open(m_history, m_busyWait);
    std::vector<TimeSpan> spans;
    for (const UncheckedSpan& span : NotMonitoredSpans(CyclesIn(db, from, end), from, end, now))
        spans.push_back({span.From, span.To});
    return spans;
}

std::vector<CheckAvailability> OutageReport::Availability(const std::string& host, std::int64_t from,
                                                          std::int64_t to, std::int64_t now) const {
    // The max with `from` keeps the range length at zero or more. A range starting after now has
    // RangeSeconds 0 and no UpPercent.
    const std::int64_t end = std::max(from, std::min(to, now));
    const std::vector<TimeSpan> notChecking = NotChecking(from, to, now);
    const std::int64_t notCheckingSeconds = Length(notChecking);

    std::map<std::pair<std::string, std::string>, std::vector<TimeSpan>> down;  // by check type and port
    {
        auto db = Database::Open(m_errors, m_busyWait);
        // Every check with a state row gets an entry, even one without outages in the range, so it
        // still shows with 0 down seconds.
        auto q = db.Prepare("SELECT ScanType, Port FROM CheckState WHERE Host = ?1;");
        q.Bind(1, host);
        while (q.Step()) down[{q.ColumnText(0), q.ColumnText(1)}];
    }
    // An ongoing outage counts as down until now, and every span is clipped to [from, end).
    for (const HostOutage& outage : Outages(host, from, to)) {
        auto& spans = down[{outage.ScanType, outage.Port}];
        if (auto span = Clip({outage.Started, outage.Ended.value_or(now)}, from, end)) spans.push_back(*span);
    }

    std::vector<CheckAvailability> checks;
    for (auto& [check, spans] : down) {
        const std::vector<TimeSpan> joined = Union(std::move(spans));
        CheckAvailability row;
        row.ScanType = check.first;
        row.Port = check.second;
        row.RangeSeconds = end - from;
        row.NotCheckingSeconds = notCheckingSeconds;
        // Down time that falls within not-checking spans counts neither up nor down. Overlap needs
        // notChecking sorted by start.
        row.DownSeconds = Length(joined) - Overlap(joined, notChecking);
        checks.push_back(std::move(row));
    }
    return checks;
}
