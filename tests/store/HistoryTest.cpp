#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>

#include "platform/Registry.h"
#include "store/Database.h"
#include "store/HistoryHousekeeping.h"
#include "store/HistoryStore.h"
#include "store/HistoryTables.h"
#include "store/HistoryWriter.h"
#include "store/Installer.h"
#include "store/TOptionInfo.h"
#include "tests/support/TestInstallation.h"

namespace {

constexpr std::int64_t kDay = 86400;
// A Monday, 00:00 UTC.
constexpr std::int64_t kWeekStart = 1796428800;
static_assert(kWeekStart % kDay == 0);

HistoryEntry Entry(const CheckKey& key, int result, std::optional<std::int64_t> totalMs, std::string evidence = {}) {
    HistoryEntry e;
    e.Key = key;
    e.Sample.Result = result;
    e.Sample.TotalMs = totalMs;
    e.Evidence = std::move(evidence);
    return e;
}

// The rollup as a reader of the definition would compute it: nearest rank
// ceil(p/100 * n) in floating point, the mean rounded to the nearest.
HistoryRollup ExpectedRollup(std::int64_t start, const std::vector<HistoryPoint>& points) {
    HistoryRollup r;
    r.Start = start;
    std::vector<std::int64_t> healthy;
    for (const auto& p : points) {
        ++r.Count;
        r.Failures += p.Result == 1;
        r.Unknown += p.Result == 2;
        if (p.Result == 0 && p.TotalMs) healthy.push_back(*p.TotalMs);
    }
    if (healthy.empty()) return r;
    std::sort(healthy.begin(), healthy.end());
    const double n = static_cast<double>(healthy.size());
    const auto rank = [&](double p) { return healthy[static_cast<std::size_t>(std::ceil(p / 100.0 * n)) - 1]; };
    double sum = 0;
    for (const auto t : healthy) sum += static_cast<double>(t);
    r.MinMs = healthy.front();
    r.MaxMs = healthy.back();
    r.AvgMs = std::llround(sum / n);
    r.P50Ms = rank(50);
    r.P95Ms = rank(95);
    return r;
}

std::string Show(const HistoryRollup& r) {
    const auto v = [](const std::optional<std::int64_t>& x) { return x ? std::to_string(*x) : std::string("NULL"); };
    return std::to_string(r.Start) + " n=" + std::to_string(r.Count) + " f=" + std::to_string(r.Failures) +
           " u=" + std::to_string(r.Unknown) + " min=" + v(r.MinMs) + " avg=" + v(r.AvgMs) + " max=" + v(r.MaxMs) +
           " p50=" + v(r.P50Ms) + " p95=" + v(r.P95Ms);
}

TEST(HistoryRollup, NearestRankPercentiles) {
    struct Case { std::vector<std::int64_t> sorted; int percent; std::int64_t expected; };
    std::vector<std::int64_t> twenty;
    for (int i = 1; i <= 20; ++i) twenty.push_back(i * 10);
    const Case cases[] = {
        {{7}, 50, 7},       {{7}, 95, 7},        {{1, 2}, 50, 1},     {{1, 2}, 95, 2},
        {twenty, 50, 100},  {twenty, 95, 190},   {twenty, 96, 200},   {twenty, 1, 10},
        {{1, 2, 3}, 50, 2}, {{1, 2, 3, 4}, 75, 3}, {{5, 5, 9, 100}, 95, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NearestRankPercentile(c.sorted, c.percent), c.expected)
            << c.sorted.size() << " values, p" << c.percent;
}

// A week of samples of three checks, every five minutes with a jitter, some
// missing, failed, unknown or without a total: every hourly and daily rollup
// equals the test's own computation, also when the work is done one check per step.
TEST(HistoryHousekeeping, RollupsOfAGeneratedWeekMatchAnIndependentComputation) {
    TestInstallation install;
    const auto file = install.Info().HDatabasePath;
    ASSERT_FALSE(file.empty());
    auto db = Database::Open(file);
    db.Execute("PRAGMA synchronous=OFF;");  // thousands of small transactions in a test
    const std::vector<CheckKey> keys = {{"web", "HTTP", "80"}, {"mail", "SMTP", "25"}, {"db", "TCP", "5432"}};
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> percent(0, 99);
    std::lognormal_distribution<double> latency(3.5, 0.8);  // a slow tail, as real checks have
    std::map<std::pair<std::size_t, std::int64_t>, std::vector<HistoryPoint>> hourly, daily;
    HistoryWriter writer;
    std::size_t samples = 0;
    for (std::int64_t t = kWeekStart; t < kWeekStart + 7 * kDay; t += 300) {
        const std::int64_t time = t + percent(random) % 60;
        std::vector<HistoryEntry> entries;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (percent(random) < 3) continue;  // not run this cycle
            const int roll = percent(random);
            const int result = roll < 5 ? 1 : roll < 7 ? 2 : 0;
            std::optional<std::int64_t> total;
            if (roll < 95) total = std::llround(latency(random)) * static_cast<std::int64_t>(k + 1);
            entries.push_back(Entry(keys[k], result, total, result != 0 ? "refused" : ""));
            const HistoryPoint p{time, result, total};
            hourly[{k, PeriodStart(time, kRollupHourSeconds)}].push_back(p);
            daily[{k, PeriodStart(time, kDay)}].push_back(p);
            ++samples;
        }
        writer.WriteCycle(db, entries, {time, time + 2, static_cast<std::int64_t>(entries.size()), 300});
    }
    ASSERT_EQ(QueryText(file, "SELECT COUNT(*) FROM RecentSamples;"), std::to_string(samples));

    // An hour after the week: all of it closed, none beyond the raw retention.
    const std::int64_t now = kWeekStart + 7 * kDay + 3600;
    HistoryHousekeeper housekeeper;
    std::size_t steps = 0, checks = 0;
    for (;;) {
        const auto step = housekeeper.Step(db, now, HistoryRetention{}, std::chrono::nanoseconds(0));
        ++steps;
        checks += step.Checks;
        if (step.Done) break;
        ASSERT_LT(steps, 3000u);  // one check, or one cycle's rows of RecentSamples, per step
    }
    EXPECT_EQ(checks, keys.size());
    EXPECT_GT(steps, 2000u);  // one check or one cycle's latest rows per step, with no time to spare
    EXPECT_TRUE(housekeeper.Step(db, now, HistoryRetention{}, HistoryHousekeeper::kNoLimit).Done);
    // Every sample moved where it is kept (or, beyond the retention, counted and gone).
    EXPECT_EQ(QueryText(file, "SELECT COUNT(*) FROM RecentSamples;"), "0");
    EXPECT_EQ(QueryText(file, "SELECT MIN(Time) >= " + std::to_string(now - 7 * kDay) + " FROM Samples;"), "1");

    for (std::size_t k = 0; k < keys.size(); ++k) {
        SCOPED_TRACE(keys[k].Host);
        const auto hours = HourlyIn(db, keys[k], 0, now);
        std::vector<HistoryRollup> expectedHours;
        for (const auto& [where, points] : hourly)
            if (where.first == k) expectedHours.push_back(ExpectedRollup(where.second, points));
        ASSERT_EQ(hours.size(), expectedHours.size());
        ASSERT_GT(hours.size(), 150u);
        for (std::size_t i = 0; i < hours.size(); ++i)
            EXPECT_EQ(hours[i], expectedHours[i]) << Show(hours[i]) << "\nexpected " << Show(expectedHours[i]);
        const auto days = DailyIn(db, keys[k], 0, now);
        ASSERT_EQ(days.size(), 7u);
        std::size_t d = 0;
        for (const auto& [where, points] : daily) {
            if (where.first != k) continue;
            EXPECT_EQ(days[d], ExpectedRollup(where.second, points)) << Show(days[d]);
            ++d;
        }
    }
    // The daily median is of the day's samples, not a median of hourly medians.
    EXPECT_EQ(QueryText(file, "SELECT COUNT(*) FROM Daily WHERE Count < 200;"), "0");
}

TEST(HistoryHousekeeping, PruningKeepsExactlyTheRetentionAndRollsUpFirst) {
    TestInstallation install;
    const auto file = install.Info().HDatabasePath;
    auto db = Database::Open(file);
    const CheckKey key{"edge", "TCP", "22"};
    // Half past: the samples on both sides of the raw retention share an hour.
    const std::int64_t now = kWeekStart + 30 * kDay + 1800;
    const HistoryRetention retention{7, 400};
    const std::int64_t rawCut = now - 7 * kDay, hourlyCut = now - 400 * kDay;
    HistoryWriter writer;
    for (const std::int64_t t : {rawCut - 1, rawCut, rawCut + 1, now - 10})
        writer.WriteCycle(db, {Entry(key, 1, std::nullopt, "at " + std::to_string(t))}, {t, t + 1, 1, 60});
    // Old rollups and heartbeat rows on both sides of the hourly retention.
    for (const std::int64_t start : {hourlyCut - 3600, hourlyCut}) {
        for (const char* table : {"Hourly", "Daily"})
            db.Execute(std::string("INSERT INTO ") + table + " VALUES (1, " + std::to_string(start) +
                       ", 1, 0, 0, 5, 5, 5, 5, 5);");
        db.Execute("INSERT INTO Cycles VALUES (" + std::to_string(start) + ", " + std::to_string(start + 1) +
                   ", 1, 60);");
    }
    db.Execute("INSERT INTO Cycles VALUES (" + std::to_string(hourlyCut - 1) + ", " + std::to_string(hourlyCut) +
               ", 1, 60);");
    HistoryHousekeeper housekeeper;
    const auto step = housekeeper.Step(db, now, retention, HistoryHousekeeper::kNoLimit);
    EXPECT_TRUE(step.Done);
    EXPECT_EQ(step.SamplesDeleted, 1u);
    EXPECT_EQ(step.HourlyDeleted, 1u);
    EXPECT_EQ(step.CyclesDeleted, 2u);
    std::vector<std::int64_t> kept;
    for (const auto& sample : SamplesIn(db, key, 0, now + 1)) kept.push_back(sample.Time - rawCut);
    EXPECT_EQ(kept, (std::vector<std::int64_t>{0, 1, 7 * kDay - 10}));
    // The closed hours' samples moved; the current hour's wait in RecentSamples.
    EXPECT_EQ(QueryText(file, "SELECT COUNT(*) FROM Samples;"), "2");
    EXPECT_EQ(QueryText(file, "SELECT Time FROM RecentSamples;"), std::to_string(now - 10));
    EXPECT_EQ(QueryText(file, "SELECT Text FROM Evidence ORDER BY Time;"),
              "at " + std::to_string(rawCut) + "\nat " + std::to_string(rawCut + 1) + "\nat " +
                  std::to_string(now - 10));
    EXPECT_EQ(QueryText(file, "SELECT Start - " + std::to_string(hourlyCut) + " FROM Cycles WHERE Start <= " +
                                  std::to_string(hourlyCut) + ";"),
              "0");
    // The hourly rollups: the one at the boundary stays; the daily ones stay for good.
    EXPECT_EQ(QueryText(file, "SELECT COUNT(*) FROM Hourly WHERE Start = " + std::to_string(hourlyCut) + ";"), "1");
    EXPECT_EQ(QueryText(file, "SELECT COUNT(*) FROM Hourly WHERE Start < " + std::to_string(hourlyCut) + ";"), "0");
    EXPECT_EQ(QueryText(file, "SELECT COUNT(*) FROM Daily WHERE Start <= " + std::to_string(hourlyCut) + ";"), "2");
    // The sample that went was counted first: its hour has the three samples
    // around the boundary, all failed, none with a time.
    EXPECT_EQ(QueryText(file, "SELECT Count, Failures, MinMs IS NULL FROM Hourly WHERE Start = " +
                                  std::to_string(PeriodStart(rawCut - 1, kRollupHourSeconds)) + ";"),
              "3|3|1");
    // The same hour again: nothing more to do.
    EXPECT_TRUE(housekeeper.Step(db, now + 60, retention, HistoryHousekeeper::kNoLimit).Done);
    EXPECT_EQ(SamplesIn(db, key, 0, now + 60).size(), 3u);
}

// Between the move of a check's hour into Samples and the removal of those
// rows from RecentSamples, each sample is read once.
TEST(HistoryStore, ASampleInBothTablesIsReadOnce) {
    TestInstallation install;
    const auto file = install.Info().HDatabasePath;
    auto db = Database::Open(file);
    const CheckKey key{"both", "TCP", "7"};
    HistoryWriter writer;
    for (const std::int64_t t : {kWeekStart + 60, kWeekStart + 120, kWeekStart + 180})
        writer.WriteCycle(db, {Entry(key, 0, t - kWeekStart)}, {t, t + 1, 1, 60});
    HistoryHousekeeper housekeeper;
    const std::int64_t now = kWeekStart + 3600 + 5;
    const auto zero = std::chrono::nanoseconds(0);
    EXPECT_FALSE(housekeeper.Step(db, now, HistoryRetention{}, zero).Done);  // the check
    EXPECT_FALSE(housekeeper.Step(db, now, HistoryRetention{}, zero).Done);  // one cycle's rows
    ASSERT_EQ(QueryText(file, "SELECT (SELECT COUNT(*) FROM Samples) || '|' || (SELECT COUNT(*) FROM RecentSamples);"),
              "3|2");
    std::vector<std::int64_t> totals;
    for (const auto& sample : SamplesIn(db, key, 0, now)) totals.push_back(*sample.TotalMs);
    EXPECT_EQ(totals, (std::vector<std::int64_t>{60, 120, 180}));
    EXPECT_EQ(LastResults(db, key, 10).size(), 3u);
    EXPECT_EQ(QueryText(file, "SELECT COUNT(*) FROM AllSamples WHERE CheckId=1;"), "3");
    EXPECT_TRUE(housekeeper.Step(db, now, HistoryRetention{}, HistoryHousekeeper::kNoLimit).Done);
    EXPECT_EQ(QueryText(file, "SELECT COUNT(*) FROM AllSamples WHERE CheckId=1;"), "3");
    EXPECT_EQ(QueryText(file, "SELECT COUNT(*) FROM RecentSamples;"), "0");
}

TEST(HistoryStore, AGapInTheCyclesShowsAsNotMonitored) {
    struct Case {
        const char* name;
        std::vector<HistoryCycle> cycles;
        std::int64_t from, to, now;
        std::vector<UncheckedSpan> expected;
    };
    // Pause 60 s: a gap of more than 180 s is not monitored.
    const Case cases[] = {
        {"no cycle at all", {}, 1000, 2000, 5000, {{1000, 2000}}},
        {"regular cycles, a stop, then back",
         {{900, 910, 5, 60}, {970, 980, 5, 60}, {1040, 1050, 5, 60}, {1600, 1610, 5, 60}, {1670, 1680, 5, 60}},
         1000, 2000, 1700, {{1050, 1600}}},
        {"a gap just at the limit is monitored", {{900, 910, 5, 60}, {1090, 1100, 5, 60}}, 1000, 1200, 1200, {}},
        {"one second beyond it is not", {{900, 910, 5, 60}, {1091, 1100, 5, 60}}, 1000, 1200, 1200, {{1000, 1091}}},
        {"stopped since the last cycle", {{900, 910, 5, 60}}, 1000, 2000, 1500, {{1000, 1500}}},
        {"first cycle inside the range", {{1300, 1310, 5, 60}}, 1000, 2000, 1400, {{1000, 1300}}},
        {"a long pause is no gap", {{900, 910, 5, 3600}, {4500, 4510, 5, 3600}}, 1000, 5000, 5000, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(NotMonitoredSpans(c.cycles, c.from, c.to, c.now), c.expected) << c.name;

    // The same from a real file: the cycle before the range tells that it opens in a gap.
    TestInstallation install;
    auto db = Database::Open(install.Info().HDatabasePath);
    HistoryWriter writer;
    for (const std::int64_t start : {500, 560, 620, 2000, 2060})
        writer.WriteCycle(db, {}, {start, start + 5, 0, 60});
    const auto cycles = CyclesIn(db, 1000, 3000);
    ASSERT_EQ(cycles.size(), 3u);
    EXPECT_EQ(cycles.front().Start, 620);
    EXPECT_EQ(NotMonitoredSpans(cycles, 1000, 3000, 2100), (std::vector<UncheckedSpan>{{1000, 2000}}));
    EXPECT_EQ(NotMonitoredSpans(cycles, 1000, 3000, 2500), (std::vector<UncheckedSpan>{{1000, 2000}, {2065, 2500}}));
}

TEST(HistoryStore, LastResultsNewestFirstWithTheEvidenceOfFailures) {
    TestInstallation install;
    const auto file = install.Info().HDatabasePath;
    auto db = Database::Open(file);
    const CheckKey key{"web", "HTTP", "443"}, other{"web", "HTTP", "80"};
    HistoryWriter writer;
    for (int i = 0; i < 12; ++i) {
        const std::int64_t t = kWeekStart + i * 300;
        std::vector<HistoryEntry> entries{Entry(other, 0, 1)};
        if (i == 10)
            entries.push_back(Entry(key, 1, 3000, "HTTP/1.1 503 Service Unavailable"));
        else if (i == 11)
            entries.push_back(Entry(key, 2, std::nullopt, "no agent"));
        else
            entries.push_back(Entry(key, 0, 20 + i));
        writer.WriteCycle(db, entries, {t, t + 1, 2, 300});
    }
    const auto last = LastResults(db, key, 10);
    ASSERT_EQ(last.size(), 10u);
    EXPECT_EQ(last[0].Result, kHistoryUnknown);
    EXPECT_EQ(last[0].Evidence, "no agent");
    EXPECT_EQ(last[1].Result, kHistoryFailed);
    EXPECT_EQ(last[1].Evidence, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(last[2].TotalMs, 29);
    EXPECT_EQ(last[2].Evidence, "");
    EXPECT_EQ(last[9].Time, kWeekStart + 2 * 300);
    // In local time, as the mail's ErrorDate: Berlin is an hour ahead of UTC in December.
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    const auto line = LastResultsLine(file, key, 3);
    ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(line, "12-05 01:45 up 29 ms, 12-05 01:50 DOWN, 12-05 01:55 unknown");
    EXPECT_EQ(LastResultsLine(file, {"never", "HTTP", "80"}), "");
    EXPECT_EQ(LastResultsLine((install.Folder() / "missing.db").string(), key), "");
    EXPECT_FALSE(std::filesystem::exists(install.Folder() / "missing.db"));
    EXPECT_EQ(LastResultsLine("", key), "");
    // The other check's samples are its own.
    EXPECT_EQ(SamplesIn(db, other, 0, kWeekStart + 3600).size(), 12u);
}

TEST(HistoryWriter, ASecondWriterAndAReplacedFileKeepTheIdsRight) {
    TestInstallation install;
    const auto file = install.Info().HDatabasePath;
    const CheckKey a{"a", "TCP", "1"}, b{"b", "TCP", "2"};
    HistoryWriter first, second;
    {
        auto db = Database::Open(file);
        first.WriteCycle(db, {Entry(a, 0, 5)}, {100, 101, 1, 60});
        second.WriteCycle(db, {Entry(b, 0, 6), Entry(a, 0, 7)}, {200, 201, 2, 60});
        first.WriteCycle(db, {Entry(b, 1, std::nullopt, "refused"), Entry(a, 0, 8)}, {300, 301, 2, 60});
    }
    EXPECT_EQ(QueryText(file, "SELECT c.Host, s.Time, s.Result FROM RecentSamples s JOIN Checks c ON c.Id=s.CheckId "
                              "ORDER BY s.Time, c.Host;"),
              "a|100|0\na|200|0\nb|200|0\na|300|0\nb|300|1");
    // The same second twice: the later sample stays, and a healthy one leaves no evidence behind.
    {
        auto db = Database::Open(file);
        first.WriteCycle(db, {Entry(b, 0, 9)}, {300, 302, 1, 60});
    }
    EXPECT_EQ(QueryText(file, "SELECT COUNT(*) FROM Evidence;"), "0");
    EXPECT_EQ(QueryText(file, "SELECT End, Jobs FROM Cycles WHERE Start=300;"), "302|1");
    // A new, empty file under the same name: the writer's Ids are read again.
    std::filesystem::remove(file);
    Install(InstallSettings{install.Folder()}, [](const std::string&) {});
    {
        auto db = Database::Open(file);
        first.WriteCycle(db, {Entry(b, 0, 10)}, {400, 401, 1, 60});
    }
    EXPECT_EQ(QueryText(file, "SELECT c.Host, c.Id, s.Time FROM RecentSamples s JOIN Checks c ON c.Id=s.CheckId;"),
              "b|1|400");
}

// An installation from before the history: no history.db, no key value and
// no Options columns. The installer adds them and keeps every row; until
// then the key names no history database and the options read their defaults.
TEST(HistoryInstall, AnInstallationWithoutHistoryGetsItAndKeepsEveryRow) {
    TestInstallation install;
    ASSERT_TRUE(std::filesystem::exists(install.Folder() / kHistoryDatabaseFile));
    EXPECT_EQ(QueryText(install.Info().HDatabasePath,
                        "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type IN ('table', 'view') "
                        "ORDER BY name);"),
              "AllSamples,Checks,Cycles,Daily,Evidence,Hourly,RecentSamples,Samples");
    TOptionInfo fresh;
    ReadOptions(install.Info().ODatabasePath, fresh);
    EXPECT_EQ(fresh.HistoryRawDays, 7);
    EXPECT_EQ(fresh.HistoryHourlyDays, 400);

    std::filesystem::remove(install.Folder() / kHistoryDatabaseFile);
    install.Sql(kOptionsDatabaseFile, "ALTER TABLE Options DROP COLUMN HistoryRawDays;");
    install.Sql(kOptionsDatabaseFile, "ALTER TABLE Options DROP COLUMN HistoryHourlyDays;");
    install.Sql(kOptionsDatabaseFile, "UPDATE Options SET ScanTimeOut=4, AlertMode=1;");
    const auto keyFile =
        install.Registry() / "HKEY_LOCAL_MACHINE/SOFTWARE/Kestrane/Orvane/values";
    {
        std::ifstream in(keyFile);
        std::string text, line;
        while (std::getline(in, line))
            if (line.rfind("HDatabasePath=", 0) != 0) text += line + "\n";
        std::ofstream(keyFile, std::ios::trunc) << text;
    }
    install.AddJob("kept", "10.0.0.1", "SSH", 22);
    install.Sql(kErrorsDatabaseFile, "INSERT INTO Errors (Host, Checked) VALUES ('old', '1');");
    EXPECT_EQ(install.Info().HDatabasePath, "");
    TOptionInfo old;
    ReadOptions(install.Info().ODatabasePath, old);
    EXPECT_EQ(old.HistoryRawDays, 7);
    EXPECT_EQ(old.ScanTimeOut, 4);
    const std::string optionsBefore = install.QueryText(kOptionsDatabaseFile, "SELECT * FROM Options;");

    InstallSettings again;
    again.Folder = install.Folder();
    std::string said;
    Install(again, [&said](const std::string& line) { said += line + "\n"; });
    EXPECT_NE(said.find("created " + (install.Folder() / kHistoryDatabaseFile).string()), std::string::npos) << said;
    EXPECT_NE(said.find("added the Options column HistoryRawDays"), std::string::npos) << said;
    EXPECT_EQ(install.Info().HDatabasePath, (install.Folder() / kHistoryDatabaseFile).string());
    EXPECT_EQ(install.QueryText(kOptionsDatabaseFile, "SELECT * FROM Options;"), optionsBefore + "|7|400");
    EXPECT_EQ(install.QueryText(kJobsDatabaseFile, "SELECT Host FROM Jobs;"), "kept");
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Host, Checked FROM Errors;"), "old|1");
    EXPECT_EQ(install.QueryText(kHistoryDatabaseFile, "SELECT COUNT(*) FROM sqlite_master WHERE type='table';"), "7");
    install.Sql(kOptionsDatabaseFile, "UPDATE Options SET HistoryRawDays=0, HistoryHourlyDays=30;");
    TOptionInfo set;
    ReadOptions(install.Info().ODatabasePath, set);
    EXPECT_EQ(set.HistoryRawDays, 0);
    EXPECT_EQ(set.HistoryHourlyDays, 30);

    // A store that gained the alerting columns after the history's: each
    // option is read by its name, not by where its column landed.
    for (const auto& column : kAlertOptionColumns)
        install.Sql(kOptionsDatabaseFile, std::string("ALTER TABLE Options DROP COLUMN ") + column.Name + ";");
    Install(again, [](const std::string&) {});
    ASSERT_EQ(install.QueryText(kOptionsDatabaseFile, "SELECT name FROM pragma_table_info('Options') WHERE cid=22;"),
              "HistoryRawDays");
    install.Sql(kOptionsDatabaseFile, "UPDATE Options SET AlertMode=1, ConnectivityHost='10.0.0.254';");
    TOptionInfo moved;
    ReadOptions(install.Info().ODatabasePath, moved);
    EXPECT_EQ(moved.AlertMode, 1);
    EXPECT_EQ(moved.AlertRetries, 0);
    EXPECT_EQ(moved.AlertRetryDelay, 10);
    EXPECT_EQ(moved.ConnectivityHost, "10.0.0.254");
    EXPECT_EQ(moved.HistoryRawDays, 0);
    EXPECT_EQ(moved.HistoryHourlyDays, 30);
}

}  // namespace
