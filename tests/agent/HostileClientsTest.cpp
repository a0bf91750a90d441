// The real orvane-agent under 1,000 hostile connections on loopback, from
// allowed and refused addresses: malformed lines, lines over the length limit,
// clients that send nothing or one byte a second, paths outside the roots.
// Throughout, the service's own agent checks keep getting their answers within
// their second; the agent's memory stays bounded; a refused address never gets
// a byte and a path outside the roots never gets a number.
#include "probes/AgentProbes.h"
#include "tests/agent/AgentTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kConnections = 1000;
// Hostile clients at work at once. The agent gets more slots than that, so
// the flood alone can never fill them (see "Under a flood" in agent/README.md).
constexpr int kLanes = 48;
constexpr int kAgentSlots = 64;
constexpr int kRequestTimeOutMs = 2000;
constexpr int kMaxRequest = 4096;
constexpr auto kFloodLimit = 120s; // the whole flood, whatever happens
// What the agent may use at its peak, threads and sanitizer overhead included.
constexpr long kMemoryBoundKb = 256 * 1024;

const std::string kGreeting = "Kestrane RMA orvane-agent 1.0 ready\r\n";

enum class Kind { Malformed, Overlong, Silent, Slow, OutsidePath };
constexpr std::array<const char*, 5> kKindNames = {"malformed", "overlong", "silent", "slow", "outside-path"};

// One /16 of 127.0.0.0/8 per test process, so that runs beside each other
// do not meet: x.y.0.* is allowed, x.y.1.* is refused.
struct Addresses {
    std::string prefix = "127." + std::to_string(64 + ::getpid() % 64) + ".";
    std::string Agent() const { return prefix + "0.1"; }
    std::string Allowed(int n) const { return prefix + "0." + std::to_string(2 + n % 250); }
    std::string Refused(int n) const { return prefix + "1." + std::to_string(2 + n % 250); }
};

int ConnectFrom(const std::string& source, const std::string& target, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, target.c_str(), &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int MillisLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads what arrives within `wait` ms (less if the deadline is nearer):
// >0 bytes read, 0 the agent closed (or reset), -1 nothing in time.
ssize_t ReadFor(int fd, std::string& into, int wait, Clock::time_point deadline)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, std::min(wait, MillisLeft(deadline))) <= 0) {
        return -1;
    }
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
    }
    return n < 0 ? 0 : n;
}

struct Connection {
    Kind kind = Kind::Malformed;
    bool refusedSource = false;
    std::string request;       // what was sent (the slow client's bytes as far as they went)
    bool connected = false;
    std::string received;      // everything the agent sent
    bool closedByAgent = false;
};

class Flood {
public:
    Flood(const Addresses& addresses, const fs::path& root) : m_addresses(addresses), m_root(root) {}

