// The service's errors database under real faults: the service killed while it
// writes a cycle's rows, a file system that is really full, and a lock held by
// another process for longer than a cycle. In every case no row may be written
// twice and none may go missing except the unwritten rows of a killed cycle.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "store/Database.h"
#include "store/Installer.h"
#include "platform/UniqueFd.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/TestInstallation.h"

namespace {

using namespace std::chrono_literals;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int ClosedPort() { return ClosedLoopbackPort(); }

// `count` TCP jobs h1..hN against a loopback port where nothing listens: each
// fails at once, so every cycle queues exactly `count` rows.
void AddFailingJobs(const TestInstallation& install, int count) {
    install.Sql(kJobsDatabaseFile,
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
                    ") INSERT INTO Jobs SELECT 'Folders\\', 1, 'h' || i, '127.0.0.1', 0, 0, '', 0, '', 0, '', 'TCP', " +
                    std::to_string(ClosedPort()) + ", '', '' FROM n;");
}

// Cycles the service reported: one per "cycle:" or "cycle failed:" line, and
// the count a summary line gives ("cycles 2 to 40 (39 cycles, ...").
std::size_t CyclesIn(const std::string& output) {
    std::size_t cycles = 0;
    std::istringstream in(output);
    static const std::regex summary(R"(^cycles \d+ to \d+ \((\d+) cycles)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (line.rfind("cycle:", 0) == 0 || line.rfind("cycle failed:", 0) == 0)
            ++cycles;
        else if (std::regex_search(line, m, summary))
            cycles += std::stoul(m[1]);
    }
    return cycles;
}

// Every host's rows: checks that each host has exactly `perHost` rows and the
// file passes SQLite's integrity check.
void ExpectRowsPerHost(const std::string& errorsDb, int hosts, std::size_t perHost) {
    auto db = Database::Open(errorsDb);
    auto check = db.Prepare("PRAGMA integrity_check;");
    ASSERT_TRUE(check.Step());
    EXPECT_EQ(check.ColumnText(0), "ok");
    auto q = db.Prepare("SELECT COUNT(DISTINCT Host), MIN(n), MAX(n), SUM(n) FROM "
                        "(SELECT Host, COUNT(*) AS n FROM Errors GROUP BY Host);");
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.ColumnInt(0), perHost > 0 ? hosts : 0);
    EXPECT_EQ(static_cast<std::size_t>(q.ColumnInt64(1)), perHost) << "fewest rows of one host";
    EXPECT_EQ(static_cast<std::size_t>(q.ColumnInt64(2)), perHost) << "most rows of one host";
}

// For a service ended by a stop: the stop may land while a cycle starts its
// jobs, and the jobs it did not start have one row fewer, which is no loss.
// Checks that every job that ran (as the cycle lines count them) has its one
// row, that hosts differ by one row at most, and the file is sound.
void ExpectARowForEveryJobRun(const std::string& errorsDb, int hosts, const std::string& output) {
    static const std::regex jobsRun(R"(^cycles?[: ].*?(\d+) jobs run)");
    std::size_t ran = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, jobsRun)) ran += std::stoul(m[1]);
    }
    ASSERT_GE(ran, static_cast<std::size_t>(hosts)) << output;
    auto db = Database::Open(errorsDb);
    auto check = db.Prepare("PRAGMA integrity_check;");
    ASSERT_TRUE(check.Step());
    EXPECT_EQ(check.ColumnText(0), "ok");
    auto q = db.Prepare("SELECT COUNT(*), MIN(n), MAX(n), SUM(n) FROM (SELECT Host, COUNT(*) AS n FROM Errors GROUP BY Host);");
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.ColumnInt(0), hosts) << output;
    EXPECT_LE(q.ColumnInt64(2) - q.ColumnInt64(1), 1) << "rows of one host against another\n" << output;
    EXPECT_EQ(static_cast<std::size_t>(q.ColumnInt64(3)), ran) << "a row for every job run\n" << output;
}

void SetScanTimeOut(const TestInstallation& install, int minutes) {
    install.Sql(kOptionsDatabaseFile, "UPDATE 'Options' SET ScanTimeOut=" + std::to_string(minutes) + ";");
}

