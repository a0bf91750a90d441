/*
 * Reads the history database for the console: which check belongs to a host and type, a range's
 * response points, band, failures and availability, an alert's last results, and 24-hour summaries
 * that can be advanced in place. Each method opens its own Database with the reader's busy wait
 * and holds it only for the call. Response data comes from raw samples or from hourly and daily
 * rollups, as SourceOf chooses. Availability is the checked time split in proportion to up, down
 * and unknown tries.
 */
#include "console/history/HistoryReader.h"

#include <algorithm>

#include "store/HistoryStore.h"
#include "store/HistoryTables.h"

namespace {

// Keeps NULL apart from 0, so a missing timing stays empty instead of reading as 0 ms.
std::optional<int> OptionalInt(const Statement& q, int column) {
    if (q.ColumnIsNull(column)) return std::nullopt;
    return q.ColumnInt(column);
}

// Rounds down to a multiple of unit, negative times too, where % gives a negative remainder: -5
// with unit 3 gives r = -2 and a result of -6.
std::int64_t FloorTo(std::int64_t time, std::int64_t unit) {
    const std::int64_t r = time % unit;
    return r < 0 ? time - r - unit : time - r;
}

// Tries by outcome: Up is result 0, Down result 1, Unknown anything else; for a rollup row, Count
// less Failures and Unknown is counted as up.
struct TryCounts {
    std::int64_t Up = 0;
    std::int64_t Down = 0;
    std::int64_t Unknown = 0;
};

// Points, band and failures of one rollup table's rows with Start in [from, before).
void ReadRollups(Database& db, const char* table, std::int64_t bucket, std::int64_t checkId, std::int64_t from,
                 std::int64_t before, HistorySeries& series, TryCounts& counts) {
    // `table` is joined into the statement text, not bound; the callers pass the literal table
    // names.
    auto q = db.Prepare(std::string("SELECT Start, Count, Failures, Unknown, AvgMs, P50Ms, P95Ms FROM ") + table +
                        " WHERE CheckId = ?1 AND Start >= ?2 AND Start < ?3 ORDER BY Start;");
    q.Bind(1, checkId);
    q.Bind(2, from);
    q.Bind(3, before);
    while (q.Step()) {
        // Each bucket is drawn at its middle: an hourly row starting at 3600 is plotted at 5400.
        const std::int64_t middle = q.ColumnInt64(0) + bucket / 2;
        const std::int64_t count = q.ColumnInt64(1);
        const std::int64_t failures = q.ColumnInt64(2);
        const std::int64_t unknown = q.ColumnInt64(3);
        counts.Up += count - failures - unknown;
        counts.Down += failures;
        counts.Unknown += unknown;
        // A row without AvgMs gives no point, the band needs both percentiles, and a failure mark
        // carries the row's failure count.
        if (!q.ColumnIsNull(4)) series.Points.push_back({middle, q.ColumnInt(4)});
        if (!q.ColumnIsNull(5) && !q.ColumnIsNull(6)) series.Band.push_back({middle, q.ColumnInt(5), q.ColumnInt(6)});
        if (failures > 0) series.Failures.push_back({middle, static_cast<int>(failures)});
    }
}

}  // namespace

// -1 tells that no up or down time was measured, as when there were no tries or every try was
// unknown.
double Availability::UpPercent() const {
    const std::int64_t measured = UpSeconds + DownSeconds;
    return measured > 0 ? 100.0 * static_cast<double>(UpSeconds) / static_cast<double>(measured) : -1.0;
}

Database HistoryReader::Open() const { return Database::Open(m_file, m_busyWait); }

std::vector<HistoryCheck> HistoryReader::ChecksOfHost(const std::string& host) const {
    auto db = Open();
    auto q = db.Prepare("SELECT Id, Host, ScanType, Port FROM Checks WHERE Host = ?1 ORDER BY ScanType, Port;");
    q.Bind(1, host);
    std::vector<HistoryCheck> checks;
    while (q.Step()) checks.push_back({q.ColumnInt64(0), q.ColumnText(1), q.ColumnText(2), q.ColumnText(3)});
    return checks;
}

