/*
 * Reads the history database for a single check or for the cycles. Each per-check query first maps
 * the CheckKey to its Checks Id with FindHistoryCheck and returns an empty result for an unknown
 * check, then reads samples from AllSamples or rollups from Hourly or Daily. NotMonitoredSpans
 * turns the rows of CyclesIn into the spans when nothing was checked. FormatLastResults and
 * LastResultsLine make a one-line text of a check's latest results, empty when the file cannot be
 * read.
 */
#include "store/HistoryStore.h"

#include <algorithm>
#include <ctime>

#include "store/Database.h"
#include "store/HistoryTables.h"

namespace {

// NULL becomes an empty optional instead of ColumnInt64's 0.
std::optional<std::int64_t> OptionalColumn(const Statement& q, int i) {
    if (q.ColumnIsNull(i)) return std::nullopt;
    return q.ColumnInt64(i);
}

std::vector<HistoryRollup> RollupsIn(Database& history, const char* table, const CheckKey& key, std::int64_t from,
                                     std::int64_t to) {
    std::vector<HistoryRollup> out;
    const auto id = FindHistoryCheck(history, key);
    if (!id) return out;
    // The table name is joined into the SQL; HourlyIn and DailyIn pass only "Hourly" or "Daily".
    auto q = history.Prepare(std::string("SELECT Start, Count, Failures, Unknown, MinMs, AvgMs, MaxMs, P50Ms, P95Ms "
                                         "FROM ") +
                             table + " WHERE CheckId=?1 AND Start>=?2 AND Start<?3 ORDER BY Start;");
    q.Bind(1, *id);
    q.Bind(2, from);
    q.Bind(3, to);
    while (q.Step()) {
        HistoryRollup r;
        r.Start = q.ColumnInt64(0);
        r.Count = q.ColumnInt64(1);
        r.Failures = q.ColumnInt64(2);
        r.Unknown = q.ColumnInt64(3);
        r.MinMs = OptionalColumn(q, 4);
        r.AvgMs = OptionalColumn(q, 5);
        r.MaxMs = OptionalColumn(q, 6);
        r.P50Ms = OptionalColumn(q, 7);
        r.P95Ms = OptionalColumn(q, 8);
        out.push_back(r);
    }
    return out;
}

}  // namespace

std::optional<std::int64_t> FindHistoryCheck(Database& history, const CheckKey& key) {
    auto q = history.Prepare("SELECT Id FROM Checks WHERE Host=?1 AND ScanType=?2 AND Port=?3;");
    q.Bind(1, key.Host);
    q.Bind(2, key.ScanType);
    q.Bind(3, key.Port);
    if (!q.Step()) return std::nullopt;
    return q.ColumnInt64(0);
}

std::vector<HistoryResult> LastResults(Database& history, const CheckKey& key, std::size_t count) {
    std::vector<HistoryResult> out;
    const auto id = FindHistoryCheck(history, key);
    if (!id || count == 0) return out;
    // Newest first, at most `count` rows.
    auto q = history.Prepare(
        "SELECT Time, Result, TotalMs FROM AllSamples WHERE CheckId=?1 ORDER BY Time DESC LIMIT ?2;");
    q.Bind(1, *id);
    q.Bind(2, static_cast<std::int64_t>(count));
    while (q.Step()) {
        HistoryResult r;
        r.Time = q.ColumnInt64(0);
        r.Result = q.ColumnInt(1);
        r.TotalMs = OptionalColumn(q, 2);
        out.push_back(std::move(r));
    }
    auto evidence = history.Prepare("SELECT Text FROM Evidence WHERE CheckId=?1 AND Time=?2;");
    // Evidence is looked up only for results that are not healthy; with no row, Evidence stays as
    // it was.
    for (auto& r : out) {
        if (r.Result == kHistoryHealthy) continue;
        evidence.Bind(1, *id);
        evidence.Bind(2, r.Time);
        if (evidence.Step()) r.Evidence = evidence.ColumnText(0);
        evidence.Reset();
    }
    return out;
}

std::vector<HistorySample> SamplesIn(Database& history, const CheckKey& key, std::int64_t from, std::int64_t to) {
    std::vector<HistorySample> out;
    const auto id = FindHistoryCheck(history, key);
    if (!id) return out;
    auto q = history.Prepare(
        "SELECT Time, Result, TotalMs, ResolveMs, ConnectMs, TlsMs, FirstByteMs FROM AllSamples "
        "WHERE CheckId=?1 AND Time>=?2 AND Time<?3 ORDER BY Time;");
    q.Bind(1, *id);
    q.Bind(2, from);
    q.Bind(3, to);
    while (q.Step()) {
        HistorySample s;
        s.Time = q.ColumnInt64(0);
        s.Result = q.ColumnInt(1);
        s.TotalMs = OptionalColumn(q, 2);
        s.ResolveMs = OptionalColumn(q, 3);
        s.ConnectMs = OptionalColumn(q, 4);
        s.TlsMs = OptionalColumn(q, 5);
        s.FirstByteMs = OptionalColumn(q, 6);
        out.push_back(s);
    }
    return out;
}