TEST(ErrorsDatabaseFaults, KilledWhileWritingACycleLeavesASoundFileWithoutDuplicates) {
    constexpr int kJobs = 600;
    TestInstallation install;
    AddFailingJobs(install, kJobs);
    const std::string errorsDb = (install.Folder() / kErrorsDatabaseFile).string();
    const std::string journal = kErrorsDatabaseFile + std::string("-journal");

    auto first = RunProgram({ORVANESVC, "--once"}, 120s);
    ASSERT_EQ(first.ExitCode, 0) << first.Output;
    ExpectRowsPerHost(errorsDb, kJobs, 1);

    // Kill the next run as soon as its errors transaction writes its journal,
    // that is while it writes. Tried a few times in case the kill lands after
    // the commit, or before the journal holds anything.
    bool killedMidWrite = false;
    std::size_t committed = 1;
    for (int attempt = 0; attempt < 5 && !killedMidWrite; ++attempt) {
        std::filesystem::remove(install.Folder() / journal);  // an empty one left by the last try
        const UniqueFd watch(::inotify_init1(IN_CLOEXEC));
        ASSERT_TRUE(watch);
        ASSERT_GE(::inotify_add_watch(watch.Get(), install.Folder().c_str(), IN_MODIFY), 0);
        ChildProcess service({ORVANESVC, "--once"}, install.Root() / "killed.out");
        bool seen = false;
        std::string events;
        while (!seen) {
            pollfd p{watch.Get(), POLLIN, 0};
            ASSERT_GT(::poll(&p, 1, 60000), 0) << "no journal written; files written: " << events << service.Output();
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = ::read(watch.Get(), buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) {
                    events += std::string(event->name) + " ";
                    if (journal == event->name) seen = true;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        service.Signal(SIGKILL);
        ASSERT_TRUE(service.WaitFor(10s).has_value());
        // A journal left behind means the transaction never committed.
        std::error_code ec;
        const auto journalSize = std::filesystem::file_size(install.Folder() / journal, ec);
        if (ec) ++committed;  // that run finished its transaction first
        killedMidWrite = !ec && journalSize > 0;
    }
    EXPECT_TRUE(killedMidWrite) << "no kill landed while the rows were written";
    // Opening the file rolls the hot journal back: the killed cycle left nothing.
    ExpectRowsPerHost(errorsDb, kJobs, committed);

    auto last = RunProgram({ORVANESVC, "--once"}, 120s);
    ASSERT_EQ(last.ExitCode, 0) << last.Output;
    ExpectRowsPerHost(errorsDb, kJobs, committed + 1);
}

TEST(ErrorsDatabaseFaults, ALockHeldLongerThanACycleLosesAndDuplicatesNothing) {
    constexpr int kJobs = 20;
    TestInstallation install;
    AddFailingJobs(install, kJobs);
    SetScanTimeOut(install, 0);  // cycles back to back
    const std::string errorsDb = (install.Folder() / kErrorsDatabaseFile).string();

    auto holder = Database::Open(errorsDb);
    holder.Execute("BEGIN EXCLUSIVE;");
    ChildProcess service({ORVANESVC, "--foreground"}, install.Root() / "service.out");
    // The first cycle has ended under the lock and kept its rows.
    ASSERT_TRUE(WaitUntil([&] { return Contains(service.Output(), "kept for the next cycle"); }, 60s))
        << service.Output();
    std::this_thread::sleep_for(300ms);  // a few more cycles meet the lock
    holder.Execute("COMMIT;");
    service.Signal(SIGTERM);
    ASSERT_EQ(service.WaitFor(60s), std::optional<int>(0)) << service.Output();
    const std::string output = service.Output();
    ASSERT_GE(CyclesIn(output), 1u) << output;
    ExpectARowForEveryJobRun(errorsDb, kJobs, output);
    EXPECT_FALSE(Contains(output, "dropped")) << output;
}

TEST(ErrorsDatabaseFaults, AFullFileSystemKeepsTheRowsUntilSpaceReturns) {
    constexpr int kJobs = 20;
    TestInstallation install;
    AddFailingJobs(install, kJobs);
    SetScanTimeOut(install, 0);
    // errors.db goes onto a small tmpfs in a mount namespace of its own, which
    // a sleeping process holds; the service runs in it, the test reaches the
    // files through /proc/PID/root.
    const auto full = install.Folder() / "full";
    std::filesystem::create_directory(full);
    std::filesystem::copy_file(install.Folder() / kErrorsDatabaseFile, install.Root() / "errors.template");
    ChildProcess holder({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                         "mount -t tmpfs -o size=64k,mode=0700 orvane-full " + full.string() + " && cp " +
                             (install.Root() / "errors.template").string() + " " + full.string() +
                             "/errors.db && echo mounted && exec sleep 600"},
                        install.Root() / "holder.out");
    const bool mounted = WaitUntil([&] { return Contains(holder.Output(), "mounted"); }, 20s);
    if (!mounted) {
        GTEST_SKIP() << "cannot mount a small tmpfs in a private mount namespace here: " << holder.Output();
    }
    const auto inside = std::filesystem::path("/proc") / std::to_string(holder.Pid()) / "root" / full.relative_path();
    {
        // Point the installation's errors database at the small file system.
        const auto values = install.Registry() / "HKEY_LOCAL_MACHINE/SOFTWARE/Kestrane/Orvane/values";
        std::ifstream in(values);
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        const auto at = s.find("EDatabasePath=");
        ASSERT_NE(at, std::string::npos);
        s.insert(at + std::string("EDatabasePath=").size(), "full/");
        std::ofstream(values, std::ios::trunc) << s;
    }
    {
        // Fill it up to the last byte.
        std::ofstream filler(inside / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
        }
    }
    ASSERT_LT(std::filesystem::space(inside).available, 4096u);

    ChildProcess service({"/usr/bin/nsenter", "--mount=/proc/" + std::to_string(holder.Pid()) + "/ns/mnt", "--",
                          ORVANESVC, "--foreground"},
                         install.Root() / "service.out");
    ASSERT_TRUE(WaitUntil([&] { return Contains(service.Output(), "kept for the next cycle"); }, 60s))
        << service.Output();
    std::filesystem::remove(inside / "filler");
    service.Signal(SIGTERM);
    ASSERT_EQ(service.WaitFor(60s), std::optional<int>(0)) << service.Output();
    const std::string output = service.Output();
    EXPECT_FALSE(Contains(output, "dropped")) << output;
    EXPECT_FALSE(Contains(output, " lost")) << output;

    // The file as the service left it, checked outside the namespace.
    const auto copy = install.Root() / "errors.after";
    std::filesystem::copy_file(inside / "errors.db", copy);
    ASSERT_FALSE(std::filesystem::exists(inside / "errors.db-journal"));
    ASSERT_GE(CyclesIn(output), 1u) << output;
    ExpectARowForEveryJobRun(copy.string(), kJobs, output);
}

}  // namespace
