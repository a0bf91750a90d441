// Cycle benchmark: one check cycle of N jobs against loopback targets, with
// its wall time, processor time per job and peak memory, and the same
// open-port checks done by monitoring-plugins' check_tcp as a reference.
//
//   cycle_bench [--dir FOLDER]     everything below, printed as a table
//
// FOLDER (default: a new folder under /tmp) holds the installations; on a
// disk every Errors row costs a sync, on /dev/shm it does not.
//
// Targets (a listener process made before anything else): an open port that
// accepts and closes, a closed port, and a port that greets like an SSH
// server. Every cycle runs in a fresh child process so that its processor
// time and peak memory are its own.
#include "service/TJobModule.h"
#include "store/Database.h"
#include "store/Installer.h"
#include "store/TOptionInfo.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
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
constexpr int kReferenceChecks = 1000;
constexpr int kReferenceParallel = 64;

struct Targets {
    int openPort = 0;
    int closedPort = 0;
    int bannerPort = 0;
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "cycle_bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

int Listen(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) Fail("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) Fail("bind");
    if (::listen(fd, 65535) < 0) Fail("listen");
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) < 0) Fail("getsockname");
    port = ntohs(a.sin_port);
    return fd;
}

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

// The listener process: accepts on both ports until killed. The open port
// closes each connection at once; the banner port greets and waits for the
// client to close.
[[noreturn]] void RunListener(int openFd, int bannerFd) {
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = openFd;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, openFd, &ev);
    ev.data.fd = bannerFd;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, bannerFd, &ev);
    std::vector<epoll_event> events(1024);
    const size_t bannerLength = std::strlen(kBanner);
    for (;;) {
        const int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), -1);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == openFd || fd == bannerFd) {
                for (;;) {
                    const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                    if (c < 0) break;
                    if (fd == openFd) {
                        ::close(c);
                        continue;
                    }
                    ::send(c, kBanner, bannerLength, MSG_NOSIGNAL);
                    epoll_event cev{};
                    cev.events = EPOLLIN | EPOLLRDHUP;
                    cev.data.fd = c;
                    ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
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
    int Total() const { return open + closed + banner; }
};

void AddJobs(Database& db, const char* checkType, int port, int count, int& serial) {
    for (int i = 0; i < count; ++i, ++serial) {
        db.Execute("INSERT INTO Jobs VALUES ('Folders\\Bench\\',1,'bench" + std::to_string(serial) +
                   "','127.0.0.1',10,0,'',0,'',0,'','" + checkType + "'," + std::to_string(port) +
                   ",'','');");
    }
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
    std::printf("%-14s %6d %7.3f %7.3f %7.3f %7.3f %9.1f %9.1f %8.1f %6d%s\n", label.c_str(), n,
                wall, loadWall, runWall, writeWall, cpuAll / n * 1e6, cpuRun / n * 1e6,
                u3.ru_maxrss / 1024.0, rows, rows == mix.closed ? "" : "  (expected failures differ!)");
    std::fflush(stdout);
    if (FILE* f = std::fopen((dir / "cpu_per_job").c_str(), "w")) {
        std::fprintf(f, "%.9f\n", cpuAll / n);
        std::fclose(f);
    }
    return rows == mix.closed ? 0 : 1;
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

// What a cycle child wrote as its processor seconds per job.
double CpuPerJob(const std::filesystem::path& dir) {
    double v = 0;
    if (FILE* f = std::fopen((dir / "cpu_per_job").c_str(), "r")) {
        if (std::fscanf(f, "%lf", &v) != 1) v = 0;
        std::fclose(f);
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 10 && std::string(argv[1]) == "--cycle") {
        const Mix mix{std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5])};
        const Targets targets{std::atoi(argv[6]), std::atoi(argv[7]), std::atoi(argv[8])};
        try {
            return RunCycle(argv[2], mix, targets, argv[9]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cycle_bench: %s\n", e.what());
            return 2;
        }
    }
    std::filesystem::path base;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--dir") base = argv[i + 1];
    }
    if (base.empty()) {
        char pattern[] = "/tmp/orvane-cycle-bench-XXXXXX";
        if (!::mkdtemp(pattern)) Fail("mkdtemp");
        base = pattern;
    }

    RaiseFileLimit();
    Targets targets;
    const int openFd = Listen(targets.openPort);
    const int bannerFd = Listen(targets.bannerPort);
    targets.closedPort = ClosedPort();
    const pid_t listener = ::fork();
    if (listener < 0) Fail("fork");
    if (listener == 0) RunListener(openFd, bannerFd);
    ::close(openFd);
    ::close(bannerFd);

    std::printf("cycle benchmark in %s; open port %d, closed port %d, SSH-like banner port %d\n",
                base.c_str(), targets.openPort, targets.closedPort, targets.bannerPort);
    std::printf("mixed = one third each of open-port TCP, closed-port TCP and SSH banner jobs\n\n");
    std::printf("%-14s %6s %7s %7s %7s %7s %9s %9s %8s %6s\n", "jobs", "N", "wall s", "load s",
                "run s", "write s", "cpu us/j", "run us/j", "peak MB", "rows");
    int failures = 0;
    for (int n : {100, 1000, 10000}) {
        const Mix mix{n / 3 + n % 3, n / 3, n / 3};
        failures += SpawnCycle(argv[0], "mixed", mix, targets, base) != 0;
    }
    const Mix openOnly{1000, 0, 0};
    failures += SpawnCycle(argv[0], "open-tcp", openOnly, targets, base) != 0;
    failures += SpawnCycle(argv[0], "closed-tcp", Mix{0, 1000, 0}, targets, base) != 0;
    failures += SpawnCycle(argv[0], "ssh-banner", Mix{0, 0, 1000}, targets, base) != 0;
    std::printf("\ncolumns: wall = whole cycle; load/run/write = reading the jobs, running the "
                "workers, writing the Errors rows;\n  cpu us/j = user+sys of the whole cycle per "
                "job; run us/j = of the worker phase per job; rows = Errors rows written\n");
    RunReference(targets, CpuPerJob(CycleDir(base, "open-tcp", openOnly)));

    ::kill(listener, SIGTERM);
    ::waitpid(listener, nullptr, 0);
    if (!getenv("ORVANE_BENCH_KEEP")) std::filesystem::remove_all(base);
    return failures == 0 ? 0 : 1;
}
