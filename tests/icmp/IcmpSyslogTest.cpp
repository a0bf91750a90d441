// A probe that cannot open any ICMP socket says so in the system log. The
// probe runs in a child process with a network namespace and a mount
// namespace of its own, where /dev/log is a socket this test reads.
#include <cstring>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "NetworkLab.h"
#include "probes/IcmpProbes.h"
#include "tests/support/PrivateDevLog.h"

namespace {

enum ChildExit { kLogged = 0, kNotLogged = 1, kWrongResult = 2, kNoSetup = 3 };

[[noreturn]] void ProbeWithoutSockets() {
    // A fresh network namespace allows no ping sockets; without CAP_NET_RAW
    // there is no raw socket either.
    const int log = ListenOnPrivateDevLog(CLONE_NEWNET);
    if (log < 0 || !lab::DropNetRawOfThisThread()) ::_exit(kNoSetup);
    if (CheckPing("127.0.0.1", 1) != 1) ::_exit(kWrongResult);
    pollfd entry{log, POLLIN, 0};
    if (::poll(&entry, 1, 2000) != 1) ::_exit(kNotLogged);
    char message[1024] = {};
    const ssize_t got = ::recv(log, message, sizeof message - 1, 0);
    const bool found = got > 0 && std::strstr(message, "ICMP check of 127.0.0.1: no ICMP socket") != nullptr;
    ::_exit(found ? kLogged : kNotLogged);
}

TEST(IcmpProbes, NoSocketIsWrittenToTheSystemLog) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ProbeWithoutSockets();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoSetup) GTEST_SKIP() << "cannot make private namespaces here";
    EXPECT_NE(WEXITSTATUS(status), kWrongResult) << "the probe did not fail";
    EXPECT_EQ(WEXITSTATUS(status), kLogged) << "nothing about the missing socket reached /dev/log";
}

}  // namespace
