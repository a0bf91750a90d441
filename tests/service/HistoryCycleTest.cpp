#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>

#include "service/AlertClock.h"
#include "service/TJobModule.h"
#include "store/Database.h"
#include "store/HistoryTables.h"
#include "store/Installer.h"
#include "tests/service/CycleFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/TestInstallation.h"

namespace {

// The cycle's time, set by the test; pauses return at once.
class SetClock final : public AlertClock {
public:
    explicit SetClock(std::int64_t seconds) : m_seconds(seconds) {}
    std::chrono::system_clock::time_point Now() const override {
        return std::chrono::system_clock::time_point(std::chrono::seconds(m_seconds.load()));
    }
    void Sleep(std::chrono::milliseconds) override {}
    void Set(std::int64_t seconds) { m_seconds = seconds; }

private:
    std::atomic<std::int64_t> m_seconds;
};

constexpr std::int64_t kMonday = 1796428800;  // 00:00 UTC

// Every sample, moved where it is kept or still with the latest.
#define ALL_SAMPLES "AllSamples"

// Per check: time, result, and whether the sample has evidence.
std::string SamplesOf(const TestInstallation& install) {
    return install.QueryText(kHistoryDatabaseFile,
                             "SELECT c.Host, s.Time, s.Result, e.Text IS NOT NULL FROM " ALL_SAMPLES " s JOIN Checks c "
                             "ON c.Id=s.CheckId LEFT JOIN Evidence e ON e.CheckId=s.CheckId AND e.Time=s.Time "
                             "ORDER BY s.Time, c.Host;");
}

// Loopback ports the cycle's TCP checks reach: one answers, one refuses.
struct TwoChecks {
    explicit TwoChecks(TestInstallation& install) {
        install.AddJob("answers", "127.0.0.1", "TCP", open.Port());
        install.AddJob("refuses", "127.0.0.1", "TCP", closed.Port());
    }
    LoopbackListener open{LoopbackListener::Kind::AcceptAndClose};
    LoopbackListener closed{LoopbackListener::Kind::Refusing};
};

TEST(HistoryCycle, EveryJobRunLeavesOneSampleAndTheCycleItsHeartbeatRow) {
    for (const int alertMode : {0, 1}) {
        SCOPED_TRACE("AlertMode " + std::to_string(alertMode));
        TestInstallation install;
        TwoChecks checks(install);
        install.AddJob("not-a-check", "127.0.0.1", "NoProbe", 1);  // runs nothing, leaves no sample
        Cycle c(install);
        SetClock clock(kMonday + 600);
        c.module.Clock = &clock;
        c.options.AlertMode = alertMode;
        c.options.ScanTimeOut = 5;
        c.module.MainCheck();
        clock.Set(kMonday + 900);
        c.module.MainCheck();

        EXPECT_EQ(c.module.LastCycle().HistorySamples, 2u);
        EXPECT_FALSE(c.module.LastCycle().HistoryFailed);
        EXPECT_EQ(SamplesOf(install), "answers|1796429400|0|0\nrefuses|1796429400|1|1\n"
                                      "answers|1796429700|0|0\nrefuses|1796429700|1|1");
        // The failure's evidence: what the try saw, or at least the failure in words.
        EXPECT_NE(install.QueryText(kHistoryDatabaseFile, "SELECT Text FROM Evidence LIMIT 1;"), "");
        EXPECT_EQ(install.QueryText(kHistoryDatabaseFile, "SELECT Start, End >= Start, Jobs, PauseSeconds FROM Cycles;"),
                  "1796429400|1|3|300\n1796429700|1|3|300");
        // The failures were recorded as ever.
        EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Errors WHERE Host='refuses';"), "2");
    }
}

// The cycle's own housekeeping step rolls up the closed hours, and the
// pruning follows the options.
TEST(HistoryCycle, ACycleRollsUpTheClosedHourAndPrunesByTheOptions) {
    TestInstallation install;
    TwoChecks checks(install);
    Cycle c(install);
    SetClock clock(kMonday + 10);
    c.module.Clock = &clock;
    c.options.HistoryRawDays = 1;
    for (const std::int64_t t : {kMonday + 10, kMonday + 1810, kMonday + 3610, kMonday + 86400 + 3605}) {
        clock.Set(t);
        c.module.MainCheck();
        int steps = 0;
        while (c.module.HousekeepHistory(TJobThread::kHousekeepingStep)) ASSERT_LT(++steps, 100);
    }
    EXPECT_EQ(install.QueryText(kHistoryDatabaseFile,
                                "SELECT c.Host, h.Start, h.Count, h.Failures FROM Hourly h JOIN Checks c "
                                "ON c.Id=h.CheckId ORDER BY h.Start, c.Host;"),
              "answers|1796428800|2|0\nrefuses|1796428800|2|2\nanswers|1796432400|1|0\nrefuses|1796432400|1|1");
    EXPECT_EQ(install.QueryText(kHistoryDatabaseFile, "SELECT COUNT(*), SUM(Count) FROM Daily;"), "2|6");
    // A day of raw samples: the first two cycles' are gone, counted in the rollups.
    EXPECT_EQ(install.QueryText(kHistoryDatabaseFile, "SELECT DISTINCT Time FROM " ALL_SAMPLES " ORDER BY Time;"),
              "1796432410\n1796518805");
}

// The history is a help: a history database that is busy, broken or gone
// costs no failure row and no state, and the next cycle writes again.
TEST(HistoryCycle, ABusyBrokenOrMissingHistoryDatabaseCostsNoFailureRow) {
    enum class Fault { Busy, Garbage, Missing };
    for (const Fault fault : {Fault::Busy, Fault::Garbage, Fault::Missing}) {
        SCOPED_TRACE(static_cast<int>(fault));
        TestInstallation install;
        TwoChecks checks(install);
        Cycle c(install);
        const auto file = install.Folder() / kHistoryDatabaseFile;
        std::promise<void> locked, release;
        std::future<void> holder;
        if (fault == Fault::Busy) {
            holder = std::async(std::launch::async, [&] {
                auto db = Database::Open(file.string());
                db.Execute("BEGIN EXCLUSIVE;");
                locked.set_value();
                release.get_future().wait();
                db.Execute("COMMIT;");
            });
            locked.get_future().wait();
        } else {
            std::filesystem::rename(file, install.Folder() / "history.saved");
            if (fault == Fault::Garbage) std::ofstream(file) << std::string(4096, 'x');
        }
        c.module.MainCheck();
        EXPECT_TRUE(c.module.LastCycle().HistoryFailed);
        EXPECT_EQ(c.module.LastCycle().FailuresRecorded, 1u);
        EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Host FROM Errors;"), "refuses");
        EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Host, State FROM CheckState ORDER BY Host;"),
                  "answers|up\nrefuses|down");
        if (fault == Fault::Missing) {
            EXPECT_FALSE(std::filesystem::exists(file));  // never created by the service
        }

        if (fault == Fault::Busy) {
            release.set_value();
            holder.get();
        } else {
            std::filesystem::remove(file);
            std::filesystem::rename(install.Folder() / "history.saved", file);
        }
        c.module.MainCheck();
        EXPECT_FALSE(c.module.LastCycle().HistoryFailed);
        EXPECT_EQ(c.module.LastCycle().HistorySamples, 2u);
        EXPECT_EQ(install.QueryText(kHistoryDatabaseFile, "SELECT COUNT(*) FROM Cycles;"), "1");
    }
}

