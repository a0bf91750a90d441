// A service process with few descriptors runs a cycle of thousands of jobs
// that each hold a connection for about a second: the jobs it cannot hold at
// once wait for a free slot and run in the same cycle, and only the targets
// that are really down give failure rows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/UniqueFd.h"
#include "service/TJobModule.h"
#include "store/Database.h"
#include "store/Installer.h"
#include "tests/service/CycleFixture.h"
#include "tests/service/HoldingServers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestInstallation.h"

namespace {

using namespace std::chrono_literals;

constexpr int kServiceOpenFiles = 256;
constexpr int kHealthy = 2900;    // SSH jobs to a server that greets
constexpr int kSilent = 50;       // SSH jobs to a server that never greets
constexpr int kClosed = 50;       // TCP jobs to a closed port

// Takes every descriptor the process has left (duplicates of `fd`) and gives
// them all back a second later, from a thread of its own. The thread starts
// before the descriptors go: starting a thread with none left trips the
// sanitizers' own checks, which need a descriptor.
class DescriptorHog {
public:
    explicit DescriptorHog(int fd) {
        m_giveBack = std::thread([this] {
            {
                std::unique_lock lock(m_mutex);
                m_filled.wait(lock, [this] { return m_full; });
            }
            std::this_thread::sleep_for(1s);
            m_taken.clear();
        });
        for (int i = 0; i < (1 << 20); ++i) {
            UniqueFd copy(::dup(fd));
            if (!copy.Valid()) break;
            m_taken.push_back(std::move(copy));
        }
        const UniqueFd spare(::dup(fd));
        m_tookAll = !spare.Valid();
        {
            std::lock_guard lock(m_mutex);
            m_full = true;
        }
        m_filled.notify_all();
    }
    ~DescriptorHog() { Join(); }
    bool TookAll() const { return m_tookAll; }
    void Join() {
        if (m_giveBack.joinable()) m_giveBack.join();
    }

private:
    std::vector<UniqueFd> m_taken;
    bool m_tookAll = false;
    std::mutex m_mutex;
    std::condition_variable m_filled;
    bool m_full = false;
    std::thread m_giveBack;
};

TEST(ResourceShort, FewDescriptorsMakeJobsWaitNeverFailAndAllRunInOneCycle) {
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_max < 1024) GTEST_SKIP() << "this test process may open only " << files.rlim_max << " files";
    files.rlim_cur = files.rlim_max;  // the servers hold what the service can open, and more
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);

    TestInstallation install;
    HoldingServers servers;
    ASSERT_TRUE(servers.Ready());
    const int closedPort = ClosedPort();
    std::string sql = "INSERT INTO 'Jobs' VALUES ";
    for (int i = 0; i < kHealthy; ++i) sql += JobValues("ssh" + std::to_string(i), "SSH", servers.GreetingPort) + ",";
    for (int i = 0; i < kSilent; ++i) sql += JobValues("silent" + std::to_string(i), "SSH", servers.SilentPort) + ",";
    for (int i = 0; i < kClosed; ++i) sql += JobValues("closed" + std::to_string(i), "TCP", closedPort) + ",";
    sql.back() = ';';
    install.Sql(kJobsDatabaseFile, sql);

    // The service raises its soft limit to the hard one, so both are lowered.
    const std::string limit = std::to_string(kServiceOpenFiles);
    const auto r = RunProgram({"/usr/bin/bash", "-c", "ulimit -n " + limit + " && exec \"$0\" --once", ORVANESVC},
                              180s);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;

    const int jobs = kHealthy + kSilent + kClosed;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.Output, m, std::regex(R"(cycle: (\d+) jobs run.*, (\d+) failures recorded, (\d+) waited for a slot \(longest ([0-9.]+) s, (\d+) slots\))")))
        << r.Output;
    EXPECT_EQ(std::stoi(m[1]), jobs) << r.Output;
    EXPECT_EQ(std::stoi(m[2]), kSilent + kClosed) << r.Output;
    EXPECT_GT(std::stoi(m[3]), 0) << r.Output;
    EXPECT_LT(std::stoi(m[5]), kServiceOpenFiles) << r.Output;
    EXPECT_EQ(r.Output.find("not run"), std::string::npos) << r.Output;

    // Exactly the failures of the targets that are down, none of the healthy ones.
    std::map<std::string, int> rowsByKind;
    std::istringstream rows(install.QueryText(kErrorsDatabaseFile, "SELECT Host, ErrorText FROM Errors;"));
    for (std::string line; std::getline(rows, line);) {
        const std::string host = line.substr(0, line.find('|'));
        const std::string kind = host.substr(0, host.find_first_of("0123456789"));
        ++rowsByKind[kind + " " + line.substr(line.find('|') + 1)];
    }
    const std::map<std::string, int> expected{{"silent SSH Server Error.", kSilent},
                                              {"closed TCP Server Error.", kClosed}};
    EXPECT_EQ(rowsByKind, expected);

    // Every healthy job reached its server.
    EXPECT_TRUE(WaitUntil([&] { return servers.Greeted.load() >= kHealthy; }, 10s)) << servers.Greeted.load();
    EXPECT_EQ(servers.Greeted.load(), kHealthy);
}

