/*
 * Tests single check cycles of TJobModule through the Cycle fixture, which points the module at a
 * test installation's databases, job list and options. MainCheck reloads the enabled jobs on its
 * first call and whenever UpdateKey in the update database has been set to 0, sets the flag back
 * to 1, runs the jobs and writes the queued failure rows to the errors database. LastCycle reports
 * what the last call did. CheckErrors writes only the queue; rows it cannot write stay queued, in
 * order, for a later cycle. The scheduler tests check TJobThread's pause length and that Terminate
 * cuts the pause short.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "service/TJobModule.h"
#include "service/TJobModuleThread.h"
#include "service/TJobThread.h"
#include "store/Database.h"
#include "store/Installer.h"
#include "tests/service/CycleFixture.h"
#include "tests/support/TestInstallation.h"

namespace {

using namespace std::chrono_literals;

TEST(CheckCycle, ReloadsOnlyEnabledJobsAndOnlyWhenTheFlagAsks) {
    TestInstallation install;
    install.AddJob("on1", "127.0.0.1", "Mysql", 1);   // no such check type: runs nothing
    // The trailing 0 adds this job disabled, so the reload skips it.
    install.AddJob("off", "127.0.0.1", "TCP", 1, 0);
    install.AddJob("on2", "127.0.0.1", "ORACLE", 1);
    Cycle c(install);

    c.module.MainCheck();
    EXPECT_TRUE(c.module.LastCycle().Reloaded);
    ASSERT_EQ(c.jobs.size(), 2u);
    // A job string starts with "1##", the host and "#", as in "1##on1#"; only those seven
    // characters are compared.
    EXPECT_EQ(c.jobs[0].substr(0, 7), "1##on1#");
    EXPECT_EQ(c.jobs[1].substr(0, 7), "1##on2#");
    // Both enabled jobs count as run, even the one whose check type runs nothing.
    EXPECT_EQ(c.module.LastCycle().JobsRun, 2u);
    EXPECT_EQ(install.QueryText(kUpdateDatabaseFile, "SELECT UpdateKey FROM 'Update';"), "1");
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Errors;"), "0");

    // A change without the flag is not seen; the flag brings it in.
    install.Sql(kJobsDatabaseFile, "UPDATE Jobs SET ActiveCheck=1 WHERE Host='off';");
    c.module.MainCheck();
    EXPECT_FALSE(c.module.LastCycle().Reloaded);
    EXPECT_EQ(c.jobs.size(), 2u);
    // UpdateKey 0 asks for a reload, so this cycle takes in the job enabled above, making three.
    install.Sql(kUpdateDatabaseFile, "UPDATE  'Update' SET UpdateKey =0");
    c.module.MainCheck();
    EXPECT_TRUE(c.module.LastCycle().Reloaded);
    EXPECT_EQ(c.jobs.size(), 3u);
}

TEST(CheckCycle, NoJobsRunsNothingAndWritesNothing) {
    TestInstallation install;
    Cycle c(install);
    c.module.MainCheck();
    EXPECT_EQ(c.module.LastCycle().JobsRun, 0u);
    EXPECT_EQ(c.module.LastCycle().FailuresRecorded, 0u);
}

TEST(CheckCycle, AMissingUpdateDatabaseIsNotCreatedAndTheCurrentListIsChecked) {
    TestInstallation install;
    install.AddJob("kept", "127.0.0.1", "NoProbe", 1);
    Cycle c(install);
    c.module.MainCheck();
    ASSERT_EQ(c.jobs.size(), 1u);
    // With the update database gone, the flag cannot be read; the cycle must still check the list
    // it has and must not create the file again.
    std::filesystem::remove(install.Folder() / kUpdateDatabaseFile);
    EXPECT_NO_THROW(c.module.MainCheck());
    EXPECT_TRUE(c.module.LastCycle().FlagReadFailed);
    EXPECT_EQ(c.module.LastCycle().JobsRun, 1u);
    EXPECT_FALSE(std::filesystem::exists(install.Folder() / kUpdateDatabaseFile));
}

TEST(CheckCycle, FailuresRefusedByABusyDatabaseAreWrittenNextTimeInOrder) {
    TestInstallation install;
    Cycle c(install);
    const auto info = install.Info();
    for (const char* host : {"first", "second", "third"})
        c.module.ErrorQueue.Append(BuildFailureInsert(host, "10.0.0.1", "TCP", "22", "2026-12-12 10:00:00", "TCP Server Error."));

    // locked ensures that the lock is held before CheckErrors runs; release keeps it held until
    // CheckErrors has returned.
    std::promise<void> locked, release;
    auto holder = std::async(std::launch::async, [&] {
        auto db = Database::Open(info.EDatabasePath);
        // BEGIN IMMEDIATE takes the write lock, so the module's inserts are refused.
        db.Execute("BEGIN IMMEDIATE;");
        locked.set_value();
        release.get_future().wait();
        db.Execute("COMMIT;");
    });
    locked.get_future().wait();
    c.module.CheckErrors();
    release.set_value();
    holder.get();
    EXPECT_EQ(c.module.LastCycle().FailuresPending, 3u);
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Errors;"), "0");

    c.module.ErrorQueue.Append(BuildFailureInsert("fourth", "10.0.0.1", "TCP", "22", "2026-12-12 10:01:00", "TCP Server Error."));
    c.module.MainCheck();
    // 4 is the three rows kept from the busy attempt plus the new one, written in queue order with
    // Checked 0.
    EXPECT_EQ(c.module.LastCycle().FailuresRecorded, 4u);
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Host, Checked FROM Errors ORDER BY rowid;"),
              "first|0\nsecond|0\nthird|0\nfourth|0");
}

TEST(FailureRow, ValuesWithQuotesAreStoredAsGiven) {
    TestInstallation install;
    install.Sql(kErrorsDatabaseFile,
                BuildFailureInsert("o'host", "1.2.3.4", "Folder Size", "/srv/it's", "2026-12-12 00:00:00", "Folder Size Error."));
    // The quotes in the host and the path come back unchanged; the stored column order puts the
    // message before the time.
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT * FROM Errors;"),
              "o'host|1.2.3.4|Folder Size|/srv/it's|Folder Size Error.|2026-12-12 00:00:00|0");
}

TEST(Scheduler, PauseIsScanTimeOutMinutesAndNegativeValuesTakeTheDefault) {
    // PauseFor takes minutes: 3 gives 180000 ms, 0 gives no pause, and -5 falls back to one
    // minute.
    EXPECT_EQ(TJobThread::PauseFor(0), 0ms);
    EXPECT_EQ(TJobThread::PauseFor(3), 180000ms);
    EXPECT_EQ(TJobThread::PauseFor(-5), 60000ms);
}

TEST(Scheduler, TerminateWakesItFromItsPause) {
    TestInstallation install;
    Cycle c(install);
    c.options.ScanTimeOut = 10;
    // No stream for lines, unlike the scheduler tests that collect them.
    TJobThread thread(false, nullptr);
    c.Wire(thread);
    thread.Start();
    // UpdateKey turning 1 shows that the first cycle has run its reload; until then, reads can
    // fail while the cycle holds the database.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 200; ++i) {
            try {
                if (install.QueryText(kUpdateDatabaseFile, "SELECT UpdateKey FROM 'Update';") == "1") return true;
            } catch (const StoreError&) {
                // The cycle holds the update database for a moment: look again.
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }());
    const auto start = std::chrono::steady_clock::now();
    thread.Terminate();
    thread.WaitFor();
    // ScanTimeOut 10 means a 10-minute pause, so ending within 2 s shows that Terminate wakes the
    // thread.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
