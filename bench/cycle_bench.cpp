// Cycle benchmark: one check cycle of N jobs against loopback targets, with
// its wall time, processor time per job and peak memory, and the same
// open-port checks done by monitoring-plugins' check_tcp as a reference.
//
//   cycle_bench [--dir FOLDER] [--sizes N,N,...] [--only PARTS]
//
// FOLDER (default: a new folder under /tmp) holds the installations; on a
// disk every Errors row costs a sync, on /dev/shm it does not. --sizes gives
// the mixed cycles to run (default 100,1000,10000,30000,45000); --only picks
// some of the parts: mixed, kinds (1,000 jobs of one kind each), reference
// (check_tcp), ping (1,000 Ping jobs beside fping), state (10,000 mixed jobs
// in two whole cycles, with the checks' states kept and without; not in the
// default set), history (the same with the states, without the history
// database and with it, three runs each in turns; not in the default set).
//
// Targets (listener processes made before anything else, sharing the same
// listening sockets, so that the held connections of big cycles are spread
// over several processes' descriptor limits): an open port that accepts and
// closes, a closed port, and a port that greets like an SSH server, each on
// several loopback addresses, since one destination address and port give
// only the ephemeral port range's worth of connections at once. Every cycle
// runs in a fresh child process so that its processor time and peak memory
// are its own.
#include "service/TJobModule.h"
#include "store/Database.h"
#include "store/Installer.h"
#include "store/TOptionInfo.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCheckTcp = "/usr/lib/nagios/plugins/check_tcp";
constexpr const char* kBanner = "SSH-2.0-OrvaneBench_1.0\r\n";
constexpr const char* kFping = "/usr/bin/fping";
constexpr int kReferenceChecks = 1000;
constexpr int kReferenceParallel = 64;
constexpr int kAddresses = 8;         // jobs go to 127.0.0.1 to 127.0.0.8 in turn
constexpr int kListenerProcesses = 4;
constexpr int kPingJobs = 1000;

struct Targets {
    int openPort = 0;
    int closedPort = 0;
    int bannerPort = 0;
};

std::string JobAddress(int serial) { return "127.0.0." + std::to_string(1 + serial % kAddresses); }

// The address of Ping job i: 127.1.x.y, all of them answered by loopback.
std::string PingAddress(int i) { return "127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250); }

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "cycle_bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

// Listens on 127.0.0.`host`:port (port 0: a new one, written back).
int Listen(int host, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) Fail("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<unsigned>(host));
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) Fail("bind");
    if (::listen(fd, 65535) < 0) Fail("listen");
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) < 0) Fail("getsockname");
    port = ntohs(a.sin_port);
    return fd;
}

int Listen(int& port) { return Listen(1, port); }

int ClosedPort() {
    int port = 0;
    ::close(Listen(port));
    return port;
}

void RaiseFileLimit() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
}

// A listener process: accepts on the listening sockets until killed. The open
// port's sockets close each connection at once; the banner port's greet and
// wait for the client to close. Several such processes share the sockets.
[[noreturn]] void RunListener(const std::vector<int>& openFds, const std::vector<int>& bannerFds) {
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    auto watch = [ep](int fd, std::uint32_t events) {
        epoll_event ev{};
        ev.events = events;
        ev.data.fd = fd;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
    };
    for (int fd : openFds) watch(fd, EPOLLIN | EPOLLEXCLUSIVE);
    for (int fd : bannerFds) watch(fd, EPOLLIN | EPOLLEXCLUSIVE);
    auto isIn = [](const std::vector<int>& fds, int fd) {
        return std::find(fds.begin(), fds.end(), fd) != fds.end();
    };
    std::vector<epoll_event> events(1024);
    const size_t bannerLength = std::strlen(kBanner);
    for (;;) {
        const int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            const bool open = isIn(openFds, fd);
            if (open || isIn(bannerFds, fd)) {
                for (;;) {
                    const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                    if (c < 0) break;
                    if (open) {
                        ::close(c);
                        continue;
                    }
                    ::send(c, kBanner, bannerLength, MSG_NOSIGNAL);
                    watch(c, EPOLLIN | EPOLLRDHUP);
                }
                continue;
            }
            char buffer[256];
            const ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);
            if (r <= 0 && !(r < 0 && errno == EAGAIN)) ::close(fd);
        }
    }
}

