// The tray's poll of 10,000 new notices at once (notify on change, reminders and
// recoveries on; 10,000 checks down among 50,000 failures seen before), on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise. A timer of its own
// on the GUI thread ticks every 5 ms; the longest gap between two ticks is the
// longest the window did not respond. Also: how long the timer's poll takes
// (in its own thread) until the first alert is shown, and one step with "Next..."
// (200 of them).
//
//   tray_alert_bench [--runs N]     (default 5 runs)
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/common/MessageBox.h"
#include "console/tray/AlertWindow.h"
#include "console/tray/ServiceControl.h"
#include "console/tray/TrayForm.h"
#include "store/Database.h"
#include "store/Installer.h"

namespace {

constexpr int kNotices = 10000;
constexpr int kSeenFailures = 50000;
constexpr int kSteps = 200;

void Print(const char* what, std::vector<double> ms, double target) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-52s median %7.1f ms   min %7.1f   max %7.1f", what, ms[ms.size() / 2], ms.front(), ms.back());
    if (target > 0) std::printf("   (target < %.0f ms)", target);
    std::printf("   %zu runs\n", ms.size());
}

void StoreFailures(const std::string& errors, std::int64_t now) {
    auto db = Database::Open(errors);
    db.Execute("BEGIN;");
    auto seen = db.Prepare("INSERT INTO Errors (Host, IPAddress, ScanType, Port, ErrorDate, ErrorText, Checked) "
                           "VALUES (?1, '192.0.2.1', 'HTTP', '80', '2026-12-01 10:00:00', 'HTTP Server Error', '1');");
    for (int i = 0; i < kSeenFailures; ++i) {
        seen.Reset();
        seen.Bind(1, "old" + std::to_string(i % 5000));
        seen.Run();
    }
    auto state = db.Prepare("INSERT INTO CheckState (Host, IPAddress, ScanType, Port, State, Since, FailCount, "
                            "LastMessage) VALUES (?1, '192.0.2.2', 'HTTP', '80', 'down', ?2, ?3, 'HTTP Server Error');");
    for (int i = 0; i < kNotices; ++i) {
        state.Reset();
        state.Bind(1, "host" + std::to_string(i));
        state.Bind(2, now - 600);
        state.Bind(3, std::int64_t{i % 2 == 0 ? 1 : 5});  // half of them reminders
        state.Run();
    }
    db.Execute("COMMIT;");
}

// The notices of one cycle: an unseen row for each check down.
void StoreNotices(const std::string& errors) {
    auto db = Database::Open(errors);
    db.Execute("BEGIN;");
    auto row = db.Prepare("INSERT INTO Errors (Host, IPAddress, ScanType, Port, ErrorDate, ErrorText, Checked) "
                          "VALUES (?1, '192.0.2.2', 'HTTP', '80', '2026-12-13 09:00:00', 'HTTP Server Error', '0');");
    for (int i = 0; i < kNotices; ++i) {
        row.Reset();
        row.Bind(1, "host" + std::to_string(i));
        row.Run();
    }
    db.Execute("COMMIT;");
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    const auto folder = std::filesystem::temp_directory_path() / ("tray_alert_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "runtime");
    std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
    setenv("ORVANE_REGISTRY", (folder / "registry").c_str(), 1);
    setenv("ORVANE_SERVICE_DIR", (folder / "services").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
    InstallSettings settings;
    settings.Folder = (folder / "install").string();
    Install(settings, [](const std::string&) {});
    TScannerInfo info;
    if (!ReadInstallInfo(info)) {
        std::fprintf(stderr, "tray_alert_bench: no installation key\n");
        return 1;
    }
    {
        auto options = Database::Open(info.ODatabasePath);
        options.Execute("UPDATE Options SET AlertMode=1, RemindMinutes=60, RecoveryNotice=1;");
    }
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    StoreFailures(info.EDatabasePath, now);

    std::vector<double> pollMs, longestGapMs, stepMs;
    std::size_t queued = 0;
    for (int run = 0; run < runs; ++run) {
        TForm1 form(std::make_shared<ServiceControl>());
        MessageBox::SetNextAnswer(MessageBox::Answer::No);  // "Service is not installed, install?"
        if (form.FormCreate() != TForm1::StartResult::Run) return 1;
        form.FormShow();
        StoreNotices(info.EDatabasePath);

        // The GUI thread's own pulse: the longest gap is the longest freeze.
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QTimer pulse;
        pulse.setTimerType(Qt::PreciseTimer);
        pulse.setInterval(5);
        QObject::connect(&pulse, &QTimer::timeout, [&] {
            const qint64 t = clock.nsecsElapsed();
            longest = std::max(longest, t - last);
            last = t;
        });
        clock.start();
        pulse.start();
        QElapsedTimer poll;
        // The timer's poll, as the console runs it: the store work off the GUI thread.
        QTimer::singleShot(20, [&] {
            poll.start();
            form.PollInBackground();
        });
        QTest::qWait(30);
        QElapsedTimer waited;
        waited.start();
        while (form.PollRunning() && waited.elapsed() < 30000) QTest::qWait(1);
        pollMs.push_back(poll.nsecsElapsed() / 1e6);
        QTest::qWait(1000);  // the slide-in and a moment after
        auto* next = form.KMAlert2()->findChild<QLabel*>("sStickyLabel55");
        QElapsedTimer steps;
        steps.start();
        for (int i = 0; i < kSteps; ++i) {
            QTest::mouseClick(next, Qt::LeftButton);
            QCoreApplication::processEvents();
        }
        stepMs.push_back(steps.nsecsElapsed() / 1e6 / kSteps);
        QTest::qWait(100);
        pulse.stop();
        longestGapMs.push_back(longest / 1e6);
        queued = form.Alerts().Size();
        std::printf("run %d: %zu alerts queued, shown \"%s\"\n", run + 1, queued,
                    qPrintable(form.KMAlert2()->findChild<QLabel*>("QueueLabel")->text()));
    }
    std::printf("%d notices in one poll (%d failures seen before, %d checks down)\n", kNotices, kSeenFailures,
                kNotices);
    Print("the poll, until its result is shown", pollMs, 0);
    Print("longest step of the GUI thread (5 ms pulse)", longestGapMs, 100);
    Print("one \"Next...\"", stepMs, 0);
    if (!std::getenv("TRAY_BENCH_KEEP")) std::filesystem::remove_all(folder); else std::printf("kept %s\n", folder.c_str());
    return 0;
}