namespace {

// The time of a check's newest sample, from each table by its own key: through
// the view, a subquery per check makes SQLite copy every sample first.
std::optional<std::int64_t> NewestSampleTime(Database& db, std::int64_t checkId) {
    std::optional<std::int64_t> newest;
    // RecentSamples is in time order: its rows of one check are found through
    // the cycles' rows, one key each.
    for (const char* sql : {"SELECT MAX(Time) FROM Samples WHERE CheckId = ?1;",
                            "SELECT MAX(c.Start) FROM Cycles c JOIN RecentSamples r ON r.Time = c.Start AND "
                            "r.CheckId = ?1 WHERE c.Start >= (SELECT MIN(Time) FROM RecentSamples);"}) {
        auto q = db.Prepare(sql);
        q.Bind(1, checkId);
        // The newer of the two answers wins; a query with no sample for the check yields NULL and
        // is skipped, so nullopt means the check was sampled in neither.
        if (q.Step() && !q.ColumnIsNull(0)) newest = std::max(newest.value_or(INT64_MIN), q.ColumnInt64(0));
    }
    return newest;
}

// Of several checks of one host and type, the one sampled last (the lowest Id
// of those never sampled when none was).
HistoryCheck SampledLast(Database& db, std::vector<HistoryCheck> checks) {
    // Ties keep the earlier check, and an unsampled check never replaces a sampled one; `checks`
    // must not be empty, which FindCheck ensures by calling only with two or more.
    std::size_t best = 0;
    std::optional<std::int64_t> bestTime = NewestSampleTime(db, checks[0].Id);
    for (std::size_t i = 1; i < checks.size(); ++i) {
        const auto time = NewestSampleTime(db, checks[i].Id);
        if (time && (!bestTime || *time > *bestTime)) {
            best = i;
            bestTime = time;
        }
    }
    return std::move(checks[best]);
}

}  // namespace

std::optional<HistoryCheck> HistoryReader::FindCheck(const std::string& host, const std::string& scanType,
                                                     const std::string& port) const {
    auto db = Open();
    return FindCheck(db, host, scanType, port);
}

std::vector<std::optional<HistoryCheck>> HistoryReader::FindChecks(
    const std::vector<std::pair<std::string, std::string>>& hostsAndTypes) const {
    auto db = Open();
    std::vector<std::optional<HistoryCheck>> checks;
    checks.reserve(hostsAndTypes.size());
    // One connection serves the whole list; with an empty port only a check stored with an empty
    // Port matches first, otherwise the type's last-sampled check is taken.
    for (const auto& [host, scanType] : hostsAndTypes) checks.push_back(FindCheck(db, host, scanType, {}));
    return checks;
}

std::optional<HistoryCheck> HistoryReader::FindCheck(Database& db, const std::string& host,
                                                     const std::string& scanType, const std::string& port) {
    // ORDER BY Id puts the lowest Id first, which SampledLast keeps when none was sampled.
    auto q = db.Prepare("SELECT Id, Host, ScanType, Port FROM Checks WHERE Host = ?1 AND ScanType = ?2 ORDER BY Id;");
    q.Bind(1, host);
    q.Bind(2, scanType);
    std::vector<HistoryCheck> checks;
    while (q.Step()) checks.push_back({q.ColumnInt64(0), q.ColumnText(1), q.ColumnText(2), q.ColumnText(3)});
    if (checks.empty()) return std::nullopt;
    // The check on that port first, when it has history; else the one of the
    // type sampled last.
    for (const HistoryCheck& check : checks)
        if (check.Port == port && NewestSampleTime(db, check.Id)) return check;
    if (checks.size() == 1) return checks.front();
    return SampledLast(db, std::move(checks));
}

std::vector<CycleRow> HistoryReader::CyclesAround(std::int64_t from, std::int64_t to) const {
    auto db = Open();
    // Starts from the last cycle before `from`, or at `from` when there is none, so the cycle
    // running when the range begins is included.
    auto q = db.Prepare(
        "SELECT Start, End, PauseSeconds FROM Cycles WHERE Start >= "
        "(SELECT COALESCE(MAX(Start), ?1) FROM Cycles WHERE Start < ?1) AND Start <= ?2 ORDER BY Start;");
    q.Bind(1, from);
    q.Bind(2, to);
    std::vector<CycleRow> cycles;
    while (q.Step()) cycles.push_back({q.ColumnInt64(0), q.ColumnInt64(1), q.ColumnInt64(2)});
    return cycles;
}

