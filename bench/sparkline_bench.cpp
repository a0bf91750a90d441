// Host list history columns benchmark, on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise: a history database with 24 hours of samples
// for every check (one per cycle, the last hour still in RecentSamples as the
// service leaves it), and a host list of those checks, every host expanded,
// whose response and sparkline columns are filled for the nodes in view (a
// folder selected) and then brought up to date after one more cycle (a poll).
// Last, once, every node of the list filled, for comparison.
//
//   sparkline_bench [--checks N] [--minutes M] [--runs R]
//     (defaults: 10000 checks, a cycle every minute, 5 runs)
#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/history/HostListHistory.h"
#include "console/history/SparklineDelegate.h"
#include "bench/BenchTiming.h"
#include "store/Database.h"
#include "store/HistoryTables.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 86'400;
constexpr int kHostRole = Qt::UserRole + 1;
constexpr int kChecksPerHost = 4;

// One cycle's samples, every check healthy but one in a hundred, in both
// tables' key orders.
void AddCycle(Database& db, const char* table, std::int64_t start, std::int64_t pause) {
    db.Execute("INSERT INTO Cycles (Start, End, Jobs, PauseSeconds) VALUES (" + std::to_string(start) + ", " +
               std::to_string(start + 5) + ", (SELECT COUNT(*) FROM Checks), " + std::to_string(pause) + ");");
    db.Execute(std::string("INSERT INTO ") + table +
               " (Time, CheckId, Result, TotalMs) SELECT " + std::to_string(start) +
               ", Id, CASE WHEN (Id + " + std::to_string(start / 60) +
               ") % 100 = 0 THEN 1 ELSE 0 END, 20 + (Id * 7 + " + std::to_string(start) + ") % 90 FROM Checks;");
}

void WriteHistory(const std::string& path, int checks, std::int64_t pause) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    auto db = Database::Open(path);
    for (const char* sql : kHistorySchema)
        db.Execute(sql);
    db.Execute("BEGIN;");
    db.Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(checks) +
               ") INSERT INTO Checks (Id, Host, ScanType, Port) SELECT i, 'host' || ((i - 1) / " +
               std::to_string(kChecksPerHost) + "), 'T' || ((i - 1) % " + std::to_string(kChecksPerHost) +
               "), '' FROM n;");
    const std::int64_t first = kNow - kDay;
    const std::int64_t recentFrom = kNow - 3600;
    for (std::int64_t t = first; t <= kNow; t += pause) AddCycle(db, t < recentFrom ? "Samples" : "RecentSamples", t, pause);
    db.Execute("COMMIT;");
}

}  // namespace

int main(int argc, char** argv) {
    int checks = 10000, minutes = 1, runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (flag == "--checks") checks = std::max(kChecksPerHost, value);
        else if (flag == "--minutes") minutes = std::max(1, value);
        else if (flag == "--runs") runs = std::max(1, value);
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const auto folder = std::filesystem::temp_directory_path() / ("sparkline_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "history.db").string();
    const std::int64_t pause = 60LL * minutes;
    const auto written = Clock::now();
    WriteHistory(path, checks, pause);
    std::printf("history: %d checks, a cycle every %d min for 24 hours (%lld samples), written in %.1f s, %.1f MB\n",
                checks, minutes, static_cast<long long>(checks) * (kDay / pause + 1),
                Ms(Clock::now() - written) / 1000, std::filesystem::file_size(path) / 1e6);

    QTreeWidget list;
    InstallHistoryColumns(&list);
    for (int h = 0; h < checks / kChecksPerHost; ++h) {
        auto* host = new QTreeWidgetItem(&list, QStringList(QStringLiteral("host%1").arg(h)));
        host->setData(0, kHostRole, QByteArray("host" + QByteArray::number(h)));
        for (int c = 0; c < kChecksPerHost; ++c) new QTreeWidgetItem(host, QStringList(QStringLiteral("T%1").arg(c)));
    }
    list.expandAll();
    list.resize(900, 700);
    list.show();
    QApplication::processEvents();
    HistoryColumnsInView inView(&list, kHostRole, [&path] { return path; });
    const int inViewNodes = static_cast<int>(HistoryColumnsInView::CheckNodesInView(&list).size());

    std::vector<double> fill, refresh;
    int filled = 0, refreshed = 0;
    std::int64_t now = kNow;
    for (int r = 0; r < runs; ++r) {
        auto start = Clock::now();
        // A folder selected: a new list, read for the nodes in view.
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            for (int c = 0; c < list.topLevelItem(i)->childCount(); ++c) {
                list.topLevelItem(i)->child(c)->setData(kResponseColumn, Qt::UserRole + 41, QVariant());
                list.topLevelItem(i)->child(c)->setData(kSparklineColumn, kSparklineRole, QVariant());
            }
        filled = inView.Refresh(now);
        QApplication::processEvents();
        fill.push_back(Ms(Clock::now() - start));
        {
            auto db = Database::Open(path);
            db.Execute("BEGIN;");
            now += pause;
            AddCycle(db, "RecentSamples", now, pause);
            db.Execute("COMMIT;");
        }
        start = Clock::now();
        refreshed = inView.Refresh(now);
        QApplication::processEvents();
        refresh.push_back(Ms(Clock::now() - start));
    }
    PrintMedian("folder selected: the checks in view filled", fill, 300);
    PrintMedian("poll after a cycle: those brought up to date", refresh, 100);
    std::printf("  check nodes in view %d: filled %d, brought up to date %d\n", inViewNodes, filled, refreshed);
    std::fflush(stdout);
    // What the columns cost without the view's limit: every node of the list.
    const auto start = Clock::now();
    const int all = FillHistoryColumns(&list, path, kHostRole, now);
    std::printf("  every check node filled (%d): %.1f ms, once\n", all, Ms(Clock::now() - start));
    std::filesystem::remove_all(folder);
    return inViewNodes > 0 && filled == inViewNodes && refreshed == inViewNodes && all == checks ? 0 : 1;
}
