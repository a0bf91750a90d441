// A cycle in a process whose threads the system refuses: the process is in a
// control group that allows few tasks, a limit the cycle's own measure of the
// process's limits does not see. Jobs whose thread is refused wait for other
// workers to end and run in the same cycle; when no thread can start at all,
// each job is given up, logged with its host and check type and counted as not
// run, and none of them is recorded as a failure of its host.
//
// The cycle runs in a forked child, which enters the control group (the limit
// counts every thread of a process), runs one cycle through the scheduler and
// reads the system log on a private /dev/log; it reports its figures and the
// scheduler's line to the test through a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "service/TJobModule.h"
#include "service/TJobThread.h"
#include "store/Installer.h"
#include "tests/service/CycleFixture.h"
#include "tests/service/HoldingServers.h"
#include "tests/support/PrivateDevLog.h"
#include "tests/support/TestInstallation.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where control groups with a task limit can be made: a cgroup v1 hierarchy
// with the pids controller, or a cgroup v2 one that offers it.
std::optional<fs::path> PidsHierarchy() {
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source, options;
        tail >> type >> source >> options;
        if (type == "cgroup" && ("," + options + ",").find(",pids,") != std::string::npos) return fs::path(mountPoint);
        if (type == "cgroup2") {
            std::ifstream controllers(fs::path(mountPoint) / "cgroup.controllers");
            std::string offered;
            std::getline(controllers, offered);
            if ((" " + offered + " ").find(" pids ") == std::string::npos) continue;
            // Groups made below get the controller only where the root hands it on.
            std::ofstream(fs::path(mountPoint) / "cgroup.subtree_control") << "+pids";
            std::ifstream enabled(fs::path(mountPoint) / "cgroup.subtree_control");
            std::string handedOn;
            std::getline(enabled, handedOn);
            if ((" " + handedOn + " ").find(" pids ") != std::string::npos) return fs::path(mountPoint);
        }
    }
    return std::nullopt;
}

bool WriteValue(const fs::path& file, const std::string& value) {
    std::ofstream out(file);
    out << value;
    out.flush();
    return static_cast<bool>(out);
}

std::size_t ReadNumber(const fs::path& file) {
    std::ifstream in(file);
    std::size_t n = 0;
    in >> n;
    return n;
}

