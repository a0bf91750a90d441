// The workers a service account may start at once under its own process limit
// (RLIMIT_NPROC): the limit counts the threads of that account's processes, not
// those of the whole machine. A forked child becomes a throw-away account with
// a limit of 60, starts some idle processes of that account, measures, and
// starts as many threads as the measure promised.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProcessLimits.h"
#include "platform/WorkerThread.h"

namespace {

constexpr rlim_t kAccountLimit = 60;

struct Measured {
    long before = -1;   // capacity by threads with only the child running
    long after = -1;    // the same with `extra` more idle processes of the account
    long held = -1;     // the threads of those processes
    long started = -1;  // threads that started of the `after` promised
};

// Threads of process `pid` (a sanitizer may add one of its own to each).
long ThreadsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stol(line.substr(8));
    return -1;
}

// Idle processes of the calling account that end when the write end of the
// pipe `hold` is closed; returns the threads they hold, or -1.
long StartIdle(int count, const int (&hold)[2]) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    long threads = 0;
    for (int i = 0; i < count; ++i) {
        const pid_t p = ::fork();
        if (p < 0) return -1;
        if (p == 0) {
            ::close(hold[1]);
            // Running: whatever threads the process has by now, it keeps.
            (void)!::write(ready[1], "r", 1);
            char byte;
            while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        char byte;
        while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
        }
        threads += ThreadsOf(p);
    }
    ::close(ready[0]);
    ::close(ready[1]);
    return threads;
}

[[noreturn]] void MeasureAsAccount(uid_t account, int extra, int out) {
    Measured m;
    rlimit limit{kAccountLimit, kAccountLimit};
    if (::setgroups(0, nullptr) != 0 || ::setgid(account) != 0 || ::setrlimit(RLIMIT_NPROC, &limit) != 0 ||
        ::setuid(account) != 0)
        ::_exit(2);
    const std::size_t stack = platform::WorkerThread::DefaultStackSize();
    m.before = static_cast<long>(platform::MeasureWorkerCapacity(stack).ByThreads);
    int hold[2];
    if (::pipe(hold) != 0 || (m.held = StartIdle(extra, hold)) < extra) ::_exit(3);
    // The idle processes exist once fork has returned.
    m.after = static_cast<long>(platform::MeasureWorkerCapacity(stack).ByThreads);
    {
        std::vector<std::unique_ptr<platform::WorkerThread>> threads;
        int release[2];
        if (::pipe(release) != 0) ::_exit(3);
        try {
            for (long i = 0; i < m.after; ++i)
                threads.push_back(std::make_unique<platform::WorkerThread>(
                    [fd = release[0]] {
                        char byte;
                        while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
                        }
                    },
                    stack));
        } catch (const std::exception&) {
        }
        m.started = static_cast<long>(threads.size());
        ::close(release[1]);  // every thread returns; the vector joins them
    }
    ::close(hold[1]);
    (void)!::write(out, &m, sizeof m);
    ::_exit(0);
}

TEST(ThreadCapacity, UnderAnAccountsProcessLimitTheCapacityCountsThatAccountsOwnThreads) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become a throw-away account";
    constexpr int kExtra = 10;
    const uid_t account = 3'900'000 + static_cast<uid_t>(::getpid() % 100'000);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        MeasureAsAccount(account, kExtra, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    Measured m;
    const ssize_t got = ::read(pipeFds[0], &m, sizeof m);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child could not become the account or start its processes";
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof m));

    std::printf("capacity by threads under a limit of %d: %ld; with %ld more threads of the account: %ld\n",
                static_cast<int>(kAccountLimit), m.before, m.held, m.after);
    // The machine's thousands of threads do not count: the account holds one.
    EXPECT_GT(m.before, kExtra) << "capacity " << m.before << " under a limit of " << kAccountLimit;
    EXPECT_LT(m.before, static_cast<long>(kAccountLimit));
    // Every further thread of the account takes one place.
    EXPECT_EQ(m.after, m.before - m.held);
    // And what was promised can be had.
    EXPECT_EQ(m.started, m.after);
}

}  // namespace