    Connection Run(int index) const
    {
        Connection c;
        c.kind = static_cast<Kind>(index % 5);
        c.refusedSource = (index / 5) % 5 >= 3; // two in five
        const std::string source = c.refusedSource ? m_addresses.Refused(index) : m_addresses.Allowed(index);
        const int fd = ConnectFrom(source, m_addresses.Agent(), kAgentProbePort);
        if (fd < 0) {
            return c;
        }
        c.connected = true;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kRequestTimeOutMs) + 5s;
        // An allowed client first gets the greeting; a refused one nothing at all.
        while (!c.refusedSource && c.received.find('\n') == std::string::npos) {
            if (ReadFor(fd, c.received, 1000, deadline) <= 0) {
                break;
            }
        }
        switch (c.kind) {
        case Kind::Malformed: {
            static const std::array<std::string, 5> lines = {"GetFolderSize\r\n", "GetFileSize(/tmp/a\x01z)\r\n",
                                                             "\x16\x03\x01\x02\x05\x01\x07\r\n", "Get\xff\xfeUsage\n",
                                                             "GetCPUUsage(\r\n"};
            c.request = lines[static_cast<std::size_t>(index / 5) % lines.size()];
            break;
        }
        case Kind::Overlong:
            c.request = std::string(kMaxRequest + 1000, 'A');
            break;
        case Kind::Silent:
            break;
        case Kind::Slow:
            break; // below, one byte a second
        case Kind::OutsidePath: {
            const std::array<std::string, 4> lines = {
                "GetFileSize(/etc/passwd)\r\n", "GetFolderSize(" + m_root.string() + "/..)\r\n",
                "GetFileSize(" + m_root.string() + "/out/secret)\r\n", "GetDiskFreeSize(/dev/sda1)\r\n"};
            c.request = lines[static_cast<std::size_t>(index / 5) % lines.size()];
            break;
        }
        }
        if (!c.request.empty()) {
            ::send(fd, c.request.data(), c.request.size(), MSG_NOSIGNAL);
        }
        if (c.kind == Kind::Slow) {
            // Never a whole line: the agent must give up on its own clock.
            const std::string drip = "GetCPUUsage-slowly-never-ending";
            for (std::size_t i = 0; i < drip.size() && Clock::now() < deadline; ++i) {
                if (::send(fd, &drip[i], 1, MSG_NOSIGNAL) != 1) {
                    break;
                }
                c.request += drip[i];
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 1000) != 0) {
                    break; // the agent answered or closed
                }
            }
        }
        ssize_t n = 1;
        while ((n = ReadFor(fd, c.received, 1000, deadline)) != 0 && Clock::now() < deadline) {
        }
        c.closedByAgent = n == 0;
        ::close(fd);
        return c;
    }

private:
    const Addresses& m_addresses;
    fs::path m_root;
};

// The answer an allowed hostile client must get after the greeting.
std::vector<std::string> ExpectedAnswers(Kind kind)
{
    switch (kind) {
    case Kind::Malformed: return {"ERROR: malformed request\r\n", "ERROR: unknown request\r\n"};
    case Kind::Overlong: return {"ERROR: request too long\r\n"};
    case Kind::Silent:
    case Kind::Slow: return {"ERROR: no request in time\r\n"};
    case Kind::OutsidePath: return {"ERROR: path not allowed\r\n", "ERROR: name a folder or file on the disk\r\n"};
    }
    return {};
}

// A field of /proc/PID/status in kB (or a count), -1 when the process is gone.
long StatusField(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field + ":")) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

} // namespace

