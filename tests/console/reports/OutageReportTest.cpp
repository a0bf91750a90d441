// The reports' outage figures on a real errors database and a real history
// database: a host's outages in a range, and each check's availability with
// the time the service was not checking counted apart.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "console/reports/OutageReport.h"
#include "store/Database.h"
#include "store/HistoryStore.h"
#include "store/HistoryTables.h"
#include "store/Installer.h"
#include "tests/support/TestInstallation.h"

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t B = 20833 * kDay;  // a midnight (UTC): the range is [B, B + 2 days)
constexpr std::int64_t kPause = 280;      // the service's pause, as its cycles record it
constexpr std::int64_t kCycleEvery = 300;

class OutageReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh installation keeps no history database; the service makes one.
        m_history = (m_install.Folder() / kHistoryDatabaseFile).string();
    }
    void Outage(const std::string& host, const std::string& type, const std::string& port, std::int64_t started,
                const std::string& ended, int failed = 3) {
        m_install.Sql(kErrorsDatabaseFile,
                      "INSERT INTO Outages (Host, IPAddress, ScanType, Port, Started, Confirmed, Ended, FailedChecks, "
                      "FirstMessage, LastMessage) VALUES ('" + host + "','10.0.0.1','" + type + "','" + port + "'," +
                          std::to_string(started) + "," + std::to_string(started) + "," + ended + "," +
                          std::to_string(failed) + ",'first','last of " + type + "');");
    }
    void State(const std::string& host, const std::string& type, const std::string& port, const std::string& state) {
        m_install.Sql(kErrorsDatabaseFile, "INSERT INTO CheckState (Host, ScanType, Port, State) VALUES ('" + host +
                                               "','" + type + "','" + port + "','" + state + "');");
    }
    // Cycles every 5 minutes over [first, last), none starting in the gaps.
    void Cycles(std::int64_t first, std::int64_t last, const std::vector<TimeSpan>& gaps) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(m_history.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        std::string sql = std::string(kHistoryCyclesTable) + "BEGIN;";
        for (std::int64_t start = first; start < last; start += kCycleEvery) {
            bool skipped = false;
            for (const TimeSpan& gap : gaps) skipped = skipped || (start > gap.Start && start < gap.End);
            if (!skipped)
                sql += "INSERT INTO Cycles VALUES (" + std::to_string(start) + "," + std::to_string(start + 20) +
                       ",4," + std::to_string(kPause) + ");";
        }
        sql += "COMMIT;";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // The fixture of the whole test: outages of web1 (and others), its checks'
    // states, and cycles with three spans without a cycle: one across the
    // range's start, one in its middle, and one from the last cycle to now.
    void Fixture() {
        Outage("web1", "HTTP", "80", B - 3 * kDay, std::to_string(B - 2 * kDay));    // before the range
        Outage("web1", "HTTP", "80", B - 2 * kHour, std::to_string(B + kHour));      // across its start
        Outage("web1", "HTTP", "80", B + 10 * kHour, std::to_string(B + 10 * kHour + 1800));  // while not checking
        Outage("web1", "HTTP", "80", B + 20 * kHour, std::to_string(B + 20 * kHour + 600));
        Outage("web1", "FTP", "21", B + 40 * kHour, "NULL");                         // ongoing
        Outage("web1", "HTTP", "80", B + 3 * kDay, std::to_string(B + 3 * kDay + 60));  // after the range
        Outage("web2", "TCP", "443", B + 5 * kHour, std::to_string(B + 6 * kHour));  // another host
        State("web1", "HTTP", "80", "up");
        State("web1", "FTP", "21", "down");
        State("web1", "SSH", "22", "up");
        State("web2", "TCP", "443", "up");
        Cycles(B - 3 * kHour, B + 47 * kHour, {{B - kHour, B + 1800}, {B + 35100, B + 12 * kHour}});
    }

    TestInstallation m_install;
    std::string m_history;
};

