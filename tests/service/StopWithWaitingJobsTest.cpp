// A stop that comes while a cycle has more jobs than the process can hold at
// once: the jobs still waiting for a slot are not started, the probes that run
// end within their own limits, their rows are written, and the service is gone
// well within a service manager's stop time-out (systemd's default is 90 s).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <regex>
#include <thread>
#include <vector>

#include "platform/UniqueFd.h"
#include "store/Installer.h"
#include "tests/service/HoldingServers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestInstallation.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kJobs = 400;
constexpr int kServiceOpenFiles = 100;

// A loopback listener that never accepts, its one-place backlog filled by
// `fillers`: every further connect hangs until the client's own time limit.
UniqueFd FullListener(int& port, std::vector<UniqueFd>& fillers) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (!fd.Valid() || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd.Get(), 0) != 0 || ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return UniqueFd();
    port = ntohs(a.sin_port);
    // Connects until one does not complete at once: the backlog is full then.
    for (int i = 0; i < 8; ++i) {
        UniqueFd c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        const int r = ::connect(c.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(std::move(c));
        if (r != 0) {
            std::this_thread::sleep_for(200ms);
            break;
        }
    }
    return fd;
}

TEST(StopWithWaitingJobs, JobsWaitingForASlotAreNotStartedAndTheFinishedRowsAreWritten) {
    std::vector<UniqueFd> fillers;
    int port = 0;
    const UniqueFd listener = FullListener(port, fillers);
    ASSERT_TRUE(listener.Valid());
    TestInstallation install;
    std::string sql = "INSERT INTO 'Jobs' VALUES ";
    for (int i = 0; i < kJobs; ++i) sql += JobValues("hung" + std::to_string(i), "TCP", port) + ",";
    sql.back() = ';';
    install.Sql(kJobsDatabaseFile, sql);

    // The service raises its soft limit to the hard one, so both are lowered.
    ChildProcess service({"/usr/bin/bash", "-c", "ulimit -n " + std::to_string(kServiceOpenFiles) +
                                                     " && exec \"$0\" --foreground",
                          ORVANESVC},
                         install.Root() / "service.out");
    std::this_thread::sleep_for(5s);  // the cycle runs its first probes, the other jobs wait for a slot
    const auto stop = Clock::now();
    service.Signal(SIGTERM);
    const auto exit = service.WaitFor(60s);
    const auto took = Clock::now() - stop;
    ASSERT_TRUE(exit.has_value()) << "still running a minute after the stop\n" << service.Output();
    EXPECT_EQ(*exit, 0) << service.Output();
    EXPECT_LT(took, 30s) << service.Output();

    std::smatch m;
    const std::string output = service.Output();
    ASSERT_TRUE(std::regex_search(output, m, std::regex(R"(cycle: (\d+) jobs run[^,]*, (\d+) not run, (\d+) failures recorded)")))
        << output;
    const int run = std::stoi(m[1]);
    const int notRun = std::stoi(m[2]);
    EXPECT_GT(run, 0) << output;
    EXPECT_GT(notRun, 0) << output;
    EXPECT_EQ(run + notRun, kJobs) << output;
    // Every probe that ran found the port hung, and its row is in the store.
    EXPECT_EQ(std::stoi(m[3]), run) << output;
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*), MIN(ErrorText), MAX(ErrorText) FROM Errors;"),
              std::to_string(run) + "|TCP Server Error.|TCP Server Error.");
}

}  // namespace
