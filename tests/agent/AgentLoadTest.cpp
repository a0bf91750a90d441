// The agent under the load a real installation puts on it, and its folder
// sizes when the folder cannot be read whole or many folders are asked for.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "agent/FolderSizeCache.h"
#include "probes/AgentProbes.h"
#include "tests/agent/AgentTestSupport.h"

namespace {

constexpr int kPort = 6282;

std::size_t CountLines(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
    return n;
}

TEST(AgentLoad, AnswersEveryProbeOfHundredsOfJobsStartedAtOnce) {
    // What a cycle with 300 "CPU Usage" jobs against one host does: every
    // probe connects in the same instant and holds its connection ~2 s.
    AgentProcess agent({"--listen", "127.0.63.13"});
    ASSERT_TRUE(agent.Listening()) << agent.Log();
    constexpr int kJobs = 300;
    std::atomic<int> measured{0};
    std::vector<std::jthread> jobs;
    for (int i = 0; i < kJobs; ++i)
        jobs.emplace_back([&] {
            // A limit of -1: any load measured is above it, so 1 means "answered".
            if (CheckCpuUsage("127.0.63.13", -1, 10, "") == 1) ++measured;
        });
    jobs.clear();
    EXPECT_EQ(measured.load(), kJobs) << agent.Log();
    EXPECT_EQ(CountLines(agent.Log(), "turned away"), 0u) << agent.Log();
}

TEST(AgentLoad, ConnectionsBeyondTheLimitAreLoggedInAFewLines) {
    AgentProcess agent({"--listen", "127.0.63.14", "--max-connections", "2"});
    ASSERT_TRUE(agent.Listening()) << agent.Log();
    HeldConnection first("127.0.63.14", kPort);
    HeldConnection second("127.0.63.14", kPort);
    ASSERT_EQ(first.ReadLine(), "Kestrane RMA orvane-agent 1.0 ready\r\n");
    ASSERT_EQ(second.ReadLine(), "Kestrane RMA orvane-agent 1.0 ready\r\n");
    for (int i = 0; i < 60; ++i) {
        HeldConnection extra("127.0.63.14", kPort);
        EXPECT_EQ(extra.ReadLine(), "ERROR: too many connections\r\n");
    }
    // The agent writes its line before it answers, but the test's reader of
    // its standard error may not have taken the line in yet.
    EXPECT_TRUE(agent.WaitForLog("turned away", 5s)) << agent.Log();
    const std::size_t lines = CountLines(agent.Log(), "turned away");
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 3u) << agent.Log();
}

TEST(FolderSizes, AFolderWithSubfoldersThatCannotBeOpenedIsNeverGivenASmallerSize) {
    TempFolder temp;
    // A chain of 40 folders with 1 MiB at the bottom: opening it whole needs
    // one descriptor per level.
    std::filesystem::path deep = temp.Path() / "tree";
    for (int i = 0; i < 40; ++i) deep /= "d";
    std::filesystem::create_directories(deep);
    temp.WriteFile("tree/top.bin", 1 << 20);
    temp.WriteFile(std::filesystem::relative(deep / "bottom.bin", temp.Path()).string(), 1 << 20);

    FolderSizeCache cache(std::chrono::milliseconds(5000), 1);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    UniqueFd folder(::open((temp.Path() / "tree").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    // Room for a dozen more descriptors: the walk runs out of them halfway down.
    const int highest = ::fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0);
    ::close(highest);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(highest + 12);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const auto size = cache.Bytes(std::move(folder));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_EQ(size.status, FolderSizeCache::Status::Partial) << size.bytes << " bytes counted";
    EXPECT_EQ(size.bytes, 1u << 20) << "what could be counted: the top file";
}

TEST(FolderSizes, ManyFoldersAskedWhileEveryWalkIsBusyAreRememberedWithinTheBound) {
    TempFolder temp;
    // No walk may start at all: every request finds all walk slots busy.
    FolderSizeCache cache(std::chrono::milliseconds(0), 0);
    for (int i = 0; i < 600; ++i) {
        const auto dir = temp.Path() / ("f" + std::to_string(i));
        std::filesystem::create_directory(dir);
        UniqueFd fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        EXPECT_EQ(cache.Bytes(std::move(fd)).status, FolderSizeCache::Status::Busy);
    }
    EXPECT_LE(cache.Entries(), FolderSizeCache::kMaxEntries);
}

TEST(FolderSizes, ManyRequestsForMoreFoldersThanRememberedAllGetAnAnswer) {
    TempFolder temp;
    constexpr int kFolders = 400;  // more than the cache remembers
    for (int i = 0; i < kFolders; ++i) temp.WriteFile("f" + std::to_string(i) + "/x", 1000);
    FolderSizeCache cache(std::chrono::milliseconds(50), 4);
    std::atomic<int> answered{0};
    std::atomic<int> other[4] = {};
    std::vector<std::jthread> askers;
    for (int t = 0; t < 8; ++t)
        askers.emplace_back([&, t] {
            for (int i = t % 2; i < kFolders; i += 2) {
                UniqueFd fd(::open((temp.Path() / ("f" + std::to_string(i % kFolders))).c_str(),
                                   O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!fd) {
                    ADD_FAILURE() << "open: " << std::strerror(errno);
                    continue;
                }
                const auto size = cache.Bytes(std::move(fd));
                if (size.status == FolderSizeCache::Status::Measured || size.status == FolderSizeCache::Status::Busy)
                    ++answered;
                else
                    ++other[static_cast<int>(size.status)];
            }
        });
    askers.clear();
    EXPECT_EQ(answered.load(), 8 * kFolders / 2) << "unreadable " << other[2] << ", partial " << other[3];
    EXPECT_LE(cache.Entries(), FolderSizeCache::kMaxEntries);
}

}  // namespace