TEST_F(OutageReportTest, OutagesOfTheHostThatOverlapTheRangeByStart) {
    Fixture();
    const OutageReport report(m_install.Info().EDatabasePath, m_history);
    ASSERT_TRUE(report.HasOutageTables());
    const auto outages = report.Outages("web1", B, B + 2 * kDay);
    std::vector<std::string> listed;
    for (const HostOutage& o : outages)
        listed.push_back(o.ScanType + " " + o.Port + " " + std::to_string(o.Started - B) + " " +
                         (o.Ended ? std::to_string(*o.Ended - B) : "ongoing") + " " + std::to_string(o.FailedChecks) +
                         " " + o.LastMessage);
    EXPECT_EQ(listed, (std::vector<std::string>{"HTTP 80 -7200 3600 3 last of HTTP", "HTTP 80 36000 37800 3 last of HTTP",
                                                "HTTP 80 72000 72600 3 last of HTTP", "FTP 21 144000 ongoing 3 last of FTP"}));
}

TEST_F(OutageReportTest, AvailabilityCountsTheTimeWithoutCyclesApart) {
    Fixture();
    const OutageReport report(m_install.Info().EDatabasePath, m_history);
    ASSERT_TRUE(report.HasCycleHistory());
    const std::int64_t now = B + 2 * kDay + 5 * kHour;

    // The spans without a cycle, worked out from the cycles written above: the
    // last one before the range ends at B-3600+20, the next starts at B+1800;
    // one ends at B+35100+20, the next starts at B+12h; the last one of all
    // starts at B+47h-300 and ends 20 s later, and nothing follows until now.
    const std::int64_t lastEnd = B + 47 * kHour - kCycleEvery + 20;
    const std::vector<TimeSpan> expectedGaps = {{B, B + 1800}, {B + 35120, B + 12 * kHour}, {lastEnd, B + 2 * kDay}};
    const auto gaps = report.NotChecking(B, B + 2 * kDay, now);
    ASSERT_EQ(gaps.size(), expectedGaps.size());
    for (size_t i = 0; i < gaps.size(); ++i) {
        EXPECT_EQ(gaps[i].Start - B, expectedGaps[i].Start - B) << i;
        EXPECT_EQ(gaps[i].End - B, expectedGaps[i].End - B) << i;
    }
    const std::int64_t notChecking = 1800 + (12 * kHour - 35120) + (B + 2 * kDay - lastEnd);

    // Down: each outage's part in the range, less the part without cycles.
    const std::int64_t httpDown = (kHour - 1800) + 0 + 600;
    const std::int64_t ftpDown = (2 * kDay - 40 * kHour) - (B + 2 * kDay - lastEnd);
    const auto checks = report.Availability("web1", B, B + 2 * kDay, now);
    ASSERT_EQ(checks.size(), 3u);
    struct Expected {
        const char* type;
        const char* port;
        std::int64_t down;
    };
    const Expected expected[] = {{"FTP", "21", ftpDown}, {"HTTP", "80", httpDown}, {"SSH", "22", 0}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].type);
        EXPECT_EQ(checks[i].ScanType, expected[i].type);
        EXPECT_EQ(checks[i].Port, expected[i].port);
        EXPECT_EQ(checks[i].RangeSeconds, 2 * kDay);
        EXPECT_EQ(checks[i].NotCheckingSeconds, notChecking);
        EXPECT_EQ(checks[i].DownSeconds, expected[i].down);
        const double checked = double(2 * kDay - notChecking);
        ASSERT_TRUE(checks[i].UpPercent().has_value());
        EXPECT_DOUBLE_EQ(*checks[i].UpPercent(), 100.0 * (checked - double(expected[i].down)) / checked);
    }

    // A range that is still running ends now: nothing after now counts.
    const std::int64_t midday = B + 12 * kHour;
    const auto today = report.Availability("web1", B, B + kDay, midday);
    ASSERT_EQ(today.size(), 3u);
    EXPECT_EQ(today[1].RangeSeconds, 12 * kHour);
    EXPECT_EQ(today[1].NotCheckingSeconds, 1800 + (12 * kHour - 35120));
    EXPECT_EQ(today[1].DownSeconds, kHour - 1800);
}

