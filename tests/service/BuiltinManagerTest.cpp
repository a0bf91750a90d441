/*
 * Drives the real service program ORVANESVC through the built-in service manager that
 * platform::OpenServiceManager returns while ORVANE_SERVICE_DIR names a folder under a test
 * installation. The tests install the service by running the program with its install switch. They
 * then start, query, stop or kill it through the manager, and check both the reported state and
 * whether the process is really alive. TearDown stops whatever a test left running. The
 * BuiltinRegistration tests call the program alone, with a separate registrations folder, and
 * check which registration files it refuses to start from and which modes it gives them.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "platform/Process.h"
#include "platform/ServiceManager.h"
#include "store/Installer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestInstallation.h"

namespace {

using namespace std::chrono_literals;
using platform::ServiceState;

// The name the install switch registers the service under; registration files are named after it
// with ".service" added.
constexpr const char* kName = "KestraneOrvane";

// The built-in manager in a folder of the test's own.
class BuiltinManager : public ::testing::Test {
protected:
    void SetUp() override {
        // The service state folder sits under the test installation's root, so each test has a
        // folder of its own.
        dir = install.Root() / "services";
        ::setenv("ORVANE_SERVICE_DIR", dir.c_str(), 1);
        // Opened only after the variable is set, so the manager sees the test's folder.
        manager = platform::OpenServiceManager();
    }
    void TearDown() override {
        // IsInstalled comes first because Query throws ServiceError for a name that is not
        // installed, as the first test checks.
        if (manager->IsInstalled(kName) && manager->Query(kName).State != ServiceState::Stopped) {
            manager->Stop(kName);
            // Stop returns before the state changes, so this waits for the service to end before
            // the fixture's installation goes away.
            WaitForState(ServiceState::Stopped);
        }
        ::unsetenv("ORVANE_SERVICE_DIR");
    }
    // Polls Query until the state matches, giving up after 10 s; callers wrap the false that a
    // timeout returns in ASSERT or EXPECT.
    bool WaitForState(ServiceState wanted) {
        return WaitUntil([&] { return manager->Query(kName).State == wanted; }, 10s);
    }
    TestInstallation install;
    std::filesystem::path dir;
    std::unique_ptr<platform::ServiceManager> manager;
};

TEST_F(BuiltinManager, InstallStartQueryAndStopTheRealService) {
    EXPECT_EQ(manager->Kind(), "built-in");
    EXPECT_FALSE(manager->IsInstalled(kName));
    // An unregistered name is an error for Query, not a Stopped report.
    EXPECT_THROW(manager->Query(kName), platform::ServiceError);

    // Upper-case switches with a slash are accepted here, while the other tests use "-install
    // -silent".
    const auto r = RunProgram({ORVANESVC, "/INSTALL", "-Silent"});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(r.Output, "");  // silent
    ASSERT_TRUE(manager->IsInstalled(kName));
    // A fresh install is registered but not started.
    EXPECT_EQ(manager->Query(kName).State, ServiceState::Stopped);

    manager->Start(kName);
    ASSERT_TRUE(WaitForState(ServiceState::Running));
    const auto running = manager->Query(kName);
    EXPECT_GT(running.Pid, 0);
    // The service found the installation through the key it was installed with.
    EXPECT_TRUE(WaitUntil([&] { return install.QueryText(kUpdateDatabaseFile, "SELECT UpdateKey FROM 'Update';") == "1"; }, 10s));
    // Starting a running service is an error, not a no-op.
    EXPECT_THROW(manager->Start(kName), platform::ServiceError);

    manager->Stop(kName);
    ASSERT_TRUE(WaitForState(ServiceState::Stopped));
    // Stopped means the process has ended, not only that the state says so.
    EXPECT_TRUE(WaitUntil([&] { return !platform::ProcessAlive(running.Pid); }, 10s)) << "pid " << running.Pid;
    // Likewise, stopping a stopped service throws.
    EXPECT_THROW(manager->Stop(kName), platform::ServiceError);

    ASSERT_EQ(RunProgram({ORVANESVC, "-uninstall"}).ExitCode, 0);
    EXPECT_FALSE(manager->IsInstalled(kName));
}

TEST_F(BuiltinManager, AFailedStartEndsStopped) {
    ASSERT_EQ(RunProgram({ORVANESVC, "-install", "-silent"}).ExitCode, 0);
    // With the options database gone, the service fails after Start has returned, so the manager
    // must move from starting to Stopped with pid 0.
    std::filesystem::remove(install.Folder() / kOptionsDatabaseFile);
    manager->Start(kName);
    EXPECT_TRUE(WaitForState(ServiceState::Stopped));
    EXPECT_EQ(manager->Query(kName).Pid, 0);
}


TEST_F(BuiltinManager, AServiceKilledOutrightIsReportedStoppedAndStartsAgain) {
    ASSERT_EQ(RunProgram({ORVANESVC, "-install", "-silent"}).ExitCode, 0);
    manager->Start(kName);
    ASSERT_TRUE(WaitForState(ServiceState::Running));
    const pid_t first = manager->Query(kName).Pid;
    ASSERT_GT(first, 0);

    // SIGKILL: the service writes nothing on its way out.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // The report must change even though the service wrote nothing when it died.
    EXPECT_TRUE(WaitForState(ServiceState::Stopped));
    EXPECT_FALSE(platform::ProcessAlive(first));
    EXPECT_EQ(manager->Query(kName).Pid, 0);

    manager->Start(kName);
    ASSERT_TRUE(WaitForState(ServiceState::Running));
    const pid_t second = manager->Query(kName).Pid;
    EXPECT_GT(second, 0);
    // A different pid shows that a new process was started, not that an old record was reused.
    EXPECT_NE(second, first);
    EXPECT_TRUE(platform::ProcessAlive(second));
    manager->Stop(kName);
    EXPECT_TRUE(WaitForState(ServiceState::Stopped));
    EXPECT_TRUE(WaitUntil([&] { return !platform::ProcessAlive(second); }, 10s));
}

// The registration says what root runs: one that anybody but root may have
// written is refused with a message saying how to register again.
TEST(BuiltinRegistration, OneThatOthersMayWriteIsRefused) {
    // chown to another uid needs root; without it the test is skipped, not failed.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    namespace fs = std::filesystem;
    // Each case names a change made after install, applies it to the registrations and states
    // folders, and gives text that the output of -start must contain.
    struct Case {
        const char* change;
        std::function<void(const fs::path& registrations, const fs::path& states)> apply;
        const char* message;
    };
    // For example, registrations/<kName>.service for the registrations folder.
    const auto file = [](const fs::path& dir) { return dir / (std::string(kName) + ".service"); };
    const std::vector<Case> cases = {
        {"the file writable by its group",
         [&](const fs::path& r, const fs::path&) { fs::permissions(file(r), fs::perms::group_write, fs::perm_options::add); },
         "may be written by others than its owner"},
        {"the file another account's",
         [&](const fs::path& r, const fs::path&) { ASSERT_EQ(::chown(file(r).c_str(), 61999, 0), 0); },
         "belongs to uid 61999"},
        {"its folder writable by everybody",
         [&](const fs::path& r, const fs::path&) { fs::permissions(r, fs::perms::others_write, fs::perm_options::add); },
         "may be written by others than its owner"},
        {"a link to a root-owned copy",
         [&](const fs::path& r, const fs::path& st) {
             // copy_file run as root makes a root-owned file, so only the link itself can be the
             // reason for the refusal.
             fs::copy_file(file(r), st / "copy");
             fs::remove(file(r));
             fs::create_symlink(st / "copy", file(r));
         },
         "is a symbolic link"},
        {"only the old registration, beside the states",
         [&](const fs::path& r, const fs::path& st) { fs::rename(file(r), file(st)); },
         "orvanesvc -install"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // A new installation for each case, so one case's change does not carry into the next.
        TestInstallation install;
        const auto registrations = install.Root() / "registrations";
        const auto states = install.Root() / "services";
        ::setenv("ORVANE_SERVICE_DIR", states.c_str(), 1);
        ::setenv("ORVANE_SERVICE_REGISTRATIONS", registrations.c_str(), 1);
        ASSERT_EQ(RunProgram({ORVANESVC, "-install", "-silent"}).ExitCode, 0);
        c.apply(registrations, states);
        const auto start = RunProgram({ORVANESVC, "-start"});
        // A refused registration makes -start exit 1 with the message.
        EXPECT_EQ(start.ExitCode, 1) << start.Output;
        EXPECT_NE(start.Output.find(c.message), std::string::npos) << start.Output;
        const auto status = RunProgram({ORVANESVC, "-status"});
        // Exit 4 here, against the 3 that an accepted, stopped registration gives in the next
        // test.
        EXPECT_EQ(status.ExitCode, 4) << status.Output;
    }
    ::unsetenv("ORVANE_SERVICE_DIR");
    ::unsetenv("ORVANE_SERVICE_REGISTRATIONS");
}

// Registrations in a folder of their own, states in the shared one: -install
// makes the first readable by everybody and writable by root only, -uninstall
// takes it away again with the last registration.
TEST(BuiltinRegistration, InstallAndUninstallInAFolderOfItsOwn) {
    TestInstallation install;
    const auto registrations = install.Root() / "registrations";
    const auto states = install.Root() / "services";
    ::setenv("ORVANE_SERVICE_DIR", states.c_str(), 1);
    ::setenv("ORVANE_SERVICE_REGISTRATIONS", registrations.c_str(), 1);
    // With umask 0077, modes left to the umask would come out as 0700 and 0600, so the checks
    // below show that the installer sets 0755 and 0644 itself.
    const mode_t oldMask = ::umask(0077);  // the installer's umask does not decide who may read them
    const auto r = RunProgram({ORVANESVC, "-install", "-silent"});
    ::umask(oldMask);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    struct stat info {};
    ASSERT_EQ(::stat(registrations.c_str(), &info), 0);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file type
    // bits.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((registrations / (std::string(kName) + ".service")).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(RunProgram({ORVANESVC, "-status"}).ExitCode, 3);
    EXPECT_EQ(RunProgram({ORVANESVC, "-uninstall", "-silent"}).ExitCode, 0);
    // Uninstalling the last registration removes its folder, while the shared state folder stays.
    EXPECT_FALSE(std::filesystem::exists(registrations));
    EXPECT_TRUE(std::filesystem::exists(states));
    ::unsetenv("ORVANE_SERVICE_DIR");
    ::unsetenv("ORVANE_SERVICE_REGISTRATIONS");
}

}  // namespace
