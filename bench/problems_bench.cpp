// Problems view benchmark, on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise: 10,000 open outages (every tenth acknowledged with a note), 2,000
// recovered within the day and 50,000 ended before it, as the alerting tables
// hold them after a long run and a large outage. Times the read of the store
// alone, the window's first opening, and a refresh (store read, rows replaced,
// list painted), as the window's timer does it.
//
//   problems_bench [--runs N]     (default 7 runs of each)
#include <QApplication>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/problems/ProblemsModel.h"
#include "console/problems/ProblemsStore.h"
#include "console/problems/ProblemsWindow.h"
#include "bench/BenchInstallation.h"
#include "bench/BenchTiming.h"
#include "store/Database.h"
#include "store/Installer.h"
#include "store/TScannerInfo.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kOpen = 10000;
constexpr int kRecentlyRecovered = 2000;
constexpr int kOldOutages = 50000;

// Writes all three groups to Outages, and writes CheckState rows only for the open ones, tied to
// their outage through OutageId, the rowid the insert returned.
void StoreOutages(Database& db, std::int64_t now) {
    // ?4 fills both Started and Confirmed, so each outage is confirmed at the moment it starts.
    auto outage = db.Prepare("INSERT INTO Outages (Host, IPAddress, ScanType, Port, Started, Confirmed, Ended, "
                             "FailedChecks, FirstMessage, LastMessage) VALUES (?1, '10.1.2.3', ?2, ?3, ?4, ?4, ?5, "
                             "?6, 'TCP Server Error.', 'TCP Server Error.');");
    auto state = db.Prepare("INSERT INTO CheckState (Host, IPAddress, ScanType, Port, State, Since, FailCount, "
                            "LastMessage, OutageId, AckBy, AckTime, AckNote) VALUES (?1, '10.1.2.3', ?2, ?3, 'down', "
                            "?4, ?5, 'TCP Server Error.', ?6, ?7, ?8, ?9);");
    // For index i the type is types[i%5] and the host is i/5, so each host has five checks; the
    // fifth uses port "/srv".
    const char* types[] = {"TCP", "HTTP", "Ping", "SMTP", "Free Disk Space"};
    auto add = [&](int i, std::int64_t started, std::optional<std::int64_t> ended) {
        const std::string host = "host" + std::to_string(i / 5);
        const std::string type = types[i % 5];
        const std::string port = i % 5 == 4 ? "/srv" : "80";
        // Reset comes before the bindings so the statement can be rerun for the next outage.
        outage.Reset();
        outage.Bind(1, host);
        outage.Bind(2, type);
        outage.Bind(3, port);
        outage.Bind(4, started);
        // An empty ended writes NULL to Ended, which is what makes the outage open.
        if (ended)
            outage.Bind(5, *ended);
        else
            outage.BindNull(5);
        // FailedChecks cycles through 1 to 40.
        outage.Bind(6, std::int64_t{1 + i % 40});
        outage.Run();
        return db.LastInsertRowId();
    };
    // Starts 90 days back, one minute apart, each lasting 600 s; the last, i = 49999, starts now -
    // 4,776,060, so all of them ended long before the day.
    for (int i = 0; i < kOldOutages; ++i) add(i, now - 90 * 86400 + i * 60, now - 90 * 86400 + i * 60 + 600);
    // Indices from kOpen give hosts host2000 to host2399, apart from the open outages' hosts; the
    // last one ends at now - 10,030, so all ended within 86,400 s.
    for (int i = 0; i < kRecentlyRecovered; ++i) add(kOpen + i, now - 80000 + i * 30, now - 70000 + i * 30);
    for (int i = 0; i < kOpen; ++i) {
        // Open outages started between 7,200 and 3,601 seconds ago.
        const std::int64_t started = now - 7200 + i % 3600;
        const std::int64_t id = add(i, started, std::nullopt);
        state.Reset();
        state.Bind(1, "host" + std::to_string(i / 5));
        state.Bind(2, types[i % 5]);
        state.Bind(3, i % 5 == 4 ? "/srv" : "80");
        state.Bind(4, started);
        state.Bind(5, std::int64_t{1 + i % 40});
        state.Bind(6, id);
        // 1,000 of the 10,000 open states are acknowledged, the count main checks with kOpen / 10.
        if (i % 10 == 0) {
            state.Bind(7, "admin");
            state.Bind(8, now - 60);
            state.Bind(9, "known: rack " + std::to_string(i / 100));
        } else {
            state.BindNull(7);
            state.BindNull(8);
            state.BindNull(9);
        }
        state.Run();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = BenchRuns(argc, argv);
    std::filesystem::path folder;
    const auto installed = BenchInstall("problems_bench", folder);
    if (!installed) return 1;
    TScannerInfo info = *installed;
    // Unix seconds from the system clock; the same value goes to the seeding and to List.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    {
        auto db = Database::Open(info.EDatabasePath);
        db.Execute("BEGIN");
        StoreOutages(db, now);
        db.Execute("COMMIT");
    }

    QApplication app(argc, argv);
    std::printf("problems view on the %s platform: %d open outages, %d recovered within the day, %d older\n",
                qPrintable(QApplication::platformName()), kOpen, kRecentlyRecovered, kOldOutages);

    std::vector<double> read;
    std::size_t listed = 0;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        const auto list = ProblemsStore(info.EDatabasePath).List(now);
        read.push_back(Ms(Clock::now() - start));
        // A failed read counts as zero listed; old outages are not expected, so the total should
        // be 12,000.
        listed = list ? list->Open.size() + list->Recovered.size() : 0;
    }

    std::vector<double> open;
    std::unique_ptr<ProblemsWindow> window;
    for (int r = 0; r < runs; ++r) {
        // The previous window is destroyed before the clock starts, so its teardown is not timed.
        window.reset();
        const auto start = Clock::now();
        window = std::make_unique<ProblemsWindow>(info.EDatabasePath);
        window->show();
        QApplication::processEvents();  // laid out and painted
        open.push_back(Ms(Clock::now() - start));
    }

    // A refresh with a row selected, as the timer finds the window in use.
    window->List()->selectionModel()->select(window->Model()->index(42, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Each timed refresh includes the store read, the model fill and the events that paint the
    // list.
    std::vector<double> refresh;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        window->RefreshTimerTick();
        QApplication::processEvents();
        refresh.push_back(Ms(Clock::now() - start));
    }
    const int rows = window->Model()->rowCount();
    const int acknowledged = window->Model()->AcknowledgedCount();
    // Checks that row 42, a top-level row, is still selected after all the refreshes replaced the
    // rows.
    const bool selectionKept = window->List()->selectionModel()->isRowSelected(42, QModelIndex());

    PrintMedian("store read (ProblemsStore::List)", read, 200);
    PrintMedian("window opened, filled and painted", open, 200);
    PrintMedian("refresh at the timer (read, fill, paint)", refresh, 200);
    std::printf("  rows: %d (%d open, %d of them acknowledged; %d recovered); selection kept: %s\n", rows,
                window->Model()->OpenCount(), acknowledged, window->Model()->RecoveredCount(),
                selectionKept ? "yes" : "no");
    // The window goes before its database folder is removed.
    window.reset();
    std::filesystem::remove_all(folder);
    // Success needs 12,000 rows both from the store and in the model, 1,000 acknowledged and the
    // selection kept.
    return listed == kOpen + kRecentlyRecovered && rows == kOpen + kRecentlyRecovered && acknowledged == kOpen / 10 &&
                   selectionKept
               ? 0
               : 1;
}
