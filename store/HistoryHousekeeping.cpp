/*
 * Runs the history housekeeping in bounded steps, each in one write transaction. Step prunes old
 * Cycles rows once per round, then walks Checks in Id order from the last Id done; for each check
 * BringUpToDate moves closed-hour rows from RecentSamples into Samples, writes the rollups after
 * the last stored one, and deletes rows past retention. Once every check is done, RecentSamples
 * rows older than the round's hour are deleted one cycle time at a time. The housekeeper's members
 * take the new progress only after COMMIT, so a failed step is redone from where the last
 * committed one stopped.
 */
#include "store/HistoryHousekeeping.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "store/Database.h"
#include "store/HistoryRollup.h"

namespace {

// The start for a check with no rollup yet, so that SamplesIn takes all of its samples.
constexpr std::int64_t kBeforeAll = std::numeric_limits<std::int64_t>::min();

// An empty optional is stored as NULL.
void BindOptional(Statement& s, int index, const std::optional<std::int64_t>& value) {
    if (value)
        s.Bind(index, *value);
    else
        s.BindNull(index);
}

// The statements of one step, prepared once for all of its checks.
struct Statements {
    // Prepared once per step inside its transaction; each is bound per check and reset after use
    // so the next check can run it again.
    explicit Statements(Database& db)
        : NextCheck(db.Prepare("SELECT Id FROM Checks WHERE Id>?1 ORDER BY Id LIMIT 1;")),
          LastHourly(db.Prepare("SELECT MAX(Start) FROM Hourly WHERE CheckId=?1;")),
          LastDaily(db.Prepare("SELECT MAX(Start) FROM Daily WHERE CheckId=?1;")),
          SamplesIn(db.Prepare("SELECT Time, Result, TotalMs FROM Samples WHERE CheckId=?1 AND Time>=?2 AND Time<?3 "
                               "ORDER BY Time;")),
          PutHourly(db.Prepare("INSERT OR REPLACE INTO Hourly (CheckId, Start, Count, Failures, Unknown, MinMs, AvgMs, "
                               "MaxMs, P50Ms, P95Ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10);")),
          PutDaily(db.Prepare("INSERT OR REPLACE INTO Daily (CheckId, Start, Count, Failures, Unknown, MinMs, AvgMs, "
                              "MaxMs, P50Ms, P95Ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10);")),
          DropSamples(db.Prepare("DELETE FROM Samples WHERE CheckId=?1 AND Time<?2;")),
          DropEvidence(db.Prepare("DELETE FROM Evidence WHERE CheckId=?1 AND Time<?2;")),
          DropHourly(db.Prepare("DELETE FROM Hourly WHERE CheckId=?1 AND Start<?2;")),
          // Through the cycles' rows: one look-up per cycle in the time-ordered table.
          MoveRecent(db.Prepare(
              "INSERT OR REPLACE INTO Samples (CheckId, Time, Result, TotalMs, ResolveMs, ConnectMs, TlsMs, FirstByteMs) "
              "SELECT r.CheckId, r.Time, r.Result, r.TotalMs, r.ResolveMs, r.ConnectMs, r.TlsMs, r.FirstByteMs "
              "FROM Cycles c CROSS JOIN RecentSamples r ON r.Time=c.Start AND r.CheckId=?1 "
              "WHERE c.Start>=?2 AND c.Start<?3;")) {}
    Statement NextCheck, LastHourly, LastDaily, SamplesIn, PutHourly, PutDaily, DropSamples, DropEvidence, DropHourly,
        MoveRecent;
};

// The hourly rollups and the cycles' rows stay at least as long as the raw
// samples: the samples are found through the cycles' rows.
std::int64_t HourlyKeptDays(const HistoryRetention& retention) {
    // With RawDays 7 and HourlyDays 3, seven days are kept, so the raw samples' cycles never go
    // first.
    return std::max(retention.HourlyDays, retention.RawDays);
}

// The oldest time in RecentSamples, or empty when it has no row.
std::optional<std::int64_t> OldestRecent(Database& db) {
    // NULL from MIN means the table is empty.
    auto q = db.Prepare("SELECT MIN(Time) FROM RecentSamples;");
    if (!q.Step() || q.ColumnIsNull(0)) return std::nullopt;
    return q.ColumnInt64(0);
}

// The Start after the last rollup of the check, or kBeforeAll when it has none.
std::int64_t FirstOpenPeriod(Statement& lastOf, std::int64_t check, std::int64_t length) {
    // With a last hourly Start of 7200 and length 3600 the result is 10800, so a stored period is
    // not rolled up again; the reset frees the statement for the next check.
    lastOf.Bind(1, check);
    std::int64_t from = kBeforeAll;
    if (lastOf.Step() && !lastOf.ColumnIsNull(0)) from = lastOf.ColumnInt64(0) + length;
    lastOf.Reset();
    return from;
}

// Rolls up the periods of `length` seconds in [from, to) that have samples.
std::size_t RollUpPeriods(Statements& s, Statement& put, std::int64_t check, std::int64_t from, std::int64_t to,
                          std::int64_t length) {
    // Samples arrive ordered by Time, so each period's samples come together; flush writes the
    // gathered ones whenever the period changes and once at the end. Only periods with samples get
    // a row, and `to` is the start of the open period, so that period is left out.
    if (from >= to) return 0;
    std::size_t written = 0;
    std::vector<HistoryPoint> points;
    // The first flush meets no points, so this starting value is never written.
    std::int64_t period = 0;
    const auto flush = [&] {
        if (points.empty()) return;
        const HistoryRollup r = RollUp(period, points);
        put.Bind(1, check);
        put.Bind(2, r.Start);
        put.Bind(3, r.Count);
        put.Bind(4, r.Failures);
        put.Bind(5, r.Unknown);
        BindOptional(put, 6, r.MinMs);
        BindOptional(put, 7, r.AvgMs);
        BindOptional(put, 8, r.MaxMs);
        BindOptional(put, 9, r.P50Ms);
        BindOptional(put, 10, r.P95Ms);
        put.Run();
        put.Reset();
        ++written;
        points.clear();
    };
    s.SamplesIn.Bind(1, check);
    s.SamplesIn.Bind(2, from);
    s.SamplesIn.Bind(3, to);
    while (s.SamplesIn.Step()) {
        HistoryPoint p;
        p.Time = s.SamplesIn.ColumnInt64(0);
        p.Result = s.SamplesIn.ColumnInt(1);
        if (!s.SamplesIn.ColumnIsNull(2)) p.TotalMs = s.SamplesIn.ColumnInt64(2);
        // With length 3600, times 3599 and 3600 fall in periods 0 and 3600, so the first is
        // flushed before the second is added.
        const std::int64_t start = PeriodStart(p.Time, length);
        if (start != period) flush();
        period = start;
        points.push_back(p);
    }
    // Reset before the final flush so the statement is free for the next check.
    s.SamplesIn.Reset();
    flush();
    return written;
}

std::size_t DeleteBefore(Database& db, Statement& drop, std::int64_t check, std::int64_t before) {
    drop.Bind(1, check);
    drop.Bind(2, before);
    drop.Run();
    drop.Reset();
    // Changes counts the rows of the DELETE just run.
    return static_cast<std::size_t>(db.Changes());
}

void BringUpToDate(Database& db, Statements& s, std::int64_t check, std::int64_t now,
                   const std::optional<std::int64_t>& oldestRecent, const HistoryRetention& retention,
                   HousekeepingStep& step) {
    const std::int64_t hour = PeriodStart(now, kRollupHourSeconds);
    const std::int64_t day = PeriodStart(now, kRollupDaySeconds);
    // The closed hours' samples first go where they are kept, all of them at once.
    if (oldestRecent && *oldestRecent < hour) {
        s.MoveRecent.Bind(1, check);
        s.MoveRecent.Bind(2, *oldestRecent);
        s.MoveRecent.Bind(3, hour);
        s.MoveRecent.Run();
        s.MoveRecent.Reset();
        step.SamplesMoved += static_cast<std::size_t>(db.Changes());
    }
    // Rolled up first, so that no sample goes before it is counted.
    step.HourlyWritten +=
        RollUpPeriods(s, s.PutHourly, check, FirstOpenPeriod(s.LastHourly, check, kRollupHourSeconds), hour, kRollupHourSeconds);
    step.DailyWritten +=
        RollUpPeriods(s, s.PutDaily, check, FirstOpenPeriod(s.LastDaily, check, kRollupDaySeconds), day, kRollupDaySeconds);
    // With RawDays 7 the cut is now minus 604800 seconds; evidence goes with the samples at the
    // same cut, uncounted.
    const std::int64_t rawCut = now - retention.RawDays * kRollupDaySeconds;
    step.SamplesDeleted += DeleteBefore(db, s.DropSamples, check, rawCut);
    (void)DeleteBefore(db, s.DropEvidence, check, rawCut);
    // HourlyDays of 0 or less keeps the hourly rollups for good; the Daily rows are never deleted
    // here.
    if (retention.HourlyDays > 0)
        step.HourlyDeleted += DeleteBefore(db, s.DropHourly, check, now - HourlyKeptDays(retention) * kRollupDaySeconds);
}

}  // namespace