TEST_F(OutageReportTest, ARangeWithCyclesThroughoutHasNoTimeNotChecking) {
    Fixture();
    const OutageReport report(m_install.Info().EDatabasePath, m_history);
    // Cycles before, within and after [B+20h, B+21h): the last one in the range
    // is followed by the next one after it, not by "now".
    EXPECT_TRUE(report.NotChecking(B + 20 * kHour, B + 21 * kHour, B + 3 * kDay).empty());
    const auto checks = report.Availability("web1", B + 20 * kHour, B + 21 * kHour, B + 3 * kDay);
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[1].NotCheckingSeconds, 0);
    EXPECT_EQ(checks[1].DownSeconds, 600);
}

// The history window and the reports read the heartbeat alike: before the
// history's first cycle the service was not checking.
TEST_F(OutageReportTest, TheTimeBeforeTheFirstCycleIsNotChecking) {
    Outage("web1", "HTTP", "80", B + kHour, std::to_string(B + 2 * kHour));  // before the first cycle
    Outage("web1", "HTTP", "80", B + 8 * kHour, std::to_string(B + 9 * kHour));
    State("web1", "HTTP", "80", "up");
    const OutageReport report(m_install.Info().EDatabasePath, m_history);
    const std::int64_t end = B + kDay;

    // No cycle yet: none of the range was checked.
    Cycles(B, B, {});
    auto gaps = report.NotChecking(B, end, end);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].Start, B);
    EXPECT_EQ(gaps[0].End, end);
    EXPECT_FALSE(report.Availability("web1", B, end, end)[0].UpPercent().has_value());

    // The history begins six hours into the range.
    Cycles(B + 6 * kHour, end, {});
    gaps = report.NotChecking(B, end, end);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].Start, B);
    EXPECT_EQ(gaps[0].End, B + 6 * kHour);
    auto db = Database::Open(m_history);
    const auto spans = NotMonitoredSpans(CyclesIn(db, B, end), B, end, end);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].From, gaps[0].Start);
    EXPECT_EQ(spans[0].To, gaps[0].End);
    const auto checks = report.Availability("web1", B, end, end);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].NotCheckingSeconds, 6 * kHour);
    EXPECT_EQ(checks[0].DownSeconds, kHour);  // the outage before the first cycle is not counted down
}

TEST_F(OutageReportTest, WithoutAHistoryDatabaseEveryMomentCountsAsChecked) {
    Fixture();
    const OutageReport report(m_install.Info().EDatabasePath, m_install.Root().string() + "/no-history.db");
    EXPECT_FALSE(report.HasCycleHistory());
    EXPECT_TRUE(report.NotChecking(B, B + 2 * kDay, B + 3 * kDay).empty());
    const auto checks = report.Availability("web1", B, B + 2 * kDay, B + 3 * kDay);
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[0].DownSeconds, 8 * kHour);          // FTP, ongoing to the range's end
    EXPECT_EQ(checks[1].DownSeconds, kHour + 1800 + 600);  // HTTP
    EXPECT_EQ(checks[1].NotCheckingSeconds, 0);
    EXPECT_DOUBLE_EQ(*checks[2].UpPercent(), 100.0);
}

TEST_F(OutageReportTest, AStoreWithoutTheOutageTablesSaysSo) {
    m_install.Sql(kErrorsDatabaseFile, "DROP TABLE Outages;");
    const OutageReport report(m_install.Info().EDatabasePath, m_history);
    EXPECT_FALSE(report.HasOutageTables());
}

TEST(DurationTextTest, ShowsTheTwoLargestUnits) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {-5, "0 s"},           {0, "0 s"},
        {45, "45 s"},          {60, "1 min"},
        {12 * 60 + 5, "12 min"}, {3 * 3600 + 5 * 60, "3 h 05 min"},
        {2 * 86400 + 3 * 3600 + 59, "2 d 3 h"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(OutageDurationText(seconds), text) << seconds;
}

}  // namespace