// Every descriptor of the process is taken (as another program can take the
// machine's last files) while a cycle starts, and given back a second later:
// the probes that found none wait and run, and only the closed port fails.
TEST(ResourceShort, ProbesThatFindNoDescriptorWaitAndRunInsteadOfFailing) {
    constexpr int kOpen = 300;
    constexpr int kRefused = 20;
    TestInstallation install;
    // Never accepts: the backlog completes each connect.
    const LoopbackListener listener(LoopbackListener::Kind::Listening, {.backlog = 4096});
    const int openPort = listener.Port();
    const int closedPort = ClosedPort();
    std::string sql = "INSERT INTO 'Jobs' VALUES ";
    for (int i = 0; i < kOpen; ++i) sql += JobValues("open" + std::to_string(i), "TCP", openPort) + ",";
    for (int i = 0; i < kRefused; ++i) sql += JobValues("closed" + std::to_string(i), "TCP", closedPort) + ",";
    sql.back() = ';';
    install.Sql(kJobsDatabaseFile, sql);

    Cycle cycle(install);
    TJobModule& module = cycle.module;
    ASSERT_EQ(module.CheckScanUpdate(), 0);
    module.ScanUpdate();
    ASSERT_EQ(cycle.jobs.size(), static_cast<std::size_t>(kOpen + kRefused));

    // The sanitizers' runtimes need a descriptor to check a type they have not
    // seen: everything that would make them do so while none is free comes first.
    module.RunCheck();
    module.ErrorQueue.PopFront(module.ErrorQueue.Size());
    DescriptorHog hog(listener.Fd());
    ASSERT_TRUE(hog.TookAll()) << "the process's descriptors could not all be taken";
    module.RunCheck();
    hog.Join();
    module.CheckErrors();

    EXPECT_EQ(module.LastCycle().JobsRun, static_cast<std::size_t>(kOpen + kRefused));
    EXPECT_EQ(module.LastCycle().JobsNotRun, 0u);
    EXPECT_GT(module.LastCycle().JobsWaited, 0u);
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*), MIN(Host) LIKE 'closed%', MAX(Host) LIKE "
                                                     "'closed%', MIN(ErrorText) FROM Errors;"),
              std::to_string(kRefused) + "|1|1|TCP Server Error.");
}

// The same for the ICMP checks of a host given by name: the name lookup that
// finds no descriptor for the hosts file or the resolver waits and runs again
// instead of recording the host as down.
TEST(ResourceShort, PingAndTracertByNameWithNoDescriptorWaitAndRun) {
    constexpr int kEach = 20;
    TestInstallation install;
    std::string sql = "INSERT INTO 'Jobs' VALUES ";
    for (int i = 0; i < kEach; ++i)
        for (const char* type : {"Ping", "Tracert"})
            sql += "('Folders\\','1','" + std::string(type) + std::to_string(i) + "','localhost','0','0','','0','',"
                   "'0','','" + type + "','1','',''),";
    sql.back() = ';';
    install.Sql(kJobsDatabaseFile, sql);

    Cycle cycle(install);
    TJobModule& module = cycle.module;
    ASSERT_EQ(module.CheckScanUpdate(), 0);
    module.ScanUpdate();
    ASSERT_EQ(cycle.jobs.size(), static_cast<std::size_t>(2 * kEach));
    // localhost answers when descriptors are there (and the sanitizers have
    // seen every type before none is free).
    module.RunCheck();
    ASSERT_EQ(module.ErrorQueue.Size(), 0u) << "localhost does not answer ICMP echo here";

    const UniqueFd someFile(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    DescriptorHog hog(someFile.Get());
    ASSERT_TRUE(hog.TookAll()) << "the process's descriptors could not all be taken";
    module.RunCheck();
    hog.Join();
    module.CheckErrors();

    EXPECT_EQ(module.LastCycle().JobsRun, static_cast<std::size_t>(2 * kEach));
    EXPECT_EQ(module.LastCycle().JobsNotRun, 0u);
    EXPECT_GT(module.LastCycle().JobsWaited, 0u);
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Errors;"), "0");
}

}  // namespace
