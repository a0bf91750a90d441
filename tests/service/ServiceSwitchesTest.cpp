// The administrator's switches of orvanesvc where no systemctl is at hand:
// -install, -start, -status, -stop, -uninstall through the built-in manager,
// with the exit codes an init script would give.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "platform/Process.h"
#include "platform/ServiceStateFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestInstallation.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ServiceSwitches, InstallStartStatusStopUninstallThroughTheBuiltinManager) {
    TestInstallation install;
    const auto dir = install.Root() / "services";
    ::setenv("ORVANE_SERVICE_DIR", dir.c_str(), 1);

    const auto notInstalled = RunProgram({ORVANESVC, "-status"});
    EXPECT_EQ(notInstalled.ExitCode, 4) << notInstalled.Output;

    ASSERT_EQ(RunProgram({ORVANESVC, "-install", "-silent"}).ExitCode, 0);
    const auto stopped = RunProgram({ORVANESVC, "-status"});
    EXPECT_EQ(stopped.ExitCode, 3);
    EXPECT_TRUE(Contains(stopped.Output, "KestraneOrvane: stopped (built-in manager)")) << stopped.Output;

    const auto start = RunProgram({ORVANESVC, "-start"});
    EXPECT_EQ(start.ExitCode, 0) << start.Output;
    EXPECT_EQ(start.Output, "KestraneOrvane: running\n");
    const auto running = RunProgram({ORVANESVC, "-status"});
    EXPECT_EQ(running.ExitCode, 0);
    EXPECT_TRUE(Contains(running.Output, "KestraneOrvane: running (pid ")) << running.Output;
    // A second start finds it running and says so.
    EXPECT_EQ(RunProgram({ORVANESVC, "-start"}).ExitCode, 0);

    const auto stop = RunProgram({ORVANESVC, "-stop"});
    EXPECT_EQ(stop.ExitCode, 0) << stop.Output;
    EXPECT_EQ(stop.Output, "KestraneOrvane: stopped\n");
    EXPECT_EQ(RunProgram({ORVANESVC, "-status"}).ExitCode, 3);

    EXPECT_EQ(RunProgram({ORVANESVC, "-uninstall", "-silent"}).ExitCode, 0);
    EXPECT_EQ(RunProgram({ORVANESVC, "-status"}).ExitCode, 4);
    ::unsetenv("ORVANE_SERVICE_DIR");
}

TEST(ServiceSwitches, StartReportsAServiceThatCannotStart) {
    TestInstallation install;
    const auto dir = install.Root() / "services";
    ::setenv("ORVANE_SERVICE_DIR", dir.c_str(), 1);
    std::filesystem::remove(install.Folder() / "options.db");  // its start fails
    ASSERT_EQ(RunProgram({ORVANESVC, "-install", "-silent"}).ExitCode, 0);
    const auto start = RunProgram({ORVANESVC, "-start"});
    EXPECT_EQ(start.ExitCode, 1) << start.Output;
    EXPECT_EQ(start.Output, "KestraneOrvane: stopped\n");
    EXPECT_EQ(RunProgram({ORVANESVC, "-uninstall", "-silent"}).ExitCode, 0);
    ::unsetenv("ORVANE_SERVICE_DIR");
}

// A console user of the service's group may not signal a service that root
// started as its own account: the request it writes into the state file stops it.
TEST(ServiceSwitches, AStopRequestInTheStateFileStopsAServiceThatCannotBeSignalled) {
    using namespace std::chrono_literals;
    TestInstallation install;
    const auto dir = install.Root() / "services";
    ::setenv("ORVANE_SERVICE_DIR", dir.c_str(), 1);
    ASSERT_EQ(RunProgram({ORVANESVC, "-install", "-silent"}).ExitCode, 0);
    ASSERT_EQ(RunProgram({ORVANESVC, "-start"}).ExitCode, 0);
    const auto file = platform::StateFile(dir, "KestraneOrvane");
    const pid_t pid = platform::ReadState(file).value().Pid;
    ASSERT_TRUE(platform::ProcessAlive(pid));

    platform::UpdateState(file, [](std::optional<platform::ServiceStatus>& s) {
        s->State = platform::ServiceState::StopPending;  // what the manager writes before its refused kill
    });
    EXPECT_TRUE(WaitUntil([&] { return !platform::ProcessAlive(pid); }, 10s));
    const auto status = RunProgram({ORVANESVC, "-status"});
    EXPECT_EQ(status.ExitCode, 3) << status.Output;
    EXPECT_EQ(RunProgram({ORVANESVC, "-uninstall", "-silent"}).ExitCode, 0);
    ::unsetenv("ORVANE_SERVICE_DIR");
}

}  // namespace
