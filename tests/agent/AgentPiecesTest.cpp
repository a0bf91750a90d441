// The agent's pieces that have logic of their own, in-process.
#include "agent/AllowList.h"
#include "agent/CpuUsage.h"
#include "agent/FolderSizeCache.h"
#include "agent/OpenBeneath.h"
#include "agent/PathRoots.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

bool Allowed(const AllowList& list, const char* address)
{
    sockaddr_storage storage{};
    if (auto* in4 = reinterpret_cast<sockaddr_in*>(&storage); ::inet_pton(AF_INET, address, &in4->sin_addr) == 1) {
        in4->sin_family = AF_INET;
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        EXPECT_EQ(::inet_pton(AF_INET6, address, &in6->sin6_addr), 1) << address;
        in6->sin6_family = AF_INET6;
    }
    return list.Allows(reinterpret_cast<const sockaddr*>(&storage));
}

} // namespace

TEST(AgentAllowList, MatchesAddressesAndNetworksBitExactly)
{
    AllowList list;
    list.Add("192.0.2.7");
    list.Add("198.51.100.128/25");
    list.Add("203.0.113.9/30"); // host bits set: the network is 203.0.113.8/30
    list.Add("2001:db8:1::/48");
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"192.0.2.7", true},          {"192.0.2.8", false},         {"198.51.100.128", true},
        {"198.51.100.255", true},     {"198.51.100.127", false},    {"203.0.113.8", true},
        {"203.0.113.11", true},       {"203.0.113.12", false},      {"2001:db8:1:ffff::1", true},
        {"2001:db8:2::1", false},     {"::ffff:192.0.2.7", true},   {"::ffff:192.0.2.9", false},
        {"::1", false},               {"127.0.0.1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Allowed(list, c.address), c.allowed) << c.address;
    }

    const AllowList loopback = AllowList::LoopbackOnly();
    EXPECT_TRUE(Allowed(loopback, "127.0.0.1"));
    EXPECT_TRUE(Allowed(loopback, "127.255.0.9"));
    EXPECT_TRUE(Allowed(loopback, "::1"));
    EXPECT_TRUE(Allowed(loopback, "::ffff:127.0.0.1"));
    EXPECT_FALSE(Allowed(loopback, "10.0.0.1"));
    EXPECT_FALSE(Allowed(loopback, "128.0.0.1"));
    EXPECT_FALSE(Allowed(loopback, "::2"));

    AllowList everyone;
    everyone.Add("0.0.0.0/0");
    EXPECT_TRUE(Allowed(everyone, "203.0.113.200"));
    EXPECT_FALSE(Allowed(everyone, "2001:db8::1"));
}

TEST(AgentAllowList, RefusesWhatIsNotAnAddressOrNetwork)
{
    using namespace std::string_view_literals;
    for (const std::string_view text :
         {""sv, "host.example"sv, "1.2.3"sv, "1.2.3.4/"sv, "1.2.3.4/33"sv, "1.2.3.4/-1"sv, "1.2.3.4/8x"sv, "::1/129"sv,
          "1.2.3.4 "sv, "/8"sv,
          // A prefix is decimal digits: "-0" must not pass as /0, which would allow every client.
          "10.0.0.0/-0"sv, "::/-0"sv, "10.0.0.0/+8"sv, "10.0.0.0/ 8"sv,
          // Text with a NUL is refused, not read as the part before it ("::/0").
          "::\0\0/0"sv, "127.0.0.1\0/0"sv, "10.0.0.1/8\0"sv,
          // An IPv4-mapped network shorter than /96 reaches beyond IPv4: no single family can hold it.
          "::ffff:192.0.2.1/64"sv}) {
        AllowList list;
        EXPECT_THROW(list.Add(text), std::invalid_argument) << std::string(text);
        EXPECT_TRUE(list.Empty());
    }
}

TEST(AgentAllowList, AnIpv4MappedEntryAllowsTheIpv4ClientsItNames)
{
    // A dual-stack listener sees IPv4 clients as mapped addresses, and they are
    // matched as IPv4; a mapped entry must therefore stand for its IPv4 network.
    AllowList list;
    list.Add("::ffff:192.0.2.1");
    list.Add("::ffff:198.51.100.0/120");
    list.Add("::ffff:c633:7100/127"); // 198.51.113.0/31, written in hexadecimal
    const std::pair<const char*, bool> cases[] = {
        {"192.0.2.1", true},       {"::ffff:192.0.2.1", true},     {"192.0.2.2", false},
        {"198.51.100.77", true},   {"::ffff:198.51.100.200", true}, {"198.51.101.1", false},
        {"198.51.113.1", true},    {"198.51.113.2", false},        {"::1", false},
    };
    for (const auto& [address, allowed] : cases) {
        EXPECT_EQ(Allowed(list, address), allowed) << address;
    }
}

