// What a cycle does when the store fails under it: a job reload that cannot
// read the jobs, failure rows that a full disk refuses, an errors database
// that is gone for good, and the limits of the scheduler's pause and lines.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "service/TJobModule.h"
#include "service/TJobModuleThread.h"
#include "service/TJobThread.h"
#include "store/Database.h"
#include "store/Installer.h"
#include "tests/service/StoreFaultVfs.h"
#include "tests/support/ChildProcess.h"
#include "tests/service/CycleFixture.h"
#include "tests/service/HoldingServers.h"
#include "tests/support/TestInstallation.h"

namespace {

using namespace std::chrono_literals;

std::string Row(const std::string& host) {
    return BuildFailureInsert(host, "10.0.0.1", "TCP", "22", "2026-12-12 10:00:00", "TCP Server Error.");
}

TEST(JobReload, AJobsDatabaseMissingForOneCycleKeepsTheListAndTheChangeIsTakenLater) {
    TestInstallation install;
    install.AddJob("first", "127.0.0.1", "NoProbe", 1);
    Cycle c(install);
    c.module.MainCheck();
    ASSERT_EQ(c.jobs.size(), 1u);

    // The console adds a job and clears the flag; then jobs.db is away for a cycle.
    install.AddJob("second", "127.0.0.1", "NoProbe", 1);
    install.Sql(kUpdateDatabaseFile, "UPDATE  'Update' SET UpdateKey =0");
    const auto jobsDb = install.Folder() / kJobsDatabaseFile;
    const auto aside = install.Root() / "jobs.db.aside";
    std::filesystem::rename(jobsDb, aside);
    try {
        c.module.MainCheck();
    } catch (const StoreError&) {
        // (how the cycle used to end)
    }
    EXPECT_TRUE(c.module.LastCycle().ReloadFailed);
    EXPECT_EQ(c.jobs.size(), 1u) << "the jobs checked while jobs.db is missing";
    EXPECT_EQ(c.module.LastCycle().JobsRun, 1u);

    // Back again, with the flag long taken: the reload happens all the same.
    std::filesystem::rename(aside, jobsDb);
    c.module.MainCheck();
    EXPECT_TRUE(c.module.LastCycle().Reloaded);
    EXPECT_EQ(c.jobs.size(), 2u);
    c.module.MainCheck();
    EXPECT_FALSE(c.module.LastCycle().Reloaded);
}

// Another program holds update.db across several cycles while it changes the
// flag: every cycle checks the current jobs, and the change is taken once the
// lock goes.
TEST(ChangeFlag, ABusyUpdateDatabaseSkipsNoCheckAndTheChangeIsTakenAfterIt) {
    TestInstallation install;
    const int closed = ClosedPort();
    install.AddJob("first", "127.0.0.1", "TCP", closed);
    install.AddJob("second", "127.0.0.1", "TCP", closed);
    Cycle c(install);
    c.module.MainCheck();
    ASSERT_EQ(c.jobs.size(), 2u);

    install.AddJob("third", "127.0.0.1", "TCP", closed);
    auto holder = Database::Open(install.Info().UDatabasePath);
    holder.Execute("BEGIN EXCLUSIVE;");
    holder.Execute("UPDATE  'Update' SET UpdateKey =0");
    constexpr int kHeldCycles = 3;
    for (int i = 0; i < kHeldCycles; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NO_THROW(c.module.MainCheck());
        EXPECT_TRUE(c.module.LastCycle().FlagReadFailed);
        EXPECT_FALSE(c.module.LastCycle().Reloaded);
        EXPECT_EQ(c.module.LastCycle().JobsRun, 2u);
        EXPECT_EQ(c.module.LastCycle().FailuresRecorded, 2u);
    }
    holder.Execute("COMMIT;");

    c.module.MainCheck();
    EXPECT_FALSE(c.module.LastCycle().FlagReadFailed);
    EXPECT_TRUE(c.module.LastCycle().Reloaded);
    EXPECT_EQ(c.module.LastCycle().JobsRun, 3u);
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Errors;"),
              std::to_string(2 + 2 * kHeldCycles + 3));
    EXPECT_EQ(install.QueryText(kUpdateDatabaseFile, "SELECT UpdateKey FROM 'Update';"), "1");
}

