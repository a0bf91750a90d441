// Pictures of the tray for scripts/screenshots.sh: the tray icon in each state
// with its tooltip (tray-<state>.png), and the alert window at "2 of 5" and
// showing a recovery (alert-2-of-5.png, alert-recovery.png). A console tray
// form on an installation of its own, with the real orvanesvc started by the
// built-in service manager; the states are written into its store as the
// service writes them.
//
//   tray-pictures ORVANESVC OUTDIR
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QtTest/QTest>
#include <cstdio>

#include "console/common/MessageBox.h"
#include "console/tray/AlertWindow.h"
#include "console/tray/ServiceControl.h"
#include "console/tray/TrayForm.h"
#include "store/Database.h"
#include "store/Installer.h"

namespace {

// Polls done every 20 ms through QTest::qWait, so events keep being processed meanwhile. Returns
// false once more than ms milliseconds have passed without done() holding.
bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

// The icon as the tray shows it (16 px), enlarged beside it, and the tooltip below.
QImage TrayPicture(const QIcon& icon, const QString& toolTip) {
    // A plain label given the tooltip palette and a box frame stands in for the tooltip, since a
    // real tooltip cannot be grabbed on its own.
    QLabel tip(toolTip);
    tip.setPalette(QToolTip::palette());
    tip.setAutoFillBackground(true);
    tip.setMargin(6);
    tip.setFrameStyle(QFrame::Box | QFrame::Plain);
    tip.adjustSize();
    // The image is at least 140 px wide; a 200 px tip gives 220. The tip sits at y 66, below the
    // 48 px icon that ends at y 53.
    const int width = std::max(tip.width(), 120) + 20;
    QImage image(width, 80 + tip.height(), QImage::Format_ARGB32);
    image.fill(QColor(0x3c, 0x3c, 0x3c));  // the tray's colour in the screenshots
    QPainter p(&image);
    p.drawPixmap(10, 17, icon.pixmap(16));
    p.drawPixmap(40, 5, icon.pixmap(48));
    p.drawPixmap(10, 66, tip.grab());
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tray-pictures ORVANESVC OUTDIR\n");
        return 2;
    }
    const QString orvanesvc = argv[1];
    const QDir out(argv[2]);
    // Everything the run creates lives under this folder and goes with it when main returns.
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("runtime");
    // The runtime folder is made owner-only (rwx for the owner alone) before XDG_RUNTIME_DIR
    // points at it.
    QFile::setPermissions(dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The registry, the service definitions and the runtime folder are pointed into the temporary
    // folder, so the run works on an installation of its own.
    qputenv("ORVANE_REGISTRY", dir.filePath("registry").toUtf8());
    qputenv("ORVANE_SERVICE_DIR", dir.filePath("services").toUtf8());
    qputenv("XDG_RUNTIME_DIR", dir.filePath("runtime").toUtf8());
    InstallSettings settings;
    settings.Folder = dir.filePath("install").toStdString();
    Install(settings, [](const std::string&) {});
    const std::string errors = dir.filePath("install/errors.db").toStdString();
    // An empty file means the errors database. Each call opens its own connection for one
    // statement.
    auto sql = [&](const std::string& text, const std::string& file = {}) {
        auto db = Database::Open(file.empty() ? errors : file, BusyWait{5000});
        db.Execute(text);
    };
    // The alert options are written before orvanesvc is installed.
    sql("UPDATE Options SET AlertMode=1, RemindMinutes=240, RecoveryNotice=1;",
        dir.filePath("install/options.db").toStdString());
    if (QProcess::execute(orvanesvc, {"-install"}) != 0) {
        std::fprintf(stderr, "tray-pictures: orvanesvc -install failed\n");
        return 1;
    }

    int status = 0;
    {
        auto control = std::make_shared<ServiceControl>();
        TForm1 form(control);
        // SetClock captures now by reference, so moving now later, as "not-checking" does, moves
        // the form's clock.
        std::int64_t now = QDateTime::currentSecsSinceEpoch();
        form.SetClock([&now] { return now; });
        if (form.FormCreate() != TForm1::StartResult::Run) return 1;
        form.WaitForServiceRequests();
        form.FormShow();
        const std::string ts = std::to_string(now);
        // A heartbeat at the current time, so the first picture shows the running state.
        sql("UPDATE MonitorState SET LastCycleEnd=" + ts + ";");
        sql("INSERT INTO CheckState (Host, ScanType, Port, State, Since) VALUES ('web0','HTTP','80','up'," + ts +
            "), ('web1','Ping','1000','up'," + ts + "), ('db1','MySql','3306','up'," + ts + ");");
        // INSERT OR REPLACE writes the host's check as down with FailCount 2. When acknowledged is
        // true it also sets AckBy 'ops' and AckTime; otherwise both stay NULL.
        auto down = [&](const char* host, const char* type, const char* port, bool acknowledged) {
            sql(std::string("INSERT OR REPLACE INTO CheckState (Host, IPAddress, ScanType, Port, State, Since, "
                            "FailCount, LastMessage, AckBy, AckTime) VALUES ('") +
                host + "', '192.0.2.10', '" + type + "', '" + port + "', 'down', " + ts + ", 2, 'Server Error', " +
                (acknowledged ? "'ops', " + ts : std::string("NULL, NULL")) + ");");
        };
        // The steps build on each other in order: the three down checks stay for "acknowledged",
        // the mute is lifted by "not-checking", and "stopped" comes last.
        const struct {
            const char* Name;
            std::function<void()> Do;
        } states[] = {
            {"running", [] {}},
            {"down",
             [&] {
                 down("web2", "HTTP", "80", false);
                 down("web3", "HTTP", "443", false);
                 down("mail", "SMTP", "25", false);
             }},
            {"acknowledged",
             [&] { sql("UPDATE CheckState SET AckBy='ops', AckTime=" + ts + " WHERE State='down';"); }},
            {"muted", [&] { form.MuteUntil(now + 4 * 3600); }},
            {"not-checking",
             [&] {
                 form.Unmute();
                 // 3 × 3600 = 10800 s pass on the form's clock while LastCycleEnd stays at ts.
                 now += 3 * 3600;  // three hours without a cycle
             }},
            {"stopped", [&] { control->StopServiceAndWait(kServiceName); }},
        };
        // Each picture is taken after the state change, one poll through Timer1Timer and a 300 ms
        // wait.
        for (const auto& state : states) {
            state.Do();
            form.Timer1Timer();
            QTest::qWait(300);  // the service's state comes from the watcher's thread
            out.mkpath(".");
            const QString file = out.filePath(QStringLiteral("tray-%1.png").arg(state.Name));
            TrayPicture(form.TrayIcon1()->icon(), form.TrayIcon1()->toolTip()).save(file);
            std::printf("screenshots: %s\n", qPrintable(file));
        }
        // The clock goes back to real time after the three-hour jump, so the recovery's Ended and
        // Started times are real too.
        now = QDateTime::currentSecsSinceEpoch();

        // Five notices of one poll, the window at the second; then a recovery.
        for (int i = 1; i <= 5; ++i)
            sql("INSERT INTO Errors (Host, IPAddress, ScanType, Port, ErrorDate, ErrorText, Checked) VALUES ('" +
                std::string(i == 2 ? "build-agent-07.ci.eu-west.example.org" : "web" + std::to_string(i)) +
                "', '192.0.2." + std::to_string(10 + i) + "', 'HTTP', '80', '" +
                QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString() +
                "', 'HTTP Server Error: Service Unavailable.', '0');");
        TKMAlert* alert = form.KMAlert2();
        form.Timer1Timer();
        // Waiting for the slide to finish keeps the grab from catching the window in mid-motion.
        WaitFor([&] { return alert->isVisible() && !alert->Sliding(); }, 3000);
        QTest::mouseClick(alert->findChild<QLabel*>("sStickyLabel55"), Qt::LeftButton);
        alert->grab().save(out.filePath("alert-2-of-5.png"));
        // The window is closed and waited out, so the recovery appears in a fresh showing.
        QTest::mouseClick(alert->findChild<QLabel*>("Image1"), Qt::LeftButton);
        WaitFor([&] { return !alert->isVisible(); }, 3000);
        // The outage started 2 × 3600 + 17 × 60 = 7920 s before now and ended at now.
        sql("INSERT INTO Outages (Host, IPAddress, ScanType, Port, Started, Confirmed, Ended, FailedChecks, "
            "LastMessage) VALUES ('db1', '192.0.2.20', 'MySql', '3306', " +
            std::to_string(now - 2 * 3600 - 17 * 60) + ", 0, " + std::to_string(now) +
            ", 27, 'Connection refused');");
        form.Timer1Timer();
        WaitFor([&] { return alert->isVisible() && !alert->Sliding(); }, 3000);
        alert->grab().save(out.filePath("alert-recovery.png"));
        std::printf("screenshots: %s %s\n", qPrintable(out.filePath("alert-2-of-5.png")),
                    qPrintable(out.filePath("alert-recovery.png")));
        // The service is stopped if still running, so orvanesvc is not left running once the
        // temporary folder is gone.
        if (control->IsServiceRunning(kServiceName)) control->StopServiceAndWait(kServiceName);
    }
    return status;
}