std::vector<HistorySpan> HistoryReader::NotMonitoredSpans(const std::vector<CycleRow>& cycles, std::int64_t from,
                                                       std::int64_t to, std::int64_t now) {
    // The service's rule, as the reports and the alerting read it.
    std::vector<HistoryCycle> heartbeat;
    heartbeat.reserve(cycles.size());
    // CycleRow has nothing for the third HistoryCycle member, which is passed as 0.
    for (const CycleRow& c : cycles) heartbeat.push_back({c.Start, c.End, 0, c.PauseSeconds});
    std::vector<HistorySpan> spans;
    for (const UncheckedSpan& s : ::NotMonitoredSpans(heartbeat, from, to, now)) spans.push_back({s.From, s.To});
    // A range that reaches past now was not checked there either.
    const std::int64_t a = std::max(now, from);
    if (to > a) {
        if (!spans.empty() && spans.back().To >= a)
            spans.back().To = std::max(spans.back().To, to);
        else
            spans.push_back({a, to});
    }
    return spans;
}

Availability HistoryReader::Share(std::int64_t from, std::int64_t to, const std::vector<HistorySpan>& notMonitored,
                                  std::int64_t upTries, std::int64_t downTries, std::int64_t unknownTries) {
    Availability a;
    a.UpTries = upTries;
    a.DownTries = downTries;
    a.UnknownTries = unknownTries;
    const std::int64_t whole = std::max<std::int64_t>(0, to - from);
    const std::int64_t tries = upTries + downTries + unknownTries;
    // With no tries at all, the whole range counts as not monitored, whatever the spans say.
    if (tries == 0) {
        a.NotMonitoredSeconds = whole;
        return a;
    }
    std::int64_t gaps = 0;
    for (const HistorySpan& span : notMonitored) gaps += span.Seconds();
    // Capped at the range's length so that monitored time never goes negative.
    a.NotMonitoredSeconds = std::min(gaps, whole);
    const std::int64_t monitored = whole - a.NotMonitoredSeconds;
    // Shared as the tries were: the service tries every check once a cycle.
    a.DownSeconds = monitored * downTries / tries;
    a.UnknownSeconds = monitored * unknownTries / tries;
    a.UpSeconds = monitored - a.DownSeconds - a.UnknownSeconds;
    return a;
}

std::vector<std::vector<ResponsePoint>> HistoryReader::Segments(const std::vector<ResponsePoint>& points,
                                                                const std::vector<HistorySpan>& notMonitored) {
    std::vector<std::vector<ResponsePoint>> segments;
    std::size_t span = 0;
    for (const ResponsePoint& point : points) {
        bool cut = segments.empty();
        // Spans are in time order and apart: skip those wholly before the last
        // point; one that starts before this point lies between the two.
        if (!segments.empty()) {
            const std::int64_t previous = segments.back().back().Time;
            while (span < notMonitored.size() && notMonitored[span].To <= previous) ++span;
            // Example: points at 100 and 300 with a span [150, 200] become two segments, since the
            // span ends after 100 and starts before 300.
            if (span < notMonitored.size() && notMonitored[span].From < point.Time) cut = true;
        }
        if (cut) segments.emplace_back();
        segments.back().push_back(point);
    }
    return segments;
}

