// Draws the history for scripts/screenshots.sh: the main window's host list
// with each check's response time and 24-hour sparkline, the history window on
// each range (a failure two hours ago, the service away for three hours ten
// hours ago and for two days forty days ago), and the alert window with the
// failing try's evidence. Each picture is the window with its frame; run it on
// a real X server with a window manager, with $ORVANE_REGISTRY pointing at an
// installation made by orvane-setup.
//
//   history-pictures OUTPUT_FOLDER
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

#include "console/common/MessageBox.h"
#include "console/history/HistoryDatabasePath.h"
#include "console/history/HistoryWindow.h"
#include "console/mainwindow/MainWindow.h"
#include "console/tray/AlertWindow.h"
#include "console/tray/ServiceControl.h"
#include "console/tray/TrayForm.h"
#include "platform/Registry.h"
#include "store/Database.h"
#include "store/ErrorDate.h"
#include "store/HistoryTables.h"

namespace {

// Times throughout are whole seconds since the epoch, as QDateTime::currentSecsSinceEpoch gives
// them, so an hour is 3600 and a day is 86400.
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86'400;

// Blocks for at least `ms` milliseconds while running the event loop in slices of at most 20 ms,
// so that layouts, paints and the window manager's frame are in place before a grab.
void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Waits 700 ms, then grabs the screen area under the frame geometry from the root window (id 0),
// so the title bar and border drawn by the window manager are in the picture. It prints the file,
// with " NOT SAVED" appended when saving fails, and returns the result so main can fold it into
// its exit code.
bool Shoot(QWidget& window, const QString& file) {
    Settle(700);
    const QRect area = window.frameGeometry();
    const bool saved =
        window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(file);
    std::printf("history-pictures: %s%s\n", qPrintable(file), saved ? "" : " NOT SAVED");
    return saved;
}

// One monitored check, used both for the history file and for the Jobs rows, so the main window
// lists the same checks the history has. Port 0 stands for a check without a port: it is written
// as an empty Port in the history and as 0 in Jobs.
struct Check {
    const char* Host;
    const char* Ip;
    const char* Type;
    int Port;
    double Median;  // ms
};

// Five checks on three hosts; web1 carries three of them, so its sparklines stack in the host-list
// picture.
const Check kChecks[] = {
    {"web1", "192.0.2.10", "HTTP", 80, 42},  {"web1", "192.0.2.10", "Ping", 0, 1.2},
    {"web1", "192.0.2.10", "SSH", 22, 9},    {"db1", "192.0.2.20", "MySql", 3306, 4},
    {"mail1", "192.0.2.30", "SMTP", 25, 85},
};

// The history of every check up to `now`, with the gaps and failures above.
void WriteHistory(const std::string& path, std::int64_t now) {
    // Creates an empty file when none exists, then opens it. An existing file is opened and
    // written into as it is.
    if (!std::ifstream(path)) std::ofstream(path, std::ios::binary).close();
    auto db = Database::Open(path);
    for (const char* sql : kHistorySchema)
        db.Execute(sql);
    // The two away spans use strict comparisons at both ends, so a time exactly on a boundary is
    // still written.
    const std::int64_t stop = now - 10 * kHour, restart = now - 7 * kHour;
    const std::int64_t awayFrom = now - 40 * kDay, awayTo = awayFrom + 2 * kDay;
    auto away = [&](std::int64_t t) { return (t > stop && t < restart) || (t > awayFrom && t < awayTo); };
    // Rounds down to the five-minute grid the sample loop walks, so some `t` equals it exactly.
    // For example, 7,350 becomes 7,200.
    const std::int64_t failure = (now - 2 * kHour) / 300 * 300;
    // Uses a fixed seed, so every run draws the same response times. This one generator is shared
    // by `ms` and `rollup` across all checks, so the order of checks and calls decides each value.
    std::mt19937 random(24);
    db.Execute("BEGIN;");
    {
        // Writes one three-second cycle every five minutes for 400 days. The cycles skipped by
        // `away` leave the gaps in the heartbeat that the history window shows as not monitored.
        auto q = db.Prepare("INSERT OR REPLACE INTO Cycles (Start, End, Jobs, PauseSeconds) VALUES (?1, ?2, 5, 300);");
        // Starts on the five-minute grid and stops 60 s before `now`, so every cycle written has
        // already ended.
        for (std::int64_t t = (now - 400 * kDay) / 300 * 300; t <= now - 60; t += 300) {
            if (away(t)) continue;
            q.Bind(1, t);
            q.Bind(2, t + 3);
            q.Run();
            // Resets the statement so it can be bound and run again on the next pass.
            q.Reset();
        }
    }
    for (const Check& check : kChecks) {
        auto add = db.Prepare("INSERT INTO Checks (Host, ScanType, Port) VALUES (?1, ?2, ?3);");
        add.Bind(1, check.Host);
        add.Bind(2, check.Type);
        // A check without a port gets an empty Port rather than "0".
        add.Bind(3, check.Port > 0 ? std::to_string(check.Port) : std::string());
        add.Run();
        const std::int64_t id = db.LastInsertRowId();
        // With mu = log(Median), the median of the draws is the check's Median; sigma 0.25 sets
        // their spread.
        std::lognormal_distribution<double> response(std::log(check.Median), 0.25);
        // The day's rhythm: slower in the afternoon.
        auto ms = [&](std::int64_t t) {
            // The hour is taken from `t % kDay`, so it is UTC. The factor 1 +
            // 0.4·exp(-(hour-15)²/8) is 1.4 at 15:00, about 1.05 at 11:00 and 19:00, and close to
            // 1 at night. After rounding, Ping's 1.2 ms median mostly comes out as 1.
            const double hour = static_cast<double>(t % kDay) / kHour;
            return static_cast<int>(std::lround(response(random) * (1.0 + 0.4 * std::exp(-std::pow(hour - 15, 2) / 8))));
        };
        auto sample = db.Prepare(
            "INSERT INTO Samples (CheckId, Time, Result, TotalMs, ConnectMs, FirstByteMs) VALUES (?1, ?2, ?3, ?4, ?5, ?6);");
        auto evidence = db.Prepare("INSERT INTO Evidence (CheckId, Time, Text) VALUES (?1, ?2, ?3);");
        const bool web = std::string(check.Type) == "HTTP";
        const bool db1 = std::string(check.Type) == "MySql";
        // Raw samples cover only the last seven days; the longer ranges read the hourly and daily
        // rows written by `rollup`.
        for (std::int64_t t = (now - 7 * kDay) / 300 * 300; t <= now - 60; t += 300) {
            if (away(t)) continue;
            // HTTP fails at `failure` and exactly three days earlier. MySql fails for any sample
            // in (now-400, now-60], a span of 340 s, which holds one or two grid times depending
            // on where `now` falls.
            const bool failed = (web && (t == failure || t == failure - 3 * kDay)) || (db1 && t > now - 400);
            // A failed HTTP try keeps a total of 1004 ms, while a failed MySql try has 0. Connect
            // is always 1, and first byte is total minus 2, floored at 0.
            const int total = failed ? (web ? 1'004 : 0) : ms(t);
            sample.Bind(1, id);
            sample.Bind(2, t);
            sample.Bind(3, std::int64_t{failed ? 1 : 0});
            sample.Bind(4, std::int64_t{total});
            sample.Bind(5, std::int64_t{1});
            sample.Bind(6, std::int64_t{std::max(0, total - 2)});
            sample.Run();
            sample.Reset();
            if (failed) {
                evidence.Bind(1, id);
                evidence.Bind(2, t);
                evidence.Bind(3, web ? "HTTP/1.1 503 Service Unavailable" : "connect: connection refused");
                evidence.Run();
                evidence.Reset();
            }
        }
        // Fills one rollup table with buckets `step` seconds long. The figures do not come from
        // the samples: they come from 12 fresh draws of `ms` at five-minute offsets. With the 12
        // draws sorted, P50 is the mean of the 6th and 7th, Avg is P50 + 2, and P95 equals Max.
        // Count is step/300, which gives 12 for hours and 288 for days.
        auto rollup = [&](const char* table, std::int64_t from, std::int64_t step) {
            auto q = db.Prepare(std::string("INSERT INTO ") + table +
                                " (CheckId, Start, Count, Failures, Unknown, MinMs, AvgMs, MaxMs, P50Ms, P95Ms) "
                                "VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6, ?7, ?8, ?9);");
            // Buckets are aligned to `step` in UTC, and only whole buckets that end by `now` are
            // written.
            for (std::int64_t t = from / step * step; t + step <= now; t += step) {
                // Only hourly rows skip the away spans; daily rows still cover those days.
                if (step == kHour && away(t)) continue;
                std::vector<int> tries;
                for (int i = 0; i < 12; ++i) tries.push_back(ms(t + i * 300));
                std::sort(tries.begin(), tries.end());
                // Each drawn random() also consumes the shared generator. Because of
                // short-circuiting, a draw happens only for the HTTP check, and then an extra
                // failure comes once in about 400 buckets.
                const bool failed = web && t / step == failure / step;
                q.Bind(1, id);
                q.Bind(2, t);
                q.Bind(3, step / 300);
                q.Bind(4, std::int64_t{failed ? 1 : (web && random() % 400 == 0 ? 1 : 0)});
                q.Bind(5, std::int64_t{tries.front()});
                q.Bind(6, std::int64_t{(tries[5] + tries[6]) / 2 + 2});
                q.Bind(7, std::int64_t{tries.back()});
                q.Bind(8, std::int64_t{(tries[5] + tries[6]) / 2});
                q.Bind(9, std::int64_t{tries[11]});
                q.Run();
                q.Reset();
            }
        };
        rollup("Hourly", now - 400 * kDay, kHour);
        rollup("Daily", now - 730 * kDay, kDay);
    }
    // Every insert since BEGIN is committed here at once.
    db.Execute("COMMIT;");
}

}  // namespace

// Exits with 2 on a wrong argument count and with 1 when the installation cannot be read or any
// picture is not saved.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: history-pictures OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    TScannerInfo info;
    if (!ReadInstallInfo(info)) {
        std::fprintf(stderr, "history-pictures: no installation key\n");
        return 1;
    }
    // Names the history file in the installation key, so the console windows find the file written
    // just below.
    platform::RegistryKey::WriteValues(kInstallHive, kInstallKey, {{"HDatabasePath", kHistoryDatabaseFile}});
    // A single `now` drives all the data; the windows use the real clock, so the data lines up
    // with what they show.
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    WriteHistory(info.Path + kHistoryDatabaseFile, now);
    {
        // Adds each check to the installation's job database, so the main window's host list shows
        // them beside their history.
        auto db = Database::Open(info.DatabasePath);
        for (const Check& check : kChecks)
            db.Execute(std::string("INSERT INTO Jobs (Folder, ActiveCheck, Host, IP, CheckType, CheckPort) VALUES ('Folders\\', 1, '") +
                       check.Host + "', '" + check.Ip + "', '" + check.Type + "', " + std::to_string(check.Port) + ");");
    }
    bool ok = true;
    {
        TOptionInfo options;
        TJobsInfo jobs;
        TUpdateInfo update;
        // Selecting the first folder and running its click handler fills the host list. expandAll
        // then shows every check row with its history columns. The scope closes the window before
        // the next picture.
        TForm9 window(info, options, jobs, update);
        window.setWindowTitle(QStringLiteral("Orvane 1.0"));
        window.resize(760, 460);
        window.show();
        Settle(300);
        window.sTreeView1()->setCurrentItem(window.sTreeView1()->topLevelItem(0));
        window.sTreeView1Click();
        window.cxTreeList1()->expandAll();
        ok &= Shoot(window, out.filePath("history-host-list.png"));
    }
    const struct {
        const char* Button;
        const char* File;
    } ranges[] = {{"Range24h", "history-24h.png"},
                  {"Range7d", "history-7d.png"},
                  {"Range30d", "history-30d.png"},
                  {"Range1y", "history-1y.png"}};
    for (const auto& range : ranges) {
        // Opens a new window for each range, set to web1's HTTP check. The range is chosen by
        // clicking the button with that object name, as a user would.
        HistoryWindow window(HistoryDatabasePath(info), "web1");
        window.SelectCheck("HTTP");
        window.show();
        window.findChild<QPushButton*>(QLatin1String(range.Button))->click();
        ok &= Shoot(window, out.filePath(QLatin1String(range.File)));
    }
    {
        // The alert of db1's refused connection, as the tray's poll shows it.
        TForm1 form(std::make_shared<ServiceControl>());
        // Answers No to the install prompt, so FormCreate can return Run. Any other result counts
        // as a failed picture.
        MessageBox::SetNextAnswer(MessageBox::Answer::No);  // "Service is not installed, install?"
        if (form.FormCreate() == TForm1::StartResult::Run) {
            auto errors = Database::Open(info.EDatabasePath);
            // Inserts an error row dated now, so the poll in Timer1Timer raises the alert for db1.
            // The alert is grabbed by its own geometry rather than its frame geometry.
            errors.Execute("INSERT INTO Errors (Host, IPAddress, ScanType, Port, ErrorDate, ErrorText, Checked) VALUES "
                           "('db1', '192.0.2.20', 'MySql', '3306', '" +
                           ErrorDateNow() + "', 'MySql Server Error: connection refused.', '0');");
            form.Timer1Timer();
            Settle(1200);
            TKMAlert* alert = form.KMAlert2();
            const QRect area = alert->geometry();
            const bool saved = alert->screen()
                                   ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                                   .save(out.filePath("history-alert.png"));
            std::printf("history-pictures: %s%s\n", qPrintable(out.filePath("history-alert.png")),
                        saved ? "" : " NOT SAVED");
            ok &= saved;
        } else {
            ok = false;
        }
    }
    // Returns 0 only when every picture was saved.
    return ok ? 0 : 1;
}