TEST(HistoryCycle, NoHistoryWithoutTheKeyValueOrWithZeroRawDays) {
    for (const bool zeroDays : {false, true}) {
        SCOPED_TRACE(zeroDays ? "HistoryRawDays 0" : "no HDatabasePath");
        TestInstallation install;
        TwoChecks checks(install);
        Cycle c(install);
        if (zeroDays)
            c.options.HistoryRawDays = 0;
        else
            c.module.HDatabasePath.clear();
        c.module.MainCheck();
        EXPECT_EQ(c.module.LastCycle().FailuresRecorded, 1u);
        EXPECT_EQ(c.module.LastCycle().HistorySamples, 0u);
        EXPECT_FALSE(c.module.LastCycle().HistoryFailed);
        EXPECT_EQ(install.QueryText(kHistoryDatabaseFile,
                                    "SELECT (SELECT COUNT(*) FROM " ALL_SAMPLES ") + (SELECT COUNT(*) FROM Cycles);"),
                  "0");
    }
}

// The service program itself, one cycle, as installed: the key names the
// history database and its samples are there afterwards.
TEST(HistoryCycle, TheServiceProgramWritesTheHistoryOfItsCycle) {
    TestInstallation install;
    TwoChecks checks(install);
    install.Sql(kOptionsDatabaseFile, "UPDATE Options SET ScanTimeOut=3;");
    const auto r = RunProgram({ORVANESVC, "--once"});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(install.QueryText(kHistoryDatabaseFile,
                                "SELECT c.Host, s.Result FROM " ALL_SAMPLES " s JOIN Checks c ON c.Id=s.CheckId ORDER BY c.Host;"),
              "answers|0\nrefuses|1");
    EXPECT_EQ(install.QueryText(kHistoryDatabaseFile, "SELECT Jobs, PauseSeconds FROM Cycles;"), "2|180");
}

}  // namespace