HistorySeries HistoryReader::Read(std::int64_t checkId, HistoryRange range, std::int64_t now) const {
    HistorySeries series;
    series.Range = range;
    series.Source = SourceOf(range);
    series.To = now;
    series.From = now - RangeSeconds(range);
    TryCounts counts;
    {
        auto db = Open();
        if (series.Source == HistorySource::Samples) {
            auto q = db.Prepare(
                "SELECT Time, Result, TotalMs FROM AllSamples WHERE CheckId = ?1 AND Time >= ?2 AND Time <= ?3 "
                "ORDER BY Time;");
            q.Bind(1, checkId);
            q.Bind(2, series.From);
            q.Bind(3, series.To);
            while (q.Step()) {
                const std::int64_t time = q.ColumnInt64(0);
                // Only up tries with a TotalMs give points; each down try is one failure mark with
                // a count of 1.
                switch (q.ColumnInt(1)) {
                    case 0:
                        ++counts.Up;
                        if (!q.ColumnIsNull(2)) series.Points.push_back({time, q.ColumnInt(2)});
                        break;
                    case 1:
                        ++counts.Down;
                        series.Failures.push_back({time, 1});
                        break;
                    default: ++counts.Unknown; break;
                }
            }
            // The band comes from the hourly rollups of the same span.
            HistorySeries rollups;
            TryCounts ignored;
            // Hourly rows from the hour holding From through To; only their band is kept, and
            // their tries go to a throwaway count so the samples are not counted twice.
            ReadRollups(db, "Hourly", kHourSeconds, checkId, FloorTo(series.From, kHourSeconds), series.To + 1, rollups,
                        ignored);
            series.Band = std::move(rollups.Band);
        } else if (series.Source == HistorySource::Hourly) {
            ReadRollups(db, "Hourly", kHourSeconds, checkId, FloorTo(series.From, kHourSeconds), series.To + 1,
                        series, counts);
        } else {
            // Hourly rows where they reach back, from the first whole day they
            // cover; daily rows before that.
            auto first = db.Prepare("SELECT MIN(Start) FROM Hourly WHERE CheckId = ?1;");
            first.Bind(1, checkId);
            // With no hourly rows at all, the cut lies past To and the whole year comes from daily
            // rows.
            std::int64_t cut = series.To + 1;
            if (first.Step() && !first.ColumnIsNull(0)) {
                const std::int64_t firstHour = first.ColumnInt64(0);
                // The cut is the first day boundary of epoch time at or after the first hourly
                // row, so no day is read from both tables. Example: a first hour at 90000 gives
                // 86400 + 86400 = 172800.
                cut = FloorTo(firstHour, kDaySeconds) == firstHour ? firstHour
                                                                    : FloorTo(firstHour, kDaySeconds) + kDaySeconds;
            }
            const std::int64_t fromDay = FloorTo(series.From, kDaySeconds);
            // Daily rows in [fromDay, cut); the max keeps the bound from falling below fromDay
            // when the cut is earlier than the range.
            ReadRollups(db, "Daily", kDaySeconds, checkId, fromDay, std::max(cut, fromDay), series, counts);
            ReadRollups(db, "Hourly", kHourSeconds, checkId, std::max(cut, FloorTo(series.From, kHourSeconds)),
                        series.To + 1, series, counts);
        }
    }
    // Runs after the braces have closed the connection above; since To is now, no part of the
    // range lies past now here.
    series.NotMonitored = NotMonitoredSpans(CyclesAround(series.From, series.To), series.From, series.To, now);
    series.Available = Share(series.From, series.To, series.NotMonitored, counts.Up, counts.Down, counts.Unknown);
    return series;
}

// ?2 bounds the count and ?3 the time: the newest `count` results at or before upTo, newest first,
// each with the Evidence row of the same check and time when there is one.
std::vector<SampleResult> HistoryReader::LastResults(std::int64_t checkId, int count, std::int64_t upTo) const {
    auto db = Open();
    auto q = db.Prepare(
        "SELECT s.Time, s.Result, s.TotalMs, s.ResolveMs, s.ConnectMs, s.TlsMs, s.FirstByteMs, e.Text "
        "FROM AllSamples s LEFT JOIN Evidence e ON e.CheckId = s.CheckId AND e.Time = s.Time "
        "WHERE s.CheckId = ?1 AND s.Time <= ?3 ORDER BY s.Time DESC LIMIT ?2;");
    q.Bind(1, checkId);
    q.Bind(2, count);
    q.Bind(3, upTo);
    std::vector<SampleResult> results;
    while (q.Step())
        results.push_back({q.ColumnInt64(0), q.ColumnInt(1), OptionalInt(q, 2), OptionalInt(q, 3), OptionalInt(q, 4),
                           OptionalInt(q, 5), OptionalInt(q, 6), q.ColumnText(7)});
    return results;
}

