#include "platform/ProcessLimits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace platform {
namespace {

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// Room kept free for what the cycle itself opens beside the probes: the
// databases, the alert mail, alert programs and their pipes, the log.
std::size_t Reserve(std::size_t limit) { return 32 + limit / 32; }

std::size_t Less(std::size_t limit, std::size_t used) {
    if (limit == kUnlimited) return kUnlimited;
    const std::size_t keep = used + Reserve(limit);
    return limit > keep ? limit - keep : 0;
}

std::size_t Limit(int resource) {
    rlimit r{};
    if (::getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return kUnlimited;
    return static_cast<std::size_t>(r.rlim_cur);
}

// The first number in a file, or kUnlimited when it cannot be read ("max").
std::size_t NumberIn(const char* path) {
    std::ifstream in(path);
    std::size_t v = 0;
    if (in >> v) return v;
    return kUnlimited;
}

std::size_t CountEntries(const char* folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

std::size_t CountLines(const char* path) {
    std::ifstream in(path);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// Threads of the whole machine now: the fourth field of /proc/loadavg, "running/total".
std::size_t MachineThreads() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c, runningTotal;
    if (!(in >> a >> b >> c >> runningTotal)) return 0;
    const auto slash = runningTotal.find('/');
    return slash == std::string::npos ? 0 : std::stoul(runningTotal.substr(slash + 1));
}

// Threads of every process whose real user is `uid`: what the kernel counts
// against that user's RLIMIT_NPROC. Processes that end while they are read
// are left out.
std::size_t ThreadsOfUser(uid_t uid) {
    std::error_code ec;
    std::size_t threads = 0;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(it->path() / "status");
        bool ours = false;
        std::size_t count = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string key;
            fields >> key;
            if (key == "Uid:") {
                unsigned long real = 0;
                ours = (fields >> real) && real == uid;
                if (!ours) break;
            } else if (key == "Threads:") {
                fields >> count;
            }
        }
        if (ours) threads += count;
    }
    return threads;
}

// Value of a "Name: N kB" line of /proc/meminfo, in bytes.
std::size_t MemInfoBytes(const std::string& name) {
    std::ifstream in("/proc/meminfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name + ":", 0) == 0) {
            std::istringstream fields(line.substr(name.size() + 1));
            std::size_t kb = 0;
            if (fields >> kb) return kb * 1024;
        }
    }
    return kUnlimited;
}

}  // namespace

WorkerCapacity MeasureWorkerCapacity(std::size_t stackSize) {
    WorkerCapacity c;
    // One socket per worker.
    c.ByFiles = Less(Limit(RLIMIT_NOFILE), CountEntries("/proc/self/fd"));

    // Every thread takes a process id of the machine; threads-max, pid_max and
    // the control group's pids.max bound them, and RLIMIT_NPROC for non-root.
    const std::size_t groupLimit = NumberIn("/sys/fs/cgroup/pids.max");
    const std::size_t threadLimit =
        std::min({NumberIn("/proc/sys/kernel/threads-max"), NumberIn("/proc/sys/kernel/pid_max"), groupLimit});
    std::size_t threadsUsed = kUnlimited;
    if (groupLimit == threadLimit) threadsUsed = NumberIn("/sys/fs/cgroup/pids.current");
    if (threadsUsed == kUnlimited) threadsUsed = MachineThreads();
    // Process ids belong to the whole machine: take no more than half of the
    // free ones, so that logins, cron and the alert programs can still start.
    c.ByThreads = Less(threadLimit, threadsUsed);
    if (c.ByThreads != kUnlimited) c.ByThreads /= 2;
    // RLIMIT_NPROC counts the threads of every process of the real user, not
    // of the whole machine.
    if (::geteuid() != 0) {
        const std::size_t userLimit = Limit(RLIMIT_NPROC);
        if (userLimit != kUnlimited) c.ByThreads = std::min(c.ByThreads, Less(userLimit, ThreadsOfUser(::getuid())));
    }

    // A thread's stack is two memory maps (the stack and its guard page).
    c.ByMaps = Less(NumberIn("/proc/sys/vm/max_map_count"), CountLines("/proc/self/maps"));
    if (c.ByMaps != kUnlimited) c.ByMaps /= 2;

    // Address space, when limited, and memory: a worker touches far less than
    // its stack, but count the whole stack against the address space and a
    // conservative 128 KiB against the free memory.
    const std::size_t perWorker = stackSize + 64 * 1024;
    std::size_t byMemory = kUnlimited;
    const std::size_t addressSpace = Limit(RLIMIT_AS);
    if (addressSpace != kUnlimited) byMemory = addressSpace / 2 / perWorker;
    const std::size_t available = MemInfoBytes("MemAvailable");
    if (available != kUnlimited) byMemory = std::min(byMemory, available / 2 / (128 * 1024));
    c.ByMemory = byMemory;

    c.Workers = std::max<std::size_t>(1, std::min({c.ByFiles, c.ByThreads, c.ByMaps, c.ByMemory}));
    return c;
}

std::string WorkerCapacity::Describe() const {
    auto text = [](std::size_t v) { return v == kUnlimited ? std::string("no limit") : std::to_string(v); };
    return std::to_string(Workers) + " (files " + text(ByFiles) + ", threads " + text(ByThreads) + ", maps " +
           text(ByMaps) + ", memory " + text(ByMemory) + ")";
}

}  // namespace platform