// A control group of its own, removed once its processes have ended.
class TaskLimitGroup {
public:
    explicit TaskLimitGroup(const fs::path& hierarchy)
        : m_path(hierarchy / ("orvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(++s_made))) {
        std::error_code ec;
        m_made = fs::create_directory(m_path, ec);
    }
    ~TaskLimitGroup() {
        // The child has been reaped, but the group empties a moment later.
        for (int i = 0; i < 100 && ::rmdir(m_path.c_str()) != 0 && errno == EBUSY; ++i)
            std::this_thread::sleep_for(20ms);
    }
    bool Made() const { return m_made; }
    const fs::path& Path() const { return m_path; }

private:
    static inline int s_made = 0;
    fs::path m_path;
    bool m_made = false;
};

struct Case {
    int spareTasks;  // threads the group allows beyond those of the process as it enters
    int healthy;     // SSH jobs to a server that greets
    int closed;      // TCP jobs to a closed port
    std::chrono::milliseconds threadWaitLimit;
};

struct Outcome {
    std::size_t run = 0, notRun = 0, waited = 0;
    int rowsClosed = 0, rowsOther = 0, logged = 0, greeted = 0;
    double seconds = 0;
    std::string line;     // the scheduler's line for the cycle
    std::string problem;  // set up or ran wrong in the child
    std::string skip;     // why the case cannot run on this machine
};

[[noreturn]] void Report(int out, const std::string& text) {
    (void)!::write(out, text.data(), text.size());
    ::_exit(0);
}

// In the child: the servers, the control group, one cycle, the log entries.
[[noreturn]] void RunCycleInGroup(const Case& c, const TestInstallation& install, const fs::path& group, int out) {
    const int log = ListenOnPrivateDevLog();
    if (log < 0) Report(out, "problem no private /dev/log");
    HoldingServers servers;
    if (!servers.Ready()) Report(out, "problem no loopback servers");
    // The log is read as it is written: a full /dev/log queue would hold the
    // cycle up. Every refused job is named with its host and check type.
    std::atomic<bool> cycleDone{false};
    std::atomic<int> logged{0};
    std::thread logReader([&] {
        for (;;) {
            pollfd entry{log, POLLIN, 0};
            if (::poll(&entry, 1, 200) != 1) {
                if (cycleDone) return;
                continue;
            }
            char message[2048] = {};
            const ssize_t got = ::recv(log, message, sizeof message - 1, 0);
            if (got <= 0) return;
            const char* at = std::strstr(message, "check of ssh");
            if (at != nullptr && std::strstr(at, " (SSH) not run: cannot start a worker thread") != nullptr) ++logged;
        }
    });
    const int closedPort = ClosedPort();
    std::string sql = "INSERT INTO 'Jobs' VALUES ";
    for (int i = 0; i < c.healthy; ++i) sql += JobValues("ssh" + std::to_string(i), "SSH", servers.GreetingPort) + ",";
    for (int i = 0; i < c.closed; ++i) sql += JobValues("closed" + std::to_string(i), "TCP", closedPort) + ",";
    sql.back() = ';';
    install.Sql(kJobsDatabaseFile, sql);
    // The scheduler runs one cycle, as `orvanesvc --once` does, and writes its line.
    Cycle cycle(install);
    cycle.module.ThreadWaitLimit = c.threadWaitLimit;
    std::ostringstream line;
    TJobThread scheduler(true, &line);
    cycle.Wire(scheduler);

    if (!WriteValue(group / "cgroup.procs", std::to_string(::getpid()))) Report(out, "problem cannot enter the group");
    // One task more for the scheduler's own thread.
    const std::size_t tasks = ReadNumber(group / "pids.current") + 1;
    if (!WriteValue(group / "pids.max", std::to_string(tasks + c.spareTasks))) Report(out, "problem cannot set pids.max");
    const auto start = std::chrono::steady_clock::now();
    scheduler.Start();
    scheduler.WaitFor();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    WriteValue(group / "pids.max", "max");

    const auto& r = cycle.module.LastCycle();
    const std::string rows = install.QueryText(
        kErrorsDatabaseFile, "SELECT SUM(Host LIKE 'closed%' AND ErrorText = 'TCP Server Error.'), "
                             "SUM(NOT (Host LIKE 'closed%' AND ErrorText = 'TCP Server Error.')) FROM Errors;");
    int rowsClosed = 0, rowsOther = 0;
    std::sscanf(rows.c_str(), "%d|%d", &rowsClosed, &rowsOther);
    cycleDone = true;
    logReader.join();
    Report(out, std::to_string(r.JobsRun) + " " + std::to_string(r.JobsNotRun) + " " + std::to_string(r.JobsWaited) + " " +
           std::to_string(rowsClosed) + " " + std::to_string(rowsOther) + " " + std::to_string(logged.load()) + " " +
           std::to_string(servers.Greeted.load()) + " " + std::to_string(seconds) + "\n" + line.str());
}

// One cycle of the case's jobs in a new control group and installation.
Outcome RunCase(const Case& c) {
    Outcome failed;
    const auto hierarchy = PidsHierarchy();
    if (!hierarchy) {
        failed.skip = "no control group hierarchy with a task limit (pids) on this machine";
        return failed;
    }
    const TaskLimitGroup taskLimit(*hierarchy);
    const fs::path& group = taskLimit.Path();
    if (!taskLimit.Made()) {
        failed.problem = "cannot make the control group " + group.string();
        return failed;
    }
    const TestInstallation install;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        failed.problem = "no pipe";
        return failed;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        RunCycleInGroup(c, install, group, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[256];
    for (pollfd in{pipeFds[0], POLLIN, 0}; ::poll(&in, 1, 120000) == 1;) {
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    if (child > 0) {
        ::kill(child, SIGKILL);  // ended already, unless it hung
        ::waitpid(child, nullptr, 0);
    }
    Outcome o;
    std::istringstream fields(text);
    if (text.rfind("problem ", 0) == 0 || !(fields >> o.run >> o.notRun >> o.waited >> o.rowsClosed >> o.rowsOther >>
                                             o.logged >> o.greeted >> o.seconds))
        o.problem = text.empty() ? "the child reported nothing" : text;
    std::getline(fields, o.line);  // the rest of the figures' line
    std::getline(fields, o.line);
    return o;
}

TEST(ThreadShort, RefusedThreadsWaitForWorkersToEndAndEveryJobRuns) {
    // About a tenth of the jobs can run at once; each holds its connection for about a second.
    const Case c{40, 150, 10, 30s};
    const Outcome o = RunCase(c);
    if (!o.skip.empty()) GTEST_SKIP() << o.skip;
    ASSERT_EQ(o.problem, "");
    EXPECT_EQ(o.run, static_cast<std::size_t>(c.healthy + c.closed));
    EXPECT_EQ(o.notRun, 0u);
    EXPECT_GT(o.waited, 0u) << "no job had to wait: the limit did not bite";
    EXPECT_EQ(o.rowsClosed, c.closed);
    EXPECT_EQ(o.rowsOther, 0) << "a refused thread was recorded as a failure of its host";
    EXPECT_EQ(o.greeted, c.healthy);
    EXPECT_EQ(o.logged, 0);
    EXPECT_EQ(o.line.rfind("cycle: " + std::to_string(c.healthy + c.closed) + " jobs run", 0), 0u) << o.line;
    EXPECT_NE(o.line.find(", " + std::to_string(c.closed) + " failures recorded, " + std::to_string(o.waited) +
                          " waited for a slot"),
              std::string::npos)
        << o.line;
}

TEST(ThreadShort, WhenNoThreadCanStartEveryJobIsLoggedAsNotRunAndNoneFails) {
    const Case c{0, 30, 0, 1000ms};
    const Outcome o = RunCase(c);
    if (!o.skip.empty()) GTEST_SKIP() << o.skip;
    ASSERT_EQ(o.problem, "");
    EXPECT_EQ(o.run, 0u);
    EXPECT_EQ(o.notRun, static_cast<std::size_t>(c.healthy));
    EXPECT_EQ(o.rowsClosed + o.rowsOther, 0);
    EXPECT_EQ(o.logged, c.healthy);
    EXPECT_EQ(o.greeted, 0);
    EXPECT_EQ(o.line.rfind("cycle: 0 jobs run", 0), 0u) << o.line;
    EXPECT_NE(o.line.find(", " + std::to_string(c.healthy) + " not run, 0 failures recorded"), std::string::npos)
        << o.line;
    // The first job waits out the limit; the later ones, refused at once with
    // nothing running that could end, do not wait it again each.
    EXPECT_LT(o.seconds, 10.0) << "each refused job waited the whole limit";
}

}  // namespace