void HistoryReader::Advance(const std::vector<std::pair<std::int64_t, CheckSummary*>>& summaries,
                            std::int64_t now) const {
    if (summaries.empty()) return;
    auto db = Open();
    auto after = db.Prepare(
        "SELECT Time, Result, TotalMs, ResolveMs, ConnectMs, TlsMs, FirstByteMs FROM AllSamples WHERE CheckId = ?1 "
        "AND Time > ?2 AND Time <= ?3 ORDER BY Time;");
    const std::int64_t from = now - kDaySeconds;
    std::vector<std::int64_t> unread;
    std::vector<CheckSummary*> unreadSummaries;
    for (const auto& [id, summary] : summaries) {
        // A summary without a last sample has no time to read after, so Summaries below rebuilds
        // it whole.
        if (!summary->Last) {
            unread.push_back(id);
            unreadSummaries.push_back(summary);
            continue;
        }
        after.Bind(1, id);
        // Only samples after the last one seen and not after now are read, so a second call with
        // the same now adds nothing.
        after.Bind(2, summary->Last->Time);
        after.Bind(3, now);
        while (after.Step()) {
            SampleResult sample{after.ColumnInt64(0),   after.ColumnInt(1),    OptionalInt(after, 2),
                                OptionalInt(after, 3),  OptionalInt(after, 4), OptionalInt(after, 5),
                                OptionalInt(after, 6), {}};
            // Older samples still move Last forward but add no point or failure outside the 24
            // hours.
            if (sample.Time >= from) {
                if (sample.Result == 0 && sample.TotalMs) summary->Points.push_back({sample.Time, *sample.TotalMs});
                if (sample.Result == 1) summary->Failures.push_back(sample.Time);
            }
            summary->Last = std::move(sample);
        }
        // The statement is rebound for the next check, so it is reset after each one.
        after.Reset();
        // What left the 24 hours: the oldest, at the front.
        auto& points = summary->Points;
        // Points and failures are kept in time order, so what left the window is a prefix.
        points.erase(points.begin(), std::find_if(points.begin(), points.end(),
                                                  [from](const ResponsePoint& p) { return p.Time >= from; }));
        auto& failures = summary->Failures;
        failures.erase(failures.begin(),
                       std::find_if(failures.begin(), failures.end(), [from](std::int64_t t) { return t >= from; }));
        summary->From = from;
        summary->To = now;
    }
    if (unread.empty()) return;
    // Summaries returns one summary per id in the same order, so fresh[i] belongs to
    // unreadSummaries[i]; it opens its own connection while this one is still open.
    std::vector<CheckSummary> fresh = Summaries(unread, now);
    for (std::size_t i = 0; i < fresh.size(); ++i) *unreadSummaries[i] = std::move(fresh[i]);
}

std::vector<CheckSummary> HistoryReader::Summaries(const std::vector<std::int64_t>& checkIds,
                                                   std::int64_t now) const {
    auto db = Open();
    auto last = db.Prepare(
        "SELECT Time, Result, TotalMs, ResolveMs, ConnectMs, TlsMs, FirstByteMs FROM AllSamples WHERE CheckId = ?1 "
        "ORDER BY Time DESC LIMIT 1;");
    auto day = db.Prepare(
        "SELECT Time, Result, TotalMs FROM AllSamples WHERE CheckId = ?1 AND Time >= ?2 AND Time <= ?3 ORDER BY Time;");
    std::vector<CheckSummary> summaries;
    summaries.reserve(checkIds.size());
    for (const std::int64_t id : checkIds) {
        CheckSummary summary;
        summary.From = now - kDaySeconds;
        summary.To = now;
        last.Bind(1, id);
        // A check with no sample keeps Last empty, so the next Advance rebuilds it.
        if (last.Step())
            summary.Last = SampleResult{last.ColumnInt64(0), last.ColumnInt(1), OptionalInt(last, 2), OptionalInt(last, 3),
                                        OptionalInt(last, 4),  OptionalInt(last, 5), OptionalInt(last, 6), {}};
        last.Reset();
        day.Bind(1, id);
        day.Bind(2, summary.From);
        day.Bind(3, summary.To);
        while (day.Step()) {
            const int result = day.ColumnInt(1);
            // The same rule as Advance: up tries with a TotalMs become points, down tries
            // failures, and unknown ones leave no mark.
            if (result == 0 && !day.ColumnIsNull(2)) summary.Points.push_back({day.ColumnInt64(0), day.ColumnInt(2)});
            if (result == 1) summary.Failures.push_back(day.ColumnInt64(0));
        }
        day.Reset();
        summaries.push_back(std::move(summary));
    }
    return summaries;
}