std::vector<HistoryRollup> HourlyIn(Database& history, const CheckKey& key, std::int64_t from, std::int64_t to) {
    return RollupsIn(history, "Hourly", key, from, to);
}

std::vector<HistoryRollup> DailyIn(Database& history, const CheckKey& key, std::int64_t from, std::int64_t to) {
    return RollupsIn(history, "Daily", key, from, to);
}

std::vector<HistoryCycle> CyclesIn(Database& history, std::int64_t from, std::int64_t to) {
    std::vector<HistoryCycle> out;
    // Three parts: the last cycle starting before `from`, every cycle in [from, to), and the first
    // one starting at or after `to`, so NotMonitoredSpans sees the cycle running at `from` and the
    // gap that reaches `to`.
    auto q = history.Prepare(
        "SELECT * FROM (SELECT Start, End, Jobs, PauseSeconds FROM Cycles WHERE Start<?1 ORDER BY Start DESC LIMIT 1) "
        "UNION ALL SELECT * FROM (SELECT Start, End, Jobs, PauseSeconds FROM Cycles WHERE Start>=?1 AND Start<?2 "
        "ORDER BY Start) "
        "UNION ALL SELECT * FROM (SELECT Start, End, Jobs, PauseSeconds FROM Cycles WHERE Start>=?2 ORDER BY Start "
        "LIMIT 1);");
    q.Bind(1, from);
    q.Bind(2, to);
    while (q.Step()) out.push_back({q.ColumnInt64(0), q.ColumnInt64(1), q.ColumnInt64(2), q.ColumnInt64(3)});
    return out;
}

std::vector<UncheckedSpan> NotMonitoredSpans(const std::vector<HistoryCycle>& cycles, std::int64_t from, std::int64_t to,
                                        std::int64_t now) {
    // A range reaching into the future counts only up to now.
    const std::int64_t end = std::min(to, now);
    std::vector<UncheckedSpan> spans;
    // Each span is clipped to [from, end] and merged with the last one when they touch or overlap;
    // spans are added in rising order.
    const auto add = [&](std::int64_t a, std::int64_t b) {
        a = std::max(a, from);
        b = std::min(b, end);
        if (a >= b) return;
        if (!spans.empty() && spans.back().To >= a)
            spans.back().To = std::max(spans.back().To, b);
        else
            spans.push_back({a, b});
    };
    // With no cycle at all, the whole range is unchecked.
    if (cycles.empty()) {
        add(from, end);
        return spans;
    }
    // Nothing before the first cycle: the service had not started checking.
    if (cycles.front().Start >= from) add(from, cycles.front().Start);
    // A cycle that ends before an earlier one's end (a clock set back) does
    // not shorten the record.
    std::int64_t checkedUntil = cycles.front().End;
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        const auto& c = cycles[i];
        checkedUntil = std::max(checkedUntil, c.End);
        // After the last cycle, the gap runs until now. If a cycle ends at 1000, the next starts
        // at 1400 and NotCheckingAfterSeconds returns 300, the gap of 400 gives the span [1000,
        // 1400).
        const std::int64_t next = i + 1 < cycles.size() ? cycles[i + 1].Start : now;
        if (next - checkedUntil > NotCheckingAfterSeconds(c.PauseSeconds)) add(checkedUntil, next);
    }
    return spans;
}

std::string FormatLastResults(const std::vector<HistoryResult>& results) {
    std::string line;
    // Results come newest first; reversed, the line reads oldest to newest.
    for (auto it = results.rbegin(); it != results.rend(); ++it) {
        const auto& r = *it;
        const std::time_t t = static_cast<std::time_t>(r.Time);
        std::tm tm{};
        char when[32] = "?";
        // When localtime_r fails, the time shows as "?".
        if (localtime_r(&t, &tm) != nullptr) std::strftime(when, sizeof when, "%m-%d %H:%M", &tm);
        if (!line.empty()) line += ", ";
        line += when;
        switch (r.Result) {
        case kHistoryHealthy:
            line += r.TotalMs ? " up " + std::to_string(*r.TotalMs) + " ms" : " up";
            break;
        case kHistoryFailed:
            line += " DOWN";
            break;
        default:
            line += " unknown";
            break;
        }
    }
    return line;
}

std::string LastResultsLine(const std::string& file, const CheckKey& key, std::size_t count) {
    // An empty name, and any StoreError below, give an empty line rather than an error.
    if (file.empty()) return {};
    try {
        auto db = Database::Open(file);
        return FormatLastResults(LastResults(db, key, count));
    } catch (const StoreError&) {
        return {};
    }
}
