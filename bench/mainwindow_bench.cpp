// Main window benchmark, on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise: filling the host list with a folder of 1,000 hosts of 3 checks each
// (country lookup and flag of every host included), and building the folder
// tree of 500 stored folders when the window opens; and the tray's poll of
// 10,000 new failures among 50,000 seen ones, as after an outage.
//
//   mainwindow_bench [--runs N]     (default 7 runs of each)
#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/mainwindow/MainWindow.h"
#include "console/tray/FailureStore.h"
#include "bench/BenchInstallation.h"
#include "bench/BenchTiming.h"
#include "store/Database.h"
#include "store/Installer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kHosts = 1000;
constexpr int kChecksPerHost = 3;
constexpr int kFolders = 500;
constexpr int kSeenFailures = 50000;
constexpr int kNewFailures = 10000;

// 500 folders: 50 below the root, 5 below each of those, 4 below each of those
// (50 + 250 + 200), stored parents first.
void StoreFolders(Database& db) {
    int stored = 0;
    auto add = [&](const std::string& path) {
        db.Execute("INSERT INTO Folders VALUES ('" + SqlText(path) + "')");
        ++stored;
    };
    for (int a = 0; a < 50; ++a) add("Folders\\Site" + std::to_string(a));
    for (int a = 0; a < 50; ++a)
        for (int b = 0; b < 5; ++b) add("Folders\\Site" + std::to_string(a) + "\\Room" + std::to_string(a * 5 + b));
    for (int a = 0; a < 50 && stored < kFolders; ++a)
        for (int r = 0; r < 4 && stored < kFolders; ++r)
            add("Folders\\Site" + std::to_string(a) + "\\Room" + std::to_string(a * 5) + "\\Rack" +
                std::to_string(a * 4 + r));
}

// 1,000 hosts of 3 checks in Folders\Site0\: addresses spread over the public
// IPv4 space, so that the country lookups meet many countries.
void StoreHosts(Database& db) {
    const char* checks[kChecksPerHost] = {"TCP", "HTTP", "Ping"};
    unsigned state = 12345;
    for (int h = 0; h < kHosts; ++h) {
        state = state * 1103515245u + 12345u;
        const std::string ip = std::to_string(1 + (state >> 8) % 222) + "." + std::to_string((state >> 16) % 256) +
                               "." + std::to_string((state >> 4) % 256) + "." + std::to_string(1 + h % 250);
        for (const char* check : checks)
            db.Execute("INSERT INTO Jobs (Folder,ActiveCheck,Host,IP,CheckType,CheckPort) VALUES ('Folders\\Site0\\',1,"
                       "'host" + std::to_string(h) + "','" + ip + "','" + check + "',80)");
    }
}

void StoreFailures(Database& db, const std::string& prefix, int count, char checked) {
    for (int i = 0; i < count; ++i)
        db.Execute("INSERT INTO 'Errors' VALUES ('" + prefix + std::to_string(i) +
                   "','10.0.0.1','TCP','80','TCP Server Error.','2026-12-12 10:00:00','" + checked + "');");
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = BenchRuns(argc, argv);
    std::filesystem::path folder;
    const auto installed = BenchInstall("mainwindow_bench", folder);
    if (!installed) return 1;
    TScannerInfo info = *installed;
    {
        auto db = Database::Open(info.DatabasePath);
        db.Execute("BEGIN");
        StoreFolders(db);
        StoreHosts(db);
        db.Execute("COMMIT");
    }

    QApplication app(argc, argv);
    TOptionInfo options;
    TJobsInfo job;
    TUpdateInfo update;
    std::printf("main window on the %s platform: %d folders; %d hosts of %d checks in one folder\n",
                qPrintable(QApplication::platformName()), kFolders, kHosts, kChecksPerHost);

    // Opening the window reads and builds the tree (and fills the root's empty list).
    std::vector<double> open;
    std::unique_ptr<TForm9> window;
    for (int r = 0; r < runs; ++r) {
        window = std::make_unique<TForm9>(info, options, job, update);
        const auto start = Clock::now();
        window->show();
        open.push_back(Ms(Clock::now() - start));
        window->close();
    }
    int nodes = 0;
    for (QTreeWidgetItemIterator it(window->sTreeView1()); *it != nullptr; ++it) ++nodes;

    // Filling the list: select the root, then time the selection of the big folder.
    window->show();
    QTreeWidgetItem* root = window->sTreeView1()->topLevelItem(0);
    QTreeWidgetItem* big = window->sTreeView1()->findItems("Site0", Qt::MatchExactly | Qt::MatchRecursive).value(0);
    std::vector<double> fill;
    for (int r = 0; r < runs && big != nullptr; ++r) {
        window->sTreeView1()->setCurrentItem(root);
        QApplication::processEvents();
        const auto start = Clock::now();
        window->sTreeView1()->setCurrentItem(big);
        fill.push_back(Ms(Clock::now() - start));
    }
    int hosts = window->cxTreeList1()->topLevelItemCount(), flagged = 0, checks = 0;
    for (int i = 0; i < hosts; ++i) {
        QTreeWidgetItem* host = window->cxTreeList1()->topLevelItem(i);
        checks += host->childCount();
        if (host->data(0, TForm9::kImageIndexRole).toInt() < 241) ++flagged;
    }

    PrintMedian("window opened, folder tree built (FormShow)", open, 200);
    std::printf("  tree nodes: %d (the root and %d folders)\n", nodes, nodes - 1);
    if (!fill.empty()) PrintMedian("host list filled (sTreeView1Click)", fill, 300);
    std::printf("  host nodes: %d with %d check nodes; %d with a country flag\n", hosts, checks, flagged);
    window.reset();

    // The tray's poll after an outage: thousands of new failures among many seen ones.
    std::vector<double> poll;
    int polled = 0;
    for (int r = 0; r < runs; ++r) {
        {
            auto db = Database::Open(info.EDatabasePath);
            db.Execute("BEGIN");
            if (r == 0) StoreFailures(db, "old", kSeenFailures, '1');
            StoreFailures(db, "new" + std::to_string(r) + "-", kNewFailures, '0');
            db.Execute("COMMIT");
        }
        const auto start = Clock::now();
        polled = FailureStore(info.EDatabasePath).PollNewFailures(nullptr);
        poll.push_back(Ms(Clock::now() - start));
    }
    PrintMedian("failure poll of an outage (Timer1Timer)", poll, 1000);
    std::printf("  new failures handed on: %d of %d, among %d seen and earlier polls' rows\n", polled, kNewFailures,
                kSeenFailures);
    std::filesystem::remove_all(folder);
    return nodes == kFolders + 1 && hosts == kHosts && checks == kHosts * kChecksPerHost && polled == kNewFailures
               ? 0
               : 1;
}
