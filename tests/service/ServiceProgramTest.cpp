/*
 * Runs the service program as a child process against a temporary installation, then checks its
 * exit code, its output lines and the databases and registry folder it leaves behind. Some tests
 * run a single "--once" cycle through RunProgram. Others start a "--foreground" service with
 * ChildProcess, wait for text in its output with WaitUntil, change the installation from outside,
 * then end it with SIGTERM and expect exit code 0. The UpdateKey flag in the update database
 * carries a change from console to service: 0 asks for a job reload, and 1 is read back after the
 * reload.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "store/Installer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/TestInstallation.h"

namespace {

using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The "down" job in the last test targets this port, so each of its cycles adds failure rows that
// show checks still run.
int ClosedPort() { return ClosedLoopbackPort(); }

// Every file and folder below `root` with the file's bytes, by relative path;
// empty when `root` does not exist.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> tree;
    // A missing root gives an empty map, so a key folder that was removed and is still absent
    // compares equal before and after.
    if (!std::filesystem::exists(root)) return tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        // Folders are stored with a trailing "/" and no bytes, so an empty folder that is created
        // or removed still changes the map.
        if (entry.is_directory()) {
            tree[name + "/"] = "";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            // The whole file is read in binary, so a change to any byte of a database makes the
            // snapshots differ.
            tree[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return tree;
}

TEST(ServiceProgram, OnceLoadsTheEnabledJobsRunsOneCycleAndTakesTheChange) {
    TestInstallation install;
    // The last argument enables or disables the job, so only "on" is loaded and the output counts
    // 1 job.
    install.AddJob("on", "127.0.0.1", "NoProbe", 1, 1);
    install.AddJob("off", "127.0.0.1", "NoProbe", 1, 0);
    const auto r = RunProgram({ORVANESVC, "--once"});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_TRUE(Contains(r.Output, "cycle: 1 jobs run (jobs reloaded), 0 failures recorded")) << r.Output;
    // After its reload the service has set the flag back to 1.
    EXPECT_EQ(install.QueryText(kUpdateDatabaseFile, "SELECT UpdateKey FROM 'Update';"), "1");
}

TEST(ServiceProgram, StartFailsClearlyWhenTheKeyOrADatabaseIsMissing) {
    struct Case { const char* name; const char* removeDatabase; bool removeKey; const char* expected; };
    const Case cases[] = {
        {"key missing", nullptr, true, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrane\\Orvane\\"},
        {"options database missing", kOptionsDatabaseFile, false, kOptionsDatabaseFile},
        {"update database missing", kUpdateDatabaseFile, false, kUpdateDatabaseFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestInstallation install;
        // Removing the registry folder stands for the missing key, which is why that case expects
        // the key path in the output.
        if (c.removeKey) std::filesystem::remove_all(install.Registry());
        if (c.removeDatabase != nullptr) std::filesystem::remove(install.Folder() / c.removeDatabase);
        const auto folderBefore = Snapshot(install.Folder());
        const auto keyBefore = Snapshot(install.Registry());
        // This checks the premise: the key snapshot is empty only when the key was removed, so the
        // equality checks below are meaningful.
        ASSERT_EQ(keyBefore.empty(), c.removeKey);
        const auto r = RunProgram({ORVANESVC, "--once"});
        EXPECT_NE(r.ExitCode, 0);
        EXPECT_TRUE(Contains(r.Output, "failed to start")) << r.Output;
        EXPECT_TRUE(Contains(r.Output, c.expected)) << r.Output;
        // A failed start creates, changes and removes nothing: no database, no key.
        EXPECT_EQ(Snapshot(install.Folder()), folderBefore);
        EXPECT_EQ(Snapshot(install.Registry()), keyBefore);
    }
}

TEST(ServiceProgram, TakesTheConsolesChangeFromAnotherProcess) {
    TestInstallation install;
    install.Sql(kOptionsDatabaseFile, "UPDATE 'Options' SET ScanTimeOut=0;");  // cycles back to back
    ChildProcess service({ORVANESVC, "--foreground"}, install.Root() / "service.out");
    // Waiting for the first cycle makes sure the jobs and flag written below reach a service that
    // is already running.
    ASSERT_TRUE(WaitUntil([&] { return Contains(service.Output(), "cycle: 0 jobs run"); }, 10s)) << service.Output();

    // What the console does: write the jobs, then clear the flag.
    install.AddJob("new1", "127.0.0.1", "NoProbe", 1);
    install.AddJob("new2", "127.0.0.1", "NoProbe", 1);
    install.Sql(kUpdateDatabaseFile, "UPDATE  'Update' SET UpdateKey =0");
    EXPECT_TRUE(WaitUntil([&] { return Contains(service.Output(), "cycle: 2 jobs run (jobs reloaded)"); }, 10s))
        << service.Output();
    // The service sets the flag back to 1 once it has reloaded the jobs.
    EXPECT_EQ(install.QueryText(kUpdateDatabaseFile, "SELECT UpdateKey FROM 'Update';"), "1");
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitFor(10s), std::optional<int>(0));
}

TEST(ServiceProgram, StopsAtOnceDuringItsPause) {
    TestInstallation install;
    install.Sql(kOptionsDatabaseFile, "UPDATE 'Options' SET ScanTimeOut=5;");
    ChildProcess service({ORVANESVC, "--foreground"}, install.Root() / "service.out");
    ASSERT_TRUE(WaitUntil([&] { return Contains(service.Output(), "cycle:"); }, 10s)) << service.Output();
    // The pause is 5 s, so an exit within 3 s of the signal shows that the pause was cut short
    // rather than allowed to finish.
    const auto start = std::chrono::steady_clock::now();
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitFor(5s), std::optional<int>(0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(ServiceProgram, UnknownArgumentsAreRefusedWithUsage) {
    const auto r = RunProgram({ORVANESVC, "--bogus"});
    // Exit code 2 is expected for an unknown argument, apart from any failed start.
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_TRUE(Contains(r.Output, "usage:")) << r.Output;
}


TEST(ServiceProgram, SigtermDuringACycleStillWritesItsRowsAndExitsZero) {
    TestInstallation install;
    install.Sql(kOptionsDatabaseFile, "UPDATE 'Options' SET ScanTimeOut=5;");
    // An SMTP check of a server that never greets takes about two seconds and fails.
    LoopbackListener silent(LoopbackListener::Kind::Listening);  // accepts into its backlog, never a word
    install.AddJob("mute", "127.0.0.1", "SMTP", silent.Port());
    ChildProcess service({ORVANESVC, "--foreground"}, install.Root() / "service.out");
    // A connection waiting in the backlog shows that the SMTP worker has already connected, so the
    // signal arrives mid-cycle.
    ASSERT_TRUE(WaitUntil([&] { return silent.HasPendingConnection(); }, 20s)) << service.Output();
    // The cycle is under way: its worker waits on the silent server.
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitFor(30s), std::optional<int>(0)) << service.Output();
    // The failure row is still written after SIGTERM, with Checked 0.
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Host, ScanType, ErrorText, Checked FROM Errors;"),
              "mute|SMTP|SMTP Server Error.|0");
}

TEST(ServiceProgram, WithoutItsUpdateDatabaseTheServiceGoesOnCheckingAndTakesTheFlagAgainLater) {
    TestInstallation install;
    install.Sql(kOptionsDatabaseFile, "UPDATE 'Options' SET ScanTimeOut=0;");  // cycles back to back
    install.AddJob("down", "127.0.0.1", "TCP", ClosedPort());
    ChildProcess service({ORVANESVC, "--foreground"}, install.Root() / "service.out");
    ASSERT_TRUE(WaitUntil([&] { return Contains(service.Output(), "cycle: 1 jobs run"); }, 10s)) << service.Output();

    // Without its update database the flag cannot be read: the cycles go on
    // with the current jobs and say so.
    const auto update = install.Folder() / kUpdateDatabaseFile;
    const auto aside = install.Root() / "update.db.aside";
    std::filesystem::rename(update, aside);
    // The count is taken after the database was moved aside, so a higher count later shows that
    // cycles kept checking without it.
    const auto rowsBefore = std::stoi(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Errors;"));
    ASSERT_TRUE(WaitUntil([&] { return Contains(service.Output(), "change flag not read"); }, 20s)) << service.Output();
    EXPECT_FALSE(Contains(service.Output(), "cycle failed")) << service.Output();
    // WaitFor(0ms) only polls; having no exit code means the service is still running.
    EXPECT_FALSE(service.WaitFor(0ms).has_value()) << "the service ended:\n" << service.Output();
    EXPECT_GT(std::stoi(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Errors;")), rowsBefore);
    // The service must not create the update database it could not find.
    EXPECT_FALSE(std::filesystem::exists(update)) << "the service created an update database";

    // Back again, the console's change is taken.
    std::filesystem::rename(aside, update);
    install.AddJob("new", "127.0.0.1", "NoProbe", 1);
    install.Sql(kUpdateDatabaseFile, "UPDATE  'Update' SET UpdateKey =0");
    EXPECT_TRUE(WaitUntil([&] { return Contains(service.Output(), "cycle: 2 jobs run (jobs reloaded)"); }, 20s))
        << service.Output();
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitFor(10s), std::optional<int>(0));
}

}  // namespace
