// A failed start of the service is written to the system log. The service runs
// in a child with a mount namespace of its own, where /dev/log is a socket the
// test reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/PrivateDevLog.h"
#include "tests/support/TestInstallation.h"

namespace {

enum ChildExit { kLogged = 0, kNotLogged = 1, kStarted = 2, kNoSetup = 3 };

[[noreturn]] void StartServiceAndReadLog(const std::string& expected) {
    const int log = ListenOnPrivateDevLog();
    if (log < 0) ::_exit(kNoSetup);
    const pid_t service = ::fork();
    if (service == 0) {
        ::execl(ORVANESVC, ORVANESVC, "--once", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(service, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ::_exit(kStarted);
    pollfd entry{log, POLLIN, 0};
    if (::poll(&entry, 1, 2000) != 1) ::_exit(kNotLogged);
    char message[2048] = {};
    const ssize_t got = ::recv(log, message, sizeof message - 1, 0);
    const bool found = got > 0 && std::strstr(message, "failed to start") != nullptr &&
                       std::strstr(message, expected.c_str()) != nullptr;
    ::_exit(found ? kLogged : kNotLogged);
}

TEST(ServiceProgram, AFailedStartIsWrittenToTheSystemLogWithItsMessage) {
    TestInstallation install;
    std::filesystem::remove(install.Folder() / "update.db");
    const std::string expected = (install.Folder() / "update.db").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) StartServiceAndReadLog(expected);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoSetup) GTEST_SKIP() << "cannot make a private mount namespace here";
    EXPECT_NE(WEXITSTATUS(status), kStarted) << "the service started without its update database";
    EXPECT_EQ(WEXITSTATUS(status), kLogged) << "no log entry naming " << expected;
}

}  // namespace