TEST(AgentCpuUsage, CountsIdleAndIoWaitAsNotBusy)
{
    // user nice system idle iowait irq softirq steal guest guest_nice
    const auto before = ParseCpuTimes("cpu  100 5 50 800 40 3 2 0 7 0\ncpu0 1 2 3 4\n");
    const auto after = ParseCpuTimes("cpu  160 5 70 880 60 3 2 0 9 0\nintr 1\n");
    ASSERT_TRUE(before && after);
    EXPECT_EQ(before->Total, 1000u);
    EXPECT_EQ(before->Busy, 160u);
    // 80 of 180 ticks busy.
    EXPECT_NEAR(CpuPercent(*before, *after), 100.0 * 80 / 180, 1e-9);
    EXPECT_EQ(CpuPercent(*after, *after), 0.0);
    EXPECT_EQ(FormatCpuPercent(100.0 * 80 / 180), "44.4");
    EXPECT_EQ(FormatCpuPercent(100.0), "100.0");

    EXPECT_FALSE(ParseCpuTimes("intr 1 2 3\n"));
    EXPECT_FALSE(ParseCpuTimes("cpu  1 2 3\n"));
    EXPECT_FALSE(ParseCpuTimes(""));
}

TEST(AgentPathRoots, CleansPathsButLeavesDotDotToTheKernel)
{
    struct Case {
        const char* path;
        const char* clean;
    };
    const Case cases[] = {{"/", "/"},           {"//srv///data/", "/srv/data"}, {"/srv/./data/.", "/srv/data"},
                          {"/srv/../etc", "/srv/../etc"}, {"srv/data", ""}, {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(CleanAbsolutePath(c.path), c.clean) << c.path;
    }
}

namespace {

// What a path request answers for an opening's result: the class of the
// error, or the file reached.
std::string OpeningOutcome(int fd)
{
    if (fd >= 0) {
        struct stat info {};
        const bool known = ::fstat(fd, &info) == 0;
        ::close(fd);
        return known ? "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) : "fstat failed";
    }
    switch (-fd) {
    case EXDEV:
    case ELOOP:
        return "not allowed";
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
        return "not found";
    default:
        return "error " + std::to_string(-fd);
    }
}

} // namespace

// The careful walk, used where openat2 is refused, reaches the same file as
// the kernel or refuses the same way, for every path of up to four parts
// made of names, "." and "..", and links that stay in, leave, loop or point
// to a file.
TEST(AgentOpenBeneath, TheStepByStepWalkAgreesWithTheKernelOnEveryShortPath)
{
    ScratchFolder temp;
    namespace fs = std::filesystem;
    const fs::path root = temp.Path() / "root";
    fs::create_directories(root / "a" / "b");
    fs::create_directories(temp.Path() / "outside" / "b");
    {
        const UniqueFd file(::open((root / "a" / "file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        ASSERT_TRUE(file);
    }
    fs::create_symlink("a", root / "in");                 // stays inside
    fs::create_symlink("../root/a", root / "out-and-in"); // leaves by ".." and comes back
    fs::create_symlink("../outside", root / "a" / "b" / "up2");
    fs::create_symlink("../..", root / "a" / "up");       // the root's parent
    fs::create_symlink(temp.Path() / "outside", root / "abs");
    fs::create_symlink("file", root / "a" / "to-file");
    fs::create_symlink("loop", root / "loop");
    const UniqueFd rootFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(rootFd);
    if (const int probe = OpenBeneathByKernel(rootFd.Get(), "."); probe == -ENOSYS || probe == -EPERM) {
        GTEST_SKIP() << "openat2 is refused here: nothing to compare with";
    } else if (probe >= 0) {
        ::close(probe);
    }

    const std::vector<std::string> parts = {"a", "b", "file", ".", "..", "in", "out-and-in", "up2", "up", "abs",
                                            "to-file", "loop", "missing"};
    std::vector<std::string> paths = {"."};
    std::vector<std::string> shorter = {""};
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> longer;
        for (const std::string& start : shorter) {
            for (const std::string& part : parts) {
                longer.push_back(start.empty() ? part : start + "/" + part);
            }
        }
        paths.insert(paths.end(), longer.begin(), longer.end());
        shorter = std::move(longer);
    }
    std::size_t opened = 0;
    std::size_t refused = 0;
    std::size_t disagreements = 0;
    for (const std::string& path : paths) {
        const std::string byKernel = OpeningOutcome(OpenBeneathByKernel(rootFd.Get(), path));
        const std::string stepByStep = OpeningOutcome(OpenBeneathStepByStep(rootFd.Get(), path));
        opened += byKernel.starts_with("file") ? 1 : 0;
        refused += byKernel == "not allowed" ? 1 : 0;
        if (byKernel != stepByStep && ++disagreements <= 20) {
            ADD_FAILURE() << path << ": the kernel gives " << byKernel << ", the walk " << stepByStep;
        }
    }
    EXPECT_EQ(disagreements, 0u) << "of " << paths.size() << " paths";
    // The table reaches files and refusals, many times over.
    EXPECT_GT(opened, 100u) << "opened";
    EXPECT_GT(refused, 1000u) << "refused";
    std::printf("%zu paths: %zu opened, %zu refused as leaving the root\n", paths.size(), opened, refused);
}

namespace {

// A stand-in walk that the test controls: it counts kPartBytes at once, then
// ends when the test releases it (the whole folder: kFullBytes) or when it is
// asked to stop (incomplete), and notes which of the two ended it.
class HeldWalk {
public:
    static constexpr std::uint64_t kPartBytes = 4096;
    static constexpr std::uint64_t kFullBytes = 1'000'000;

    FolderSizeCache::Walker Walker()
    {
        return [this](int, std::atomic<std::uint64_t>& bytes, std::stop_token stop) -> WalkResult {
            bytes = kPartBytes;
            std::unique_lock lock(m_mutex);
            ++m_started;
            m_changed.notify_all();
            // Bounded, so that a walk nobody stops cannot hang the test.
            m_changed.wait_for(lock, stop, 20s, [this] { return m_released; });
            if (stop.stop_requested()) {
                ++m_stopped;
                return WalkResult::Stopped;
            }
            bytes = kFullBytes;
            return m_released ? WalkResult::Complete : WalkResult::Partial;
        };
    }
    void Release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    bool WaitStarted(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 20s, [&] { return m_started >= count; });
    }
    int Stopped()
    {
        const std::lock_guard lock(m_mutex);
        return m_stopped;
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    int m_started = 0;
    int m_stopped = 0;
    bool m_released = false;
};

UniqueFd OpenFolder(const std::filesystem::path& path)
{
    return UniqueFd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

} // namespace

TEST(AgentFolderSizeCache, StopsRunningWalksWhenDestroyed)
{
    ScratchFolder temp;
    for (const char* name : {"a", "b", "c"}) {
        std::filesystem::create_directory(temp.Path() / name);
    }
    HeldWalk walk;
    {
        FolderSizeCache cache(0ms, 2, walk.Walker());
        for (const char* name : {"a", "b"}) {
            const auto size = cache.Bytes(OpenFolder(temp.Path() / name));
            EXPECT_EQ(size.status, FolderSizeCache::Status::Measured) << name;
            EXPECT_LE(size.bytes, HeldWalk::kPartBytes) << name; // what the walk had counted when asked
        }
        // Both walks are held: a third folder waits its turn.
        EXPECT_EQ(cache.Bytes(OpenFolder(temp.Path() / "c")).status, FolderSizeCache::Status::Busy);
        ASSERT_TRUE(walk.WaitStarted(2));
    }
    EXPECT_EQ(walk.Stopped(), 2);
}

TEST(AgentFolderSizeCache, WaitsForTheWalkUpToTheBudget)
{
    ScratchFolder temp;
    std::filesystem::create_directory(temp.Path() / "a");
    HeldWalk walk;
    FolderSizeCache cache(300ms, 1, walk.Walker());

    // The walk outlasts the budget: the answer comes when the budget is spent
    // and gives what was counted so far.
    const auto start = std::chrono::steady_clock::now();
    const auto partial = cache.Bytes(OpenFolder(temp.Path() / "a"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(partial.status, FolderSizeCache::Status::Measured);
    EXPECT_EQ(partial.bytes, HeldWalk::kPartBytes);

    // Once the walk has ended, its size is the answer.
    walk.Release();
    FolderSizeCache::Size full;
    for (int attempt = 0; attempt < 100 && full.bytes != HeldWalk::kFullBytes; ++attempt) {
        full = cache.Bytes(OpenFolder(temp.Path() / "a"));
    }
    EXPECT_EQ(full.status, FolderSizeCache::Status::Measured);
    EXPECT_EQ(full.bytes, HeldWalk::kFullBytes);
    EXPECT_EQ(walk.Stopped(), 0);
}

namespace {

// A stand-in walk that ends at once with the result and count the test
// scripted for it, one per walk in order.
struct ScriptedWalk {
    WalkResult result;
    std::uint64_t bytes;
};

FolderSizeCache::Walker WalksInTurn(std::vector<ScriptedWalk> script)
{
    auto next = std::make_shared<std::size_t>(0);
    return [script = std::move(script), next](int, std::atomic<std::uint64_t>& bytes, std::stop_token) {
        // Walks of one folder never overlap, and this test asks for one folder.
        const ScriptedWalk walk = script.at(std::min(*next, script.size() - 1));
        ++*next;
        bytes = walk.bytes;
        return walk.result;
    };
}

} // namespace

TEST(AgentFolderSizeCache, AWalkThatDoesNotCompleteNeverLeavesAnOlderSizeStanding)
{
    constexpr std::uint64_t kMiB = 1 << 20;
    using Status = FolderSizeCache::Status;
    struct Case {
        const char* name;
        std::vector<ScriptedWalk> walks;
        std::vector<FolderSizeCache::Size> answers; // one per request, each after its walk ended
    };
    const Case cases[] = {
        {"complete, then partial past the old size",
         {{WalkResult::Complete, 1 * kMiB}, {WalkResult::Partial, 500 * kMiB}},
         {{Status::Measured, 1 * kMiB}, {Status::Partial, 500 * kMiB}}},
        {"complete, then partial below the old size: the larger count",
         {{WalkResult::Complete, 8 * kMiB}, {WalkResult::Partial, 3 * kMiB}},
         {{Status::Measured, 8 * kMiB}, {Status::Partial, 8 * kMiB}}},
        {"complete, then unreadable",
         {{WalkResult::Complete, 1 * kMiB}, {WalkResult::Unreadable, 0}},
         {{Status::Measured, 1 * kMiB}, {Status::Partial, 1 * kMiB}}},
        {"complete, then complete",
         {{WalkResult::Complete, 1 * kMiB}, {WalkResult::Complete, 2 * kMiB}},
         {{Status::Measured, 1 * kMiB}, {Status::Measured, 2 * kMiB}}},
        {"complete, partial, then complete again",
         {{WalkResult::Complete, 1 * kMiB}, {WalkResult::Partial, 500 * kMiB}, {WalkResult::Complete, 3 * kMiB}},
         {{Status::Measured, 1 * kMiB}, {Status::Partial, 500 * kMiB}, {Status::Measured, 3 * kMiB}}},
        {"unreadable from the start",
         {{WalkResult::Unreadable, 0}},
         {{Status::Unreadable, 0}}},
    };
    for (const auto& c : cases) {
        ScratchFolder temp;
        FolderSizeCache cache(10s, 1, WalksInTurn(c.walks));
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            const auto size = cache.Bytes(OpenFolder(temp.Path()));
            EXPECT_EQ(size.status, c.answers[i].status) << c.name << ", request " << i + 1;
            EXPECT_EQ(size.bytes, c.answers[i].bytes) << c.name << ", request " << i + 1;
        }
    }
}

TEST(AgentFolderSizeCache, WhenNoWalkCanStartAnIncompleteLastWalkStillAnswersAsIncomplete)
{
    constexpr std::uint64_t kMiB = 1 << 20;
    ScratchFolder temp;
    std::filesystem::create_directory(temp.Path() / "grown");
    std::filesystem::create_directory(temp.Path() / "held");
    struct stat held {};
    ASSERT_EQ(::stat((temp.Path() / "held").c_str(), &held), 0);
    HeldWalk heldWalk;
    const auto heldWalker = heldWalk.Walker();
    const auto grownWalker = WalksInTurn({{WalkResult::Complete, 1 * kMiB}, {WalkResult::Partial, 500 * kMiB}});
    FolderSizeCache cache(1s, 1, [&](int fd, std::atomic<std::uint64_t>& bytes, std::stop_token stop) {
        struct stat info {};
        ::fstat(fd, &info);
        return info.st_ino == held.st_ino ? heldWalker(fd, bytes, stop) : grownWalker(fd, bytes, stop);
    });

    EXPECT_EQ(cache.Bytes(OpenFolder(temp.Path() / "grown")).status, FolderSizeCache::Status::Measured);
    EXPECT_EQ(cache.Bytes(OpenFolder(temp.Path() / "grown")).status, FolderSizeCache::Status::Partial);
    // "held" now keeps the only walk slot: "grown" is answered from what is known.
    EXPECT_EQ(cache.Bytes(OpenFolder(temp.Path() / "held")).status, FolderSizeCache::Status::Measured);
    const auto size = cache.Bytes(OpenFolder(temp.Path() / "grown"));
    EXPECT_EQ(size.status, FolderSizeCache::Status::Partial);
    EXPECT_EQ(size.bytes, 500 * kMiB);
}
