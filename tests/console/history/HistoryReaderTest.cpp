// The history reader against history files the tests write: which table each
// range reads, the not-monitored spans from the heartbeat, availability, the
// last results with their evidence and the host list's summaries.
#include <gtest/gtest.h>

#include <algorithm>

#include "HistoryFile.h"
#include "console/history/HistoryChart.h"
#include "console/history/HistoryReader.h"
#include "store/Database.h"
#include "store/HistoryWriter.h"
#include "tests/support/ScratchFolder.h"

namespace {

constexpr std::int64_t kNow = 1'800'000'000;  // a whole hour: 2027-01-15 08:00 UTC
constexpr int kPause = 300;                   // a cycle every five minutes

class HistoryReaderTest : public ::testing::Test {
protected:
    ScratchFolder m_folder;
    HistoryFile m_file{(m_folder.Path() / "history.db").string()};
    HistoryReader Reader() const { return HistoryReader(m_file.Path()); }
};

// Cycles of a 300 s pause, each lasting 10 s, starting at `first` and every
// pause after it while they start before `last`.
std::vector<CycleRow> Steady(std::int64_t first, std::int64_t last) {
    std::vector<CycleRow> cycles;
    for (std::int64_t t = first; t < last; t += 300) cycles.push_back({t, t + 10, 300});
    return cycles;
}

std::vector<CycleRow> Join(std::vector<CycleRow> a, const std::vector<CycleRow>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(NotMonitoredSpans, FromTheHeartbeat) {
    const std::int64_t from = 10'000, to = 12'000;
    const struct {
        const char* Case;
        std::vector<CycleRow> Cycles;
        std::int64_t Now;
        std::vector<HistorySpan> Expected;
    } cases[] = {
        {"no cycle at all", {}, to, {{from, to}}},
        {"steady cycles", Steady(9'900, to), to, {}},
        // 660 s is the limit for a 300 s pause: 661 s apart is a gap, 660 s is not.
        {"a gap just past the limit", Join({{9'900, 10'000, 300}}, Steady(10'661, to)), to, {{10'000, 10'661}}},
        {"a pause of exactly the limit", Join({{9'900, 10'000, 300}}, Steady(10'660, to)), to, {}},
        {"service gone since 11,000", Join(Steady(9'900, 10'600), {{10'700, 11'000, 300}}), to, {{11'000, to}}},
        {"history starts inside the range", Steady(11'000, to), to, {{from, 11'000}}},
        {"a gap across the range's start", Join({{5'000, 5'010, 300}}, Steady(10'500, to)), to, {{from, 10'500}}},
        {"the range reaches past now", Steady(9'900, 11'500), 11'500, {{11'500, to}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HistoryReader::NotMonitoredSpans(c.Cycles, from, to, c.Now), c.Expected) << c.Case;
}

TEST(Availability, CountsUpDownAndNotMonitoredApart) {
    const struct {
        const char* Case;
        std::vector<HistorySpan> Gaps;
        std::int64_t Up, Down, Unknown;
        Availability Expected;  // seconds up, down, unknown, not monitored; tries
    } cases[] = {
        {"all up", {}, 288, 0, 0, {86'400, 0, 0, 0, 288, 0, 0}},
        {"a quarter down", {}, 216, 72, 0, {64'800, 21'600, 0, 0, 216, 72, 0}},
        {"an hour not checked", {{0, 3'600}}, 276, 0, 0, {82'800, 0, 0, 3'600, 276, 0, 0}},
        {"down, unknown and a gap", {{0, 3'600}, {7'200, 10'800}}, 200, 50, 50,
         {52'800, 13'200, 13'200, 7'200, 200, 50, 50}},
        {"no try at all", {}, 0, 0, 0, {0, 0, 0, 86'400, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const Availability a = HistoryReader::Share(0, 86'400, c.Gaps, c.Up, c.Down, c.Unknown);
        EXPECT_EQ(a, c.Expected) << c.Case;
        EXPECT_EQ(a.UpSeconds + a.DownSeconds + a.UnknownSeconds + a.NotMonitoredSeconds, 86'400) << c.Case;
    }
    EXPECT_DOUBLE_EQ(HistoryReader::Share(0, 86'400, {}, 216, 72, 0).UpPercent(), 75.0);
    EXPECT_LT(HistoryReader::Share(0, 86'400, {}, 0, 0, 0).UpPercent(), 0.0);
}

TEST(Segments, CutWhereTheServiceWasNotChecking) {
    const std::vector<ResponsePoint> points{{100, 5}, {400, 6}, {700, 7}, {5'000, 8}, {5'300, 9}, {9'000, 1}};
    const auto segments = HistoryReader::Segments(points, {{800, 4'900}, {5'400, 8'000}});
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].size(), 3u);
    EXPECT_EQ(segments[1], (std::vector<ResponsePoint>{{5'000, 8}, {5'300, 9}}));
    EXPECT_EQ(segments[2], (std::vector<ResponsePoint>{{9'000, 1}}));
    EXPECT_EQ(HistoryReader::Segments(points, {}).size(), 1u);
}

TEST(ThinPoints, KeepsEachColumnsLowestAndHighest) {
    // A year of hourly points over 10 columns: each column keeps its dip and its spike.
    std::vector<ResponsePoint> points;
    for (std::int64_t t = 0; t < 365 * kDaySeconds; t += kHourSeconds) points.push_back({t, 40});
    points[100].Ms = 3;
    points[101].Ms = 900;
    points[5000].Ms = 700;
    const auto thin = ThinPoints(points, 0, 365 * kDaySeconds, 10);
    ASSERT_LE(thin.size(), 20u);
    EXPECT_TRUE(std::is_sorted(thin.begin(), thin.end(), [](auto& a, auto& b) { return a.Time < b.Time; }));
    for (const std::size_t kept : {100u, 101u, 5000u})
        EXPECT_NE(std::find(thin.begin(), thin.end(), points[kept]), thin.end()) << kept;
    // Few enough points are drawn as they are.
    const std::vector<ResponsePoint> few(points.begin(), points.begin() + 20);
    EXPECT_EQ(ThinPoints(few, 0, 365 * kDaySeconds, 10), few);

    std::vector<BandPoint> band;
    for (std::int64_t t = 0; t < 365 * kDaySeconds; t += kHourSeconds) band.push_back({t, 40, 60});
    band[7].P50Ms = 2;
    band[8].P95Ms = 999;
    const auto thinBand = ThinBand(band, 0, 365 * kDaySeconds, 10);
    ASSERT_EQ(thinBand.size(), 10u);
    EXPECT_EQ(thinBand[0].P50Ms, 2);
    EXPECT_EQ(thinBand[0].P95Ms, 999);
    EXPECT_EQ(thinBand[1].P50Ms, 40);
}

TEST_F(HistoryReaderTest, EachRangeReadsItsTable) {
    const std::int64_t id = m_file.AddCheck("web1", "HTTP", "80");
    const std::int64_t other = m_file.AddCheck("web2", "HTTP", "80");
    m_file.Begin();
    // Raw samples for the last 7 days (one every 5 minutes), one failure a day ago,
    // hourly rollups for 60 days, daily ones for two years.
    int raw = 0, rawFailures = 0;
    for (std::int64_t t = kNow - 7 * kDaySeconds; t <= kNow; t += kPause) {
        const bool failed = t == kNow - 10 * kHourSeconds;
        m_file.AddSample(id, t, failed ? 1 : 0, failed ? std::nullopt : std::optional<int>(40));
        m_file.AddSample(other, t, 1, std::nullopt);  // another check's rows never show
        ++raw;
        rawFailures += failed;
    }
    for (std::int64_t t = kNow - 60 * kDaySeconds; t < kNow; t += kHourSeconds)
        m_file.AddHourly(id, {t, 12, t == kNow - 20 * kDaySeconds ? 3 : 0, 0, 41, 40, 55});
    for (std::int64_t t = kNow - 2 * 365 * kDaySeconds - 8 * kHourSeconds; t < kNow - kDaySeconds; t += kDaySeconds)
        m_file.AddDaily(id, {t, 288, 0, 0, 42, 40, 60});
    m_file.AddCycles(kNow - 366 * kDaySeconds, kNow, kPause);
    m_file.Commit();
    const HistoryReader reader = Reader();

    const HistorySeries day = reader.Read(id, HistoryRange::Day, kNow);
    EXPECT_EQ(day.Source, HistorySource::Samples);
    EXPECT_EQ(day.Points.size(), 24u * 12u + 1 - 1);  // 289 tries, one of them failed
    ASSERT_EQ(day.Failures.size(), 1u);
    EXPECT_EQ(day.Failures[0], (FailureMark{kNow - 10 * kHourSeconds, 1}));
    EXPECT_EQ(day.Band.size(), 24u);  // the band from the hourly rollups
    EXPECT_TRUE(day.NotMonitored.empty());
    EXPECT_EQ(day.Available.DownTries, 1);
    EXPECT_EQ(day.Available.UpTries, 288);

    const HistorySeries week = reader.Read(id, HistoryRange::Week, kNow);
    EXPECT_EQ(week.Source, HistorySource::Samples);
    EXPECT_EQ(week.Points.size() + week.Failures.size(), static_cast<std::size_t>(raw));
    EXPECT_EQ(week.Failures.size(), static_cast<std::size_t>(rawFailures));

    const HistorySeries month = reader.Read(id, HistoryRange::Month, kNow);
    EXPECT_EQ(month.Source, HistorySource::Hourly);
    EXPECT_EQ(month.Points.size(), 30u * 24u);
    EXPECT_EQ(month.Points.front(), (ResponsePoint{kNow - 30 * kDaySeconds + 1'800, 41}));
    EXPECT_EQ(month.Band.front(), (BandPoint{kNow - 30 * kDaySeconds + 1'800, 40, 55}));
    ASSERT_EQ(month.Failures.size(), 1u);
    EXPECT_EQ(month.Failures[0].Count, 3);
    EXPECT_EQ(month.Available.DownTries, 3);

    // A year: daily rollups up to the first whole day of hourly ones, hourly after.
    const HistorySeries year = reader.Read(id, HistoryRange::Year, kNow);
    EXPECT_EQ(year.Source, HistorySource::HourlyAndDaily);
    const std::int64_t cut = kNow - 60 * kDaySeconds + 16 * kHourSeconds;  // midnight after the first hourly row
    std::size_t daily = 0, hourly = 0;
    for (const ResponsePoint& p : year.Points) {
        if (p.Ms == 42) {
            ++daily;
            EXPECT_LT(p.Time, cut);
        } else {
            ++hourly;
            EXPECT_GT(p.Time, cut);
        }
    }
    EXPECT_EQ(hourly, static_cast<std::size_t>((kNow - cut) / kHourSeconds));
    EXPECT_EQ(daily, 365u - 60u + 1);  // the midnights from the range's first day to the day before the cut
    EXPECT_TRUE(year.NotMonitored.empty());
}

TEST_F(HistoryReaderTest, AGapInTheHeartbeatIsNotMonitored) {
    const std::int64_t id = m_file.AddCheck("web1", "HTTP", "80");
    const std::int64_t stop = kNow - 10 * kHourSeconds, restart = kNow - 7 * kHourSeconds;
    m_file.Begin();
    m_file.AddCycles(kNow - 2 * kDaySeconds, stop, kPause);
    m_file.AddCycles(restart, kNow, kPause);
    int up = 0;
    for (std::int64_t t = kNow - kDaySeconds; t <= kNow; t += kPause) {
        if (t > stop && t < restart) continue;  // nothing sampled while the service was away
        m_file.AddSample(id, t, 0, 30);
        ++up;
    }
    m_file.Commit();

    const HistorySeries day = Reader().Read(id, HistoryRange::Day, kNow);
    ASSERT_EQ(day.NotMonitored.size(), 1u);
    EXPECT_EQ(day.NotMonitored[0], (HistorySpan{stop + 1, restart}));  // from the last cycle's end
    EXPECT_EQ(day.Available.NotMonitoredSeconds, restart - stop - 1);
    EXPECT_EQ(day.Available.DownSeconds, 0);
    EXPECT_EQ(day.Available.UpSeconds, kDaySeconds - (restart - stop - 1));
    EXPECT_EQ(day.Available.UpTries, up);
    EXPECT_EQ(HistoryReader::Segments(day.Points, day.NotMonitored).size(), 2u);

    // Later, with the service gone since `now`: the time after its last cycle is not monitored either.
    const HistorySeries later = Reader().Read(id, HistoryRange::Day, kNow + 2 * kHourSeconds);
    ASSERT_EQ(later.NotMonitored.size(), 2u);
    EXPECT_EQ(later.NotMonitored[1], (HistorySpan{kNow + 1, kNow + 2 * kHourSeconds}));
}

TEST_F(HistoryReaderTest, LastResultsWithTheirEvidenceNewestFirst) {
    const std::int64_t id = m_file.AddCheck("web1", "HTTP", "80");
    for (int i = 0; i < 12; ++i) {
        const std::int64_t t = kNow - (11 - i) * kPause;
        const bool failed = i == 11 || i == 5;
        m_file.AddSample(id, t, failed ? 1 : 0, failed ? std::optional<int>(1'003) : std::optional<int>(20 + i), 2,
                         failed ? std::optional<int>(1'001) : std::nullopt);
        if (failed) m_file.AddEvidence(id, t, "HTTP/1.1 503 Service Unavailable #" + std::to_string(i));
    }
    const auto results = Reader().LastResults(id, 10);
    ASSERT_EQ(results.size(), 10u);
    EXPECT_EQ(results[0].Time, kNow);
    EXPECT_EQ(results[0].Result, 1);
    EXPECT_EQ(results[0].Evidence, "HTTP/1.1 503 Service Unavailable #11");
    EXPECT_EQ(results[0].ConnectMs, 2);
    EXPECT_EQ(results[0].FirstByteMs, 1'001);
    EXPECT_FALSE(results[0].TlsMs.has_value());
    EXPECT_EQ(results[1].Result, 0);
    EXPECT_EQ(results[1].TotalMs, 30);
    EXPECT_TRUE(results[1].Evidence.empty());
    EXPECT_EQ(results[6].Evidence, "HTTP/1.1 503 Service Unavailable #5");
    EXPECT_EQ(results[9].Time, kNow - 9 * kPause);
}

TEST_F(HistoryReaderTest, FindsTheCheckAndSummarisesItsDay) {
    const std::int64_t old = m_file.AddCheck("web1", "TCP", "22");
    const std::int64_t tcp = m_file.AddCheck("web1", "TCP", "443");
    const std::int64_t ping = m_file.AddCheck("web1", "Ping", "");
    m_file.AddSample(old, kNow - 3 * kDaySeconds, 0, 9);
    for (std::int64_t t = kNow - 2 * kDaySeconds; t <= kNow; t += kHourSeconds)
        m_file.AddSample(tcp, t, t == kNow - kHourSeconds ? 1 : 0, 10 + static_cast<int>((t / kHourSeconds) % 5));
    const HistoryReader reader = Reader();

    EXPECT_EQ(reader.ChecksOfHost("web1").size(), 3u);
    EXPECT_TRUE(reader.ChecksOfHost("web2").empty());
    EXPECT_EQ(reader.FindCheck("web1", "TCP")->Id, tcp);          // sampled last
    EXPECT_EQ(reader.FindCheck("web1", "TCP", "22")->Id, old);    // the port asked for
    EXPECT_EQ(reader.FindCheck("web1", "TCP", "9")->Id, tcp);
    EXPECT_EQ(reader.FindCheck("web1", "Ping")->Id, ping);
    EXPECT_FALSE(reader.FindCheck("web1", "HTTP").has_value());

    const auto summaries = reader.Summaries({tcp, ping}, kNow);
    ASSERT_EQ(summaries.size(), 2u);
    ASSERT_TRUE(summaries[0].Last.has_value());
    EXPECT_EQ(summaries[0].Last->Time, kNow);
    EXPECT_EQ(summaries[0].Last->TotalMs, 10 + static_cast<int>((kNow / kHourSeconds) % 5));
    EXPECT_EQ(summaries[0].Points.size(), 24u);  // 25 tries in the day, one of them failed
    EXPECT_EQ(summaries[0].Failures, std::vector<std::int64_t>{kNow - kHourSeconds});
    EXPECT_EQ(summaries[0].Points.front().Time, kNow - kDaySeconds);
    EXPECT_FALSE(summaries[1].Last.has_value());
    EXPECT_TRUE(summaries[1].Points.empty());
}

// Written as the service writes them (RecentSamples and the cycles' rows),
// then moved into Samples for the older ones: the check sampled last is found
// in either table, and a summary brought up to date by the tries since equals
// one read anew.
TEST_F(HistoryReaderTest, TheServicesRecentRowsFindTheCheckAndAdvanceItsDay) {
    const std::int64_t oldTcp = m_file.AddCheck("web1", "TCP", "22");
    m_file.AddSample(oldTcp, kNow - kHourSeconds * 30, 0, 9);  // long before, in Samples
    HistoryWriter writer;
    auto db = Database::Open(m_file.Path());
    const auto cycle = [&](std::int64_t start, int result) {
        HistoryEntry tcp{{"web1", "TCP", "443"}, {}, {}};
        tcp.Sample.Result = result;
        if (result == 0) tcp.Sample.TotalMs = 20 + start / kPause % 9;
        HistoryEntry ping{{"web1", "Ping", ""}, {}, {}};
        ping.Sample.TotalMs = 1;
        writer.WriteCycle(db, {tcp, ping}, {start, start + 2, 2, kPause});
    };
    for (std::int64_t t = kNow - 26 * kHourSeconds; t <= kNow; t += kPause) cycle(t, t % (7 * kPause) == 0 ? 1 : 0);
    // The housekeeping's move of all but the last hour, as the service does it.
    db.Execute("INSERT INTO Samples SELECT CheckId, Time, Result, TotalMs, ResolveMs, ConnectMs, TlsMs, FirstByteMs "
               "FROM RecentSamples WHERE Time < " + std::to_string(kNow - kHourSeconds) + ";");
    db.Execute("DELETE FROM RecentSamples WHERE Time < " + std::to_string(kNow - kHourSeconds) + ";");
    const HistoryReader reader = Reader();

    const auto tcp = reader.FindCheck("web1", "TCP");
    ASSERT_TRUE(tcp.has_value());
    EXPECT_EQ(tcp->Port, "443");  // sampled last, in RecentSamples
    EXPECT_EQ(reader.FindCheck("web1", "TCP", "22")->Id, oldTcp);
    EXPECT_EQ(reader.FindCheck("web1", "Ping")->Port, "");

    CheckSummary summary = reader.Summaries({tcp->Id}, kNow).front();
    for (std::int64_t t = kNow + kPause; t <= kNow + 3 * kHourSeconds; t += kPause) {
        cycle(t, t % (7 * kPause) == 0 ? 1 : 0);
        reader.Advance({{tcp->Id, &summary}}, t);
        const CheckSummary fresh = reader.Summaries({tcp->Id}, t).front();
        ASSERT_TRUE(summary.Last.has_value());
        EXPECT_EQ(summary.Last->Time, t);
        EXPECT_EQ(summary.Last->Result, fresh.Last->Result);
        EXPECT_EQ(summary.Points, fresh.Points) << t;
        EXPECT_EQ(summary.Failures, fresh.Failures) << t;
        EXPECT_EQ(summary.From, t - kDaySeconds);
    }
    EXPECT_FALSE(summary.Failures.empty());
}

TEST(HistoryReader, AMissingFileIsAStoreError) {
    ScratchFolder folder;
    EXPECT_THROW(HistoryReader((folder.Path() / "history.db").string()).ChecksOfHost("web1"), StoreError);
}

}  // namespace