TEST(AgentUnderHostileClients, KeepsAnsweringTheServiceWithBoundedMemory)
{
    TempFolder temp;
    const fs::path root = temp.Path() / "root";
    const fs::path file = temp.WriteFile("root/five", 5000); // 5 kilobytes
    temp.WriteFile("outside/secret", 100);
    fs::create_symlink("../outside", root / "out");

    const Addresses addresses;
    AgentProcess agent({"--listen", addresses.Agent(), "--allow", addresses.prefix + "0.0/24", "--allow", "127.0.0.1",
                        "--root", root.string(), "--max-connections", std::to_string(kAgentSlots), "--max-request",
                        std::to_string(kMaxRequest), "--request-timeout-ms", std::to_string(kRequestTimeOutMs)});
    ASSERT_TRUE(agent.Listening()) << agent.Log();
    const pid_t pid = agent.Pid();
    const long idleKb = StatusField(pid, "VmRSS");

    std::atomic<bool> flooding{true};
    std::atomic<int> next{0};
    std::mutex resultsMutex;
    std::vector<Connection> results;
    const auto floodStart = Clock::now();
    const Flood flood(addresses, root);

    // The service's own checks, the way a cycle runs them, again and again.
    struct ProbeTally {
        std::atomic<int> asked{0};
        std::atomic<int> answered{0};
    };
    ProbeTally fileChecks;
    ProbeTally cpuChecks;
    std::vector<std::jthread> probes;
    probes.emplace_back([&] {
        while (flooding) {
            ++fileChecks.asked;
            // 5 kilobytes above a limit of 4: 1 exactly when the answer came in time.
            if (CheckFileSize(addresses.Agent(), file.string(), 4, 10) == 1) {
                ++fileChecks.answered;
            }
        }
    });
    probes.emplace_back([&] {
        while (flooding) {
            ++cpuChecks.asked;
            // Any load is above -1: 1 exactly when the answer came in time.
            if (CheckCpuUsage(addresses.Agent(), -1, 10, "") == 1) {
                ++cpuChecks.answered;
            }
        }
    });

    std::atomic<long> peakRssKb{idleKb};
    std::atomic<long> peakThreads{0};
    std::jthread sampler([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            peakRssKb = std::max(peakRssKb.load(), StatusField(pid, "VmRSS"));
            peakThreads = std::max(peakThreads.load(), StatusField(pid, "Threads"));
            std::this_thread::sleep_for(20ms);
        }
    });

    {
        std::vector<std::jthread> lanes;
        for (int lane = 0; lane < kLanes; ++lane) {
            lanes.emplace_back([&] {
                for (int index = next++; index < kConnections && Clock::now() - floodStart < kFloodLimit;
                     index = next++) {
                    Connection c = flood.Run(index);
                    const std::lock_guard lock(resultsMutex);
                    results.push_back(std::move(c));
                }
            });
        }
    }
    const auto floodTime = Clock::now() - floodStart;
    flooding = false;
    probes.clear();
    sampler.request_stop();
    sampler.join();
    const long peakKb = StatusField(pid, "VmHWM");

    // The counts and figures, printed for the record.
    std::map<std::pair<Kind, bool>, int> perKind;
    for (const Connection& c : results) {
        ++perKind[{c.kind, c.refusedSource}];
    }
    std::printf("flood: %zu connections in %.1f s by %d lanes\n", results.size(),
                std::chrono::duration<double>(floodTime).count(), kLanes);
    for (const auto& [key, count] : perKind) {
        std::printf("  %-12s from %s addresses: %d\n", kKindNames[static_cast<std::size_t>(key.first)],
                    key.second ? "refused" : "allowed", count);
    }
    std::printf("service checks answered in time: file size %d of %d, CPU usage %d of %d\n",
                fileChecks.answered.load(), fileChecks.asked.load(), cpuChecks.answered.load(),
                cpuChecks.asked.load());
    std::printf("agent memory: %ld kB idle, %ld kB peak (VmHWM), %ld kB highest sampled RSS; at most %ld threads\n",
                idleKb, peakKb, peakRssKb.load(), peakThreads.load());

    ASSERT_EQ(results.size(), static_cast<std::size_t>(kConnections)) << "the flood ran out of time";
    int wrong = 0;
    for (const Connection& c : results) {
        ASSERT_TRUE(c.connected) << "the agent stopped accepting";
        const std::string what = std::string(kKindNames[static_cast<std::size_t>(c.kind)]) + " request \"" +
                                 c.request.substr(0, 60) + "\"";
        if (c.refusedSource) {
            EXPECT_EQ(c.received, "") << "a refused address got an answer to a " << what;
            wrong += c.received.empty() ? 0 : 1;
            continue;
        }
        const auto expected = ExpectedAnswers(c.kind);
        const bool ok = c.received.starts_with(kGreeting) && c.closedByAgent &&
                        std::find(expected.begin(), expected.end(), c.received.substr(kGreeting.size())) !=
                            expected.end();
        EXPECT_TRUE(ok) << what << " got \"" << c.received << "\"" << (c.closedByAgent ? "" : " without a close");
        wrong += ok ? 0 : 1;
        if (wrong > 10) {
            FAIL() << "more than ten wrong answers";
        }
    }
    EXPECT_GT(fileChecks.asked.load(), 0);
    EXPECT_EQ(fileChecks.answered.load(), fileChecks.asked.load());
    EXPECT_GT(cpuChecks.asked.load(), 0);
    EXPECT_EQ(cpuChecks.answered.load(), cpuChecks.asked.load());
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, kMemoryBoundKb);

    EXPECT_TRUE(agent.Running());
    const auto status = agent.Stop();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}