struct Mix {
    int open = 0;
    int closed = 0;
    int banner = 0;
    int ping = 0;
    int Total() const { return open + closed + banner + ping; }
};

void AddJob(Database& db, const std::string& address, const char* checkType, int port, int serial) {
    db.Execute("INSERT INTO Jobs VALUES ('Folders\\Bench\\',1,'bench" + std::to_string(serial) + "','" + address +
               "',10,0,'',0,'',0,'','" + checkType + "'," + std::to_string(port) + ",'','');");
}

void AddJobs(Database& db, const char* checkType, int port, int count, int& serial) {
    for (int i = 0; i < count; ++i, ++serial) AddJob(db, JobAddress(serial), checkType, port, serial);
}

double CpuSeconds(const rusage& u) {
    auto s = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

rusage Usage(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return u;
}

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Two whole cycles (MainCheck) of the same jobs with the checks' states kept
// (notify on change) or without the state tables (as before they came): wall
// and processor time per job of each, and the states' share of the transaction.
int RunStateCycles(const std::string& label, TJobModule& module, int n) {
    const bool keep = label != "state-off";
    if (!keep) {
        auto db = Database::Open(module.EDatabasePath);
        for (const char* table : {"CheckState", "Outages", "MonitorState"}) db.Execute(std::string("DROP TABLE ") + table + ";");
    }
    for (int cycle = 1; cycle <= 2; ++cycle) {
        const rusage u0 = Usage(RUSAGE_SELF);
        const auto t0 = Clock::now();
        module.MainCheck();
        const double wall = Since(t0);
        const rusage u1 = Usage(RUSAGE_SELF);
        const CycleReport& r = module.LastCycle();
        std::printf("%-11s cycle %d %6d jobs: wall %.3f s, probe %.3f s, cpu %.1f us/job, states written in %.1f ms, "
                    "%zu rows, %zu notices%s",
                    label.c_str(), cycle, n, wall, r.LongestProbe, (CpuSeconds(u1) - CpuSeconds(u0)) / n * 1e6,
                    r.StateWriteSeconds * 1e3, r.FailuresRecorded, r.Notices, r.StateKept == keep ? "" : "  (state!)");
        if (!module.HDatabasePath.empty())
            std::printf(", %zu samples written in %.1f ms%s, housekeeping %.1f ms", r.HistorySamples,
                        r.HistoryWriteSeconds * 1e3, r.HistoryFailed ? " (failed!)" : "", r.HousekeepingSeconds * 1e3);
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

// One cycle in this (child) process; prints one row of the table.
int RunCycle(const std::string& label, const Mix& mix, const Targets& targets,
             const std::filesystem::path& dir) {
    RaiseFileLimit();
    ::setenv("ORVANE_REGISTRY", (dir / "registry").c_str(), 1);
    InstallSettings settings;
    settings.Folder = dir / "install";
    Install(settings, [](const std::string&) {});
    const auto jobsDb = (settings.Folder / kJobsDatabaseFile).string();
    {
        auto db = Database::Open(jobsDb);
        db.Execute("BEGIN;");
        int serial = 0;
        AddJobs(db, "TCP", targets.openPort, mix.open, serial);
        AddJobs(db, "TCP", targets.closedPort, mix.closed, serial);
        AddJobs(db, "SSH", targets.bannerPort, mix.banner, serial);
        // A Ping job's CheckPort is its time-out: an answer lost on loopback shows as a row, not a hang.
        for (int i = 0; i < mix.ping; ++i, ++serial) AddJob(db, PingAddress(i), "Ping", 5, serial);
        db.Execute("COMMIT;");
    }
    TOptionInfo options;
    ReadOptions((settings.Folder / kOptionsDatabaseFile).string(), options);
    std::vector<std::string> jobList;
    TJobModule module;
    module.JobList = &jobList;
    module.DatabasePath = jobsDb;
    module.ODatabasePath = (settings.Folder / kOptionsDatabaseFile).string();
    module.UDatabasePath = (settings.Folder / kUpdateDatabaseFile).string();
    module.EDatabasePath = (settings.Folder / kErrorsDatabaseFile).string();
    module.Options = &options;
    if (label.rfind("history-", 0) == 0) {
        options.AlertMode = 1;
        if (label == "history-on") module.HDatabasePath = (settings.Folder / "history.db").string();
        return RunStateCycles(label, module, mix.Total());
    }
    if (label.rfind("state-", 0) == 0) {
        options.AlertMode = 1;
        return RunStateCycles(label, module, mix.Total());
    }

    // The cycle of MainCheck, phase by phase.
    const rusage u0 = Usage(RUSAGE_SELF);
    const auto t0 = Clock::now();
    if (module.CheckScanUpdate() == 0) module.ScanUpdate();
    const double loadWall = Since(t0);
    const rusage u1 = Usage(RUSAGE_SELF);
    const auto t1 = Clock::now();
    module.RunCheck();
    const double runWall = Since(t1);
    const rusage u2 = Usage(RUSAGE_SELF);
    const auto t2 = Clock::now();
    module.CheckErrors();
    const double writeWall = Since(t2);
    const rusage u3 = Usage(RUSAGE_SELF);
    const double wall = Since(t0);

    int rows = 0;
    {
        auto db = Database::Open(module.EDatabasePath);
        auto q = db.Prepare("SELECT COUNT(*) FROM Errors;");
        if (q.Step()) rows = q.ColumnInt(0);
    }
    const int n = mix.Total();
    const double cpuAll = CpuSeconds(u3) - CpuSeconds(u0);
    const double cpuRun = CpuSeconds(u2) - CpuSeconds(u1);
    const CycleReport& report = module.LastCycle();
    const bool allRun = report.JobsRun == static_cast<std::size_t>(n) && report.JobsNotRun == 0;
    const bool rowsRight = rows == mix.closed;
    std::printf("%-14s %6d %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %9.1f %9.1f %8.1f %6d %6zu %6zu %7.3f %6zu%s%s\n",
                label.c_str(), n, wall, report.LongestProbe, wall - report.LongestProbe, loadWall, runWall, report.StartSeconds, writeWall, cpuAll / n * 1e6,
                cpuRun / n * 1e6, u3.ru_maxrss / 1024.0, rows, report.JobsRun, report.JobsWaited, report.LongestWait,
                report.Slots,
                rowsRight ? "" : "  (expected failures differ!)", allRun ? "" : "  (not every job ran!)");
    std::fflush(stdout);
    if (FILE* f = std::fopen((dir / "figures").c_str(), "w")) {
        std::fprintf(f, "%.9f %.9f %.9f\n", cpuAll / n, wall, runWall);
        std::fclose(f);
    }
    return rowsRight && allRun ? 0 : 1;
}

std::filesystem::path CycleDir(const std::filesystem::path& base, const std::string& label,
                               const Mix& mix) {
    return base / (label + "-" + std::to_string(mix.Total()));
}

int SpawnCycle(const char* self, const std::string& label, const Mix& mix, const Targets& targets,
               const std::filesystem::path& base) {
    const auto dir = CycleDir(base, label, mix);
    std::filesystem::create_directories(dir);
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) Fail("fork");
    if (pid == 0) {
        std::vector<std::string> args = {self,
                                         "--cycle",
                                         label,
                                         std::to_string(mix.open),
                                         std::to_string(mix.closed),
                                         std::to_string(mix.banner),
                                         std::to_string(mix.ping),
                                         std::to_string(targets.openPort),
                                         std::to_string(targets.closedPort),
                                         std::to_string(targets.bannerPort),
                                         dir.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// check_tcp against the open port, kReferenceChecks times, kReferenceParallel at once.
void RunReference(const Targets& targets, double ourCpuPerCheck) {
    if (::access(kCheckTcp, X_OK) != 0) {
        std::printf("\nreference: %s not found (package monitoring-plugins-basic)\n", kCheckTcp);
        return;
    }
    const std::string command = "seq " + std::to_string(kReferenceChecks) + " | xargs -P " +
                                std::to_string(kReferenceParallel) + " -I{} " + kCheckTcp +
                                " -H 127.0.0.1 -p " + std::to_string(targets.openPort) +
                                " >/dev/null";
    std::fflush(stdout);
    const rusage before = Usage(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double wall = Since(start);
    const rusage after = Usage(RUSAGE_CHILDREN);
    const double cpuPerCheck = (CpuSeconds(after) - CpuSeconds(before)) / kReferenceChecks;
    std::printf("\nreference: %d x check_tcp (xargs -P %d) to the open port: wall %.3f s, "
                "CPU %.1f us per check%s\n",
                kReferenceChecks, kReferenceParallel, wall, cpuPerCheck * 1e6,
                status == 0 ? "" : " (some checks failed!)");
    if (ourCpuPerCheck > 0) {
        std::printf("ratio: check_tcp uses %.1f times the CPU of one open-port TCP job of a cycle\n",
                    cpuPerCheck / ourCpuPerCheck);
    }
}

// What a cycle child wrote: its processor seconds per job, its wall and the
// wall of its worker phase.
struct Figures {
    double cpuPerJob = 0;
    double wall = 0;
    double runWall = 0;
};

Figures ReadFigures(const std::filesystem::path& dir) {
    Figures v;
    if (FILE* f = std::fopen((dir / "figures").c_str(), "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &v.cpuPerJob, &v.wall, &v.runWall) != 3) v = Figures{};
        std::fclose(f);
    }
    return v;
}

// fping on the Ping cycle's addresses, one request each 1 ms apart.
void RunFping(const std::filesystem::path& base, const Figures& ours) {
    if (::access(kFping, X_OK) != 0) {
        std::printf("\nfping: %s not found (package fping)\n", kFping);
        return;
    }
    const auto list = base / "ping-addresses";
    if (FILE* f = std::fopen(list.c_str(), "w")) {
        for (int i = 0; i < kPingJobs; ++i) std::fprintf(f, "%s\n", PingAddress(i).c_str());
        std::fclose(f);
    }
    const std::string command = std::string(kFping) + " -q -i 1 -f " + list.string();
    std::fflush(stdout);
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double wall = Since(start);
    std::printf("\nping: %d Ping jobs: cycle wall %.3f s (workers %.3f s); fping -i 1 on the same addresses: "
                "wall %.3f s%s; cycle/fping %.2f, cycle - fping %+.3f s\n",
                kPingJobs, ours.wall, ours.runWall, wall, status == 0 ? "" : " (some addresses did not answer!)",
                wall > 0 ? ours.wall / wall : 0.0, ours.wall - wall);
}

std::vector<int> ParseSizes(const std::string& text) {
    std::vector<int> sizes;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t comma = text.find(',', at);
        sizes.push_back(std::atoi(text.substr(at, comma - at).c_str()));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return sizes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 11 && std::string(argv[1]) == "--cycle") {
        const Mix mix{std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])};
        const Targets targets{std::atoi(argv[7]), std::atoi(argv[8]), std::atoi(argv[9])};
        try {
            return RunCycle(argv[2], mix, targets, argv[10]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cycle_bench: %s\n", e.what());
            return 2;
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
    std::filesystem::path base;
    std::vector<int> sizes = {100, 1000, 10000, 30000, 45000};
    std::string only = "mixed,kinds,reference,ping";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--dir") base = argv[i + 1];
        if (std::string(argv[i]) == "--sizes") sizes = ParseSizes(argv[i + 1]);
        if (std::string(argv[i]) == "--only") only = argv[i + 1];
    }
    const auto wanted = [&only](const char* part) { return only.find(part) != std::string::npos; };
    if (base.empty()) {
        char pattern[] = "/tmp/orvane-cycle-bench-XXXXXX";
        if (!::mkdtemp(pattern)) Fail("mkdtemp");
        base = pattern;
    }

    RaiseFileLimit();
    Targets targets;
    std::vector<int> openFds, bannerFds;
    openFds.push_back(Listen(1, targets.openPort));
    bannerFds.push_back(Listen(1, targets.bannerPort));
    for (int host = 2; host <= kAddresses; ++host) {
        openFds.push_back(Listen(host, targets.openPort));
        bannerFds.push_back(Listen(host, targets.bannerPort));
    }
    targets.closedPort = ClosedPort();
    std::vector<pid_t> listeners;
    for (int i = 0; i < kListenerProcesses; ++i) {
        const pid_t listener = ::fork();
        if (listener < 0) Fail("fork");
        if (listener == 0) RunListener(openFds, bannerFds);
        listeners.push_back(listener);
    }
    for (int fd : openFds) ::close(fd);
    for (int fd : bannerFds) ::close(fd);

    std::printf("cycle benchmark in %s; open port %d, closed port %d, SSH-like banner port %d on 127.0.0.1 to "
                "127.0.0.%d, %d listener processes\n",
                base.c_str(), targets.openPort, targets.closedPort, targets.bannerPort, kAddresses,
                kListenerProcesses);
    std::printf("mixed = one third each of open-port TCP, closed-port TCP and SSH banner jobs\n\n");
    std::printf("%-14s %6s %7s %7s %7s %7s %7s %7s %7s %9s %9s %8s %6s %6s %6s %7s %6s\n", "jobs", "N", "wall s",
                "probe s", "over s", "load s", "run s", "start s", "write s", "cpu us/j", "run us/j", "peak MB", "rows", "run", "waited", "wait s", "slots");
    int failures = 0;
    if (wanted("mixed")) {
        for (int n : sizes) {
            const Mix mix{n / 3 + n % 3, n / 3, n / 3};
            failures += SpawnCycle(argv[0], "mixed", mix, targets, base) != 0;
        }
    }
    const Mix openOnly{1000, 0, 0};
    if (wanted("kinds")) {
        failures += SpawnCycle(argv[0], "open-tcp", openOnly, targets, base) != 0;
        failures += SpawnCycle(argv[0], "closed-tcp", Mix{0, 1000, 0}, targets, base) != 0;
        failures += SpawnCycle(argv[0], "ssh-banner", Mix{0, 0, 1000}, targets, base) != 0;
    }
    if (wanted("state")) {
        // The checks' states: the same 10,000 mixed jobs with and without them.
        std::printf("\n");
        const Mix mix{3334, 3333, 3333};
        int run = 0;
        for (const char* label : {"state-off", "state-on", "state-off", "state-on"})
            failures += SpawnCycle(argv[0], label, mix, targets, base / ("state-run" + std::to_string(++run))) != 0;
    }
    if (wanted("history")) {
        // The history database: the same 10,000 mixed jobs in whole cycles
        // with the checks' states, without the history (as before it came)
        // and with it, in turns.
        std::printf("\n");
        const Mix mix{3334, 3333, 3333};
        int run = 0;
        for (const char* label : {"history-off", "history-on", "history-off", "history-on", "history-off", "history-on"})
            failures += SpawnCycle(argv[0], label, mix, targets, base / ("history-run" + std::to_string(++run))) != 0;
    }
    const Mix pings{0, 0, 0, kPingJobs};
    if (wanted("ping")) failures += SpawnCycle(argv[0], "ping", pings, targets, base) != 0;
    std::printf("\ncolumns: wall = whole cycle; probe s = the slowest probe of the cycle; over s = wall - probe s;\n"
                "  load/run/write = reading the jobs, running the "
                "workers, writing the Errors rows;\n  start s = from the start of the run until the last worker was started; cpu us/j = user+sys of the whole cycle per "
                "job; run us/j = of the worker phase per job; rows = Errors rows written;\n"
                "  run = jobs run; waited = jobs that waited for a free slot; wait s = the longest wait; "
                "slots = workers the process could hold at once\n");
    if (wanted("reference")) RunReference(targets, ReadFigures(CycleDir(base, "open-tcp", openOnly)).cpuPerJob);
    if (wanted("ping")) RunFping(base, ReadFigures(CycleDir(base, "ping", pings)));

    for (const pid_t listener : listeners) {
        ::kill(listener, SIGTERM);
        ::waitpid(listener, nullptr, 0);
    }
    if (!getenv("ORVANE_BENCH_KEEP")) std::filesystem::remove_all(base);
    return failures == 0 ? 0 : 1;
}
