// Host list state benchmark, on the offscreen platform unless QT_QPA_PLATFORM
// says otherwise: a folder of 2,500 hosts of 4 checks (10,000 checks) whose
// state the service keeps in the errors database. Times the folder's first
// fill with state, the poll that finds nothing new, the poll after a cycle that
// changed a tenth of the states, the same with the list sorted by state, and
// the search field's filter.
//
//   hoststate_bench [--runs N]     (default 7 runs of each)
#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/mainwindow/CheckStateStore.h"
#include "console/mainwindow/FolderStore.h"
#include "console/mainwindow/MainWindow.h"
#include "bench/BenchInstallation.h"
#include "store/Database.h"
#include "store/Installer.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each host gets one job per check name, so the list should hold 2,500 host nodes and 10,000 check
// nodes; the exit code at the end compares the list's counts against these products.
constexpr int kHosts = 2500;
constexpr int kChecksPerHost = 4;
constexpr const char* kChecks[kChecksPerHost] = {"TCP", "HTTP", "Ping", "SSH"};
// StoreStates picks from these eight by an index taken modulo 8, so with turn 0 six checks in
// every eight are up, one is down and one is unknown.
constexpr const char* kStates[] = {"up", "up", "up", "up", "up", "up", "down", "unknown"};

// Converts a steady_clock duration to fractional milliseconds, so sub-millisecond steps are not
// rounded away.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The CPU time of this (the GUI) thread: on a machine shared with other work
// the wall time also counts the time the thread waited for a core.
double CpuMs() {
    timespec t{};
    // CLOCK_THREAD_CPUTIME_ID counts only the calling thread, so work done by other threads of the
    // process is not included.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The two vectors grow together, one entry per Time call, so Wall[k] and Cpu[k] always describe
// the same run.
struct Timing {
    std::vector<double> Wall, Cpu;
};

template <typename F>
void Time(Timing& into, F&& step) {
    // The CPU reading brackets the wall reading on both sides, so each sample covers just the call
    // of step.
    const double cpu = CpuMs();
    const auto start = Clock::now();
    step();
    into.Wall.push_back(Ms(Clock::now() - start));
    into.Cpu.push_back(CpuMs() - cpu);
}

// Takes a copy, so the caller's order is kept; for an even count it returns the upper middle, e.g.
// 4 values give index 2. It expects at least one value.
double Median(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// The target is only printed beside the medians; nothing is compared against it.
void Print(const char* what, const Timing& t, double target) {
    std::printf("%-44s wall median %7.1f ms (min %6.1f max %6.1f)  cpu median %6.1f ms  (target < %.0f ms, %zu runs)\n",
                what, Median(t.Wall), *std::min_element(t.Wall.begin(), t.Wall.end()),
                *std::max_element(t.Wall.begin(), t.Wall.end()), Median(t.Cpu), target, t.Wall.size());
}

// StoreJobs and StoreStates both name hosts through this, which is what lets a state row find its
// job by Host.
std::string Host(int h) { return "host" + std::to_string(h); }

void StoreJobs(Database& db) {
    auto insert = db.Prepare(
        "INSERT INTO Jobs (Folder,ActiveCheck,Host,IP,CheckType,CheckPort) VALUES ('Folders\\Big\\',?1,?2,?3,?4,80)");
    for (int h = 0; h < kHosts; ++h)
        for (const char* check : kChecks) {
            // Hosts 0, 50, …, 2450 give 50 inactive hosts, which is 200 of the 10,000 jobs.
            insert.Bind(1, std::int64_t{h % 50 == 0 ? 0 : 1});  // every 50th host not enabled
            insert.Bind(2, Host(h));
            // The third octet is h/250 and the fourth h%250, so every host gets its own address;
            // e.g. host 2499 gives 10.9.249.1.
            insert.Bind(3, "10." + std::to_string(h / 250) + "." + std::to_string(h % 250) + ".1");
            insert.Bind(4, std::string_view(check));
            insert.Run();
            // Reset lets the one prepared statement run again with the next bindings.
            insert.Reset();
        }
    // Small holds no jobs; main selects it so that each timed selection of Big is a real change.
    db.Execute("INSERT INTO Folders VALUES ('Folders\\Big'),('Folders\\Small')");
}

// One cycle's states: `turn` shifts which checks are down, so each cycle changes some.
void StoreStates(Database& db, int turn, std::int64_t now) {
    auto upsert = db.Prepare(
        "INSERT OR REPLACE INTO CheckState (Host,IPAddress,ScanType,Port,State,Since,FailCount,LastMessage) "
        "VALUES (?1,'x',?2,'80',?3,?4,?5,?6)");
    int i = 0;
    for (int h = 0; h < kHosts; ++h)
        for (const char* check : kChecks) {
            // Only every tenth check (i%10 == 0) is shifted by turn. E.g. i = 20 is kStates[4]
            // "up" at turn 0, still "up" at turn 1 (index 5), and "down" at turn 2 (index 6).
            const char* state = kStates[(i + turn * (i % 10 == 0 ? 1 : 0)) % 8];
            upsert.Bind(1, Host(h));
            upsert.Bind(2, std::string_view(check));
            upsert.Bind(3, std::string_view(state));
            // Since lies between 600 and 4,199 seconds before now; e.g. i = 3700 gives now - 600 -
            // 100.
            upsert.Bind(4, now - 600 - i % 3600);
            // For up states the bool i%7 == 0 becomes 1 or 0; every other state gets 3.
            upsert.Bind(5, std::int64_t{std::string_view(state) == "up" ? i % 7 == 0 : 3});
            upsert.Bind(6, std::string_view(std::string_view(state) == "up" ? "" : "Connection refused"));
            // INSERT OR REPLACE overwrites rows that conflict on the table's keys, so repeated
            // calls with a new turn rewrite a cycle's states rather than adding to them.
            upsert.Run();
            upsert.Reset();
            ++i;
        }
    // Every call writes the same now, since main passes one timestamp to all cycles.
    db.Execute("UPDATE MonitorState SET LastCycleEnd=" + std::to_string(now));
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = BenchRuns(argc, argv);
    std::filesystem::path folder;
    const auto installed = BenchInstall("hoststate_bench", folder);
    if (!installed) return 1;
    TScannerInfo info = *installed;
    // Taken once; every StoreStates call and therefore every Since value is relative to it.
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    {
        auto jobs = Database::Open(info.DatabasePath);
        // One transaction around the 10,000 inserts instead of one per statement.
        jobs.Execute("BEGIN");
        StoreJobs(jobs);
        jobs.Execute("COMMIT");
        auto errors = Database::Open(info.EDatabasePath);
        errors.Execute("BEGIN");
        StoreStates(errors, 0, now);
        errors.Execute("COMMIT");
    }

    QApplication app(argc, argv);
    TOptionInfo options;
    TJobsInfo job;
    TUpdateInfo update;
    TForm9 window(info, options, job, update);
    window.SetServiceRunningQuery([] { return true; });
    window.resize(900, 700);
    window.show();
    // Lets the window finish showing and building its tree before anything is looked up or timed.
    QApplication::processEvents();
    std::printf("host list on the %s platform: %d hosts of %d checks (%d checks) in one folder\n",
                qPrintable(QApplication::platformName()), kHosts, kChecksPerHost, kHosts * kChecksPerHost);

    QTreeWidget* tree = window.sTreeView1();
    QTreeWidgetItem* big = tree->findItems("Big", Qt::MatchExactly | Qt::MatchRecursive).value(0);
    QTreeWidgetItem* small = tree->findItems("Small", Qt::MatchExactly | Qt::MatchRecursive).value(0);
    // value(0) yields null when no item matched, and the run ends with failure.
    if (big == nullptr || small == nullptr) return 1;

    Timing fill, steady, changed, sorted, filter, readState, readRows;
    for (int r = 0; r < runs; ++r) {
        // Moving to Small first matters because setting the current item to the one already
        // current does not change the selection, so Big would not be filled again.
        tree->setCurrentItem(small);
        QApplication::processEvents();
        Time(fill, [&] {
            tree->setCurrentItem(big);  // fill, state and folder counts
            QApplication::processEvents();
        });
        Time(steady, [&] {
            window.RefreshHostState();
            QApplication::processEvents();
        });
        // The two reads of a poll on their own.
        CheckStateStore states(info.EDatabasePath);
        Time(readState, [&] { states.Load(); });
        Time(readRows, [&] { FolderStore(info.DatabasePath).CheckRows(); });
    }
    QTreeWidget* list = window.cxTreeList1();
    for (int r = 0; r < runs; ++r) {
        {
            auto errors = Database::Open(info.EDatabasePath);
            errors.Execute("BEGIN");
            // Turns 1 to runs, so each poll sees states that differ from the previous cycle.
            StoreStates(errors, r + 1, now);
            errors.Execute("COMMIT");
        }
        Time(changed, [&] {
            window.RefreshHostState();
            QApplication::processEvents();
        });
    }
    // The sort stays in force for the next loop.
    list->sortByColumn(TForm9::kStateColumn, Qt::DescendingOrder);
    QApplication::processEvents();
    for (int r = 0; r < runs; ++r) {
        {
            auto errors = Database::Open(info.EDatabasePath);
            errors.Execute("BEGIN");
            // Turns continue from runs+1, e.g. 8 to 14 for 7 runs, so the sorted polls do not
            // repeat earlier turns.
            StoreStates(errors, runs + r + 1, now);
            errors.Execute("COMMIT");
        }
        Time(sorted, [&] {
            window.RefreshHostState();
            QApplication::processEvents();
        });
    }
    for (int r = 0; r < runs; ++r) {
        Time(filter, [&] {
            // Even runs type the text and odd runs clear it, so each run changes the field; with
            // an odd run count the text is left typed.
            window.SearchEdit()->setText(r % 2 == 0 ? QStringLiteral("host12") : QString());
            QApplication::processEvents();
        });
    }

    int hosts = list->topLevelItemCount(), checks = 0, withState = 0;
    for (int i = 0; i < hosts; ++i) {
        QTreeWidgetItem* host = list->topLevelItem(i);
        checks += host->childCount();
        for (int c = 0; c < host->childCount(); ++c)
            withState += host->child(c)->data(0, TForm9::kCheckStateRole).isValid() ? 1 : 0;
    }
    Print("folder selected: list filled with state", fill, 300);
    Print("poll, nothing changed (RefreshHostState)", steady, 100);
    Print("poll after a cycle that changed 1 in 10", changed, 100);
    Print("the same, list sorted by state", sorted, 100);
    Print("search field typed or cleared", filter, 100);
    Print("  of a poll: the state read (CheckStateStore)", readState, 100);
    Print("  of a poll: the jobs read (CheckRows)", readRows, 100);
    std::printf("  host nodes: %d with %d check nodes, %d of them with a state; Big shows %d down\n", hosts, checks,
                withState, big->data(0, TForm9::kFolderDownRole).toInt());
    std::filesystem::remove_all(folder);
    // Success requires every host and check node, the 50 inactive hosts included, and a state on
    // each check node.
    return hosts == kHosts && checks == kHosts * kChecksPerHost && withState == checks ? 0 : 1;
}