HousekeepingStep HistoryHousekeeper::Step(Database& history, std::int64_t now, const HistoryRetention& retention,
                                          std::chrono::steady_clock::duration budget) {
    const auto started = std::chrono::steady_clock::now();
    HousekeepingStep step;
    const std::int64_t hour = PeriodStart(now, kRollupHourSeconds);
    // At now 7250 and 7300 the hour stays 7200 and the round goes on; at 10800 a new round starts
    // from the first check.
    if (hour != m_roundHour) {
        m_roundHour = hour;
        m_lastCheck = 0;
        m_cyclesPruned = false;
        m_roundDone = false;
        m_drained = false;
    }
    // A drained round returns at once with Done set; RawDays of 0 or less does nothing and reports
    // not done.
    if (m_drained || retention.RawDays <= 0) {
        step.Done = m_drained;
        return step;
    }
    // Working copies, written back to the members only after COMMIT.
    std::int64_t lastCheck = m_lastCheck;
    bool cyclesPruned = m_cyclesPruned;
    bool done = m_roundDone;
    bool drained = false;
    // kNoLimit turns the budget off.
    const auto outOfTime = [&] {
        return budget != kNoLimit && std::chrono::steady_clock::now() - started >= budget;
    };
    // IMMEDIATE takes the write lock at the start, so a busy database is met here, under the busy
    // retry, before any work.
    history.Execute("BEGIN IMMEDIATE;");
    try {
        Statements s(history);
        // Read once before anything is deleted, and used as the lower bound of the move for every
        // check of this step.
        const auto oldestRecent = OldestRecent(history);
        // Done once per round; with HourlyDays of 0 or less nothing is deleted, yet the round
        // still marks it done.
        if (!cyclesPruned && retention.HourlyDays > 0) {
            auto drop = history.Prepare("DELETE FROM Cycles WHERE Start<?1;");
            drop.Bind(1, now - HourlyKeptDays(retention) * kRollupDaySeconds);
            drop.Run();
            step.CyclesDeleted = static_cast<std::size_t>(history.Changes());
        }
        cyclesPruned = true;
        // Each look-up asks for the next Id above the last one done, so checks added during the
        // round with larger Ids are still visited.
        while (!done) {
            s.NextCheck.Bind(1, lastCheck);
            const bool more = s.NextCheck.Step();
            const std::int64_t check = more ? s.NextCheck.ColumnInt64(0) : 0;
            s.NextCheck.Reset();
            if (!more) {
                done = true;
                break;
            }
            BringUpToDate(history, s, check, now, oldestRecent, retention, step);
            lastCheck = check;
            ++step.Checks;
            // The budget is tested only after a check is done, so every step brings at least one
            // check up to date.
            if (outOfTime()) break;
        }
        // Every check has its closed hours in Samples: their rows here go,
        // the oldest cycle's first, one cycle's at a time.
        if (done) {
            auto dropOne = history.Prepare("DELETE FROM RecentSamples WHERE Time=?1;");
            for (;;) {
                const auto oldest = OldestRecent(history);
                // Rows of the round's hour stay, since no check has moved them yet.
                if (!oldest || *oldest >= m_roundHour) {
                    drained = true;
                    break;
                }
                // At least one cycle's rows per step.
                if ((step.Checks > 0 || step.RecentDeleted > 0) && outOfTime()) break;
                dropOne.Bind(1, *oldest);
                dropOne.Run();
                dropOne.Reset();
                step.RecentDeleted += static_cast<std::size_t>(history.Changes());
            }
        }
        history.Execute("COMMIT;");
    } catch (...) {
        // SQLite may already have rolled back by itself; a ROLLBACK then would fail.
        if (history.InTransaction()) {
            try {
                history.Execute("ROLLBACK;");
            } catch (const StoreError&) {
                // Closing the connection rolls back all the same.
            }
        }
        throw;
    }
    // Reached only after COMMIT.
    m_lastCheck = lastCheck;
    m_cyclesPruned = cyclesPruned;
    m_roundDone = done;
    m_drained = drained;
    step.Done = drained;
    return step;
}