// The start meets an update.db that another program holds for a second: it
// waits that out instead of failing, and its first cycle loads the jobs.
TEST(ChangeFlag, AStartWaitsOutABusyUpdateDatabase) {
    TestInstallation install;
    install.AddJob("only", "127.0.0.1", "NoProbe", 1);
    auto holder = Database::Open(install.Info().UDatabasePath);
    holder.Execute("BEGIN EXCLUSIVE;");
    std::thread release([&] {
        std::this_thread::sleep_for(1s);
        holder.Execute("COMMIT;");
    });
    const auto r = RunProgram({ORVANESVC, "--once"});
    release.join();
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_NE(r.Output.find("cycle: 1 jobs run (jobs reloaded)"), std::string::npos) << r.Output;
}

TEST(FailureRows, ATransactionSqliteRolledBackItselfIsNotWrittenTwice) {
    TestInstallation install;
    Cycle c(install);
    for (const char* host : {"first", "second", "third"}) c.module.ErrorQueue.Append(Row(host));
    {
        StoreFaultVfs vfs;
        vfs.Arm(1);  // the disk is full for the first journal write of the cycle
        try {
            c.module.CheckErrors();
        } catch (const StoreError&) {
            // (how the cycle used to end)
        }
        EXPECT_EQ(vfs.FailuresLeft(), 0);
    }
    EXPECT_EQ(c.module.LastCycle().FailuresPending, 3u);
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Errors;"), "0");

    c.module.CheckErrors();
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Host FROM Errors ORDER BY rowid;"),
              "first\nsecond\nthird");
    EXPECT_TRUE(c.module.ErrorQueue.Empty());
}

TEST(FailureRows, TheQueueKeptForAMissingDatabaseIsBoundedAndDropsTheOldest) {
    TestInstallation install;
    Cycle c(install);
    c.module.MaxKeptFailures = 5;
    std::filesystem::remove(install.Folder() / kErrorsDatabaseFile);
    for (int cycle = 0; cycle < 3; ++cycle) {
        for (int i = 0; i < 3; ++i) c.module.ErrorQueue.Append(Row("c" + std::to_string(cycle) + "r" + std::to_string(i)));
        c.module.MainCheck();
        EXPECT_LE(c.module.ErrorQueue.Size(), 5u);
    }
    EXPECT_EQ(c.module.ErrorQueue.Size(), 5u);
    EXPECT_EQ(c.module.LastCycle().FailuresDropped, 3u);
    EXPECT_NE(c.module.ErrorQueue.At(0).find("'c1r1'"), std::string::npos) << c.module.ErrorQueue.At(0);
}

// A scheduler over an installation without jobs, its lines kept in `lines`.
struct Scheduler {
    Scheduler(TestInstallation& install, std::int32_t scanTimeOut) : c(install), thread(false, &lines) {
        c.options.ScanTimeOut = scanTimeOut;
        c.Wire(thread);
    }
    Cycle c;
    std::ostringstream lines;
    TJobThread thread;
};

TEST(Scheduler, AHugeScanTimeOutPausesInsteadOfRunningCyclesBackToBack) {
    EXPECT_EQ(TJobThread::PauseFor(153722868), std::chrono::minutes(TJobThread::kMaxPauseMinutes));
    EXPECT_EQ(TJobThread::PauseFor(INT32_MAX), std::chrono::minutes(TJobThread::kMaxPauseMinutes));
    TestInstallation install;
    Scheduler s(install, 153722868);
    s.thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return s.thread.CyclesRun() >= 1; }, 10s));
    // Back-to-back cycles of no jobs would run hundreds in this time.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(s.thread.CyclesRun(), 1u);
    s.thread.Terminate();
    s.thread.WaitFor();
}

TEST(Scheduler, CyclesWithoutAPauseWriteASummaryInsteadOfALineEach) {
    TestInstallation install;
    Scheduler s(install, 0);
    s.thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return s.thread.CyclesRun() >= 300; }, 60s));
    s.thread.Terminate();
    s.thread.WaitFor();
    const std::string text = s.lines.str();
    const auto lines = std::count(text.begin(), text.end(), '\n');
    // The first cycle's line, at most one summary per 10 s, and the last at the stop.
    EXPECT_LE(lines, 8) << s.thread.CyclesRun() << " cycles";
    EXPECT_EQ(text.rfind("cycle: 0 jobs run (jobs reloaded), 0 failures recorded", 0), 0u) << text;
    // Every cycle is accounted for in the lines.
    std::size_t counted = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("cycle:", 0) == 0) ++counted;
        if (const auto at = line.find(" ("); line.rfind("cycles ", 0) == 0 && at != std::string::npos)
            counted += std::stoul(line.substr(at + 2));
    }
    EXPECT_EQ(counted, s.thread.CyclesRun()) << text;
}

}  // namespace
