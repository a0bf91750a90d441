// Draws the problems view for scripts/screenshots.sh: checks down in several
// folders (one acknowledged with a note, one until a time, one that cannot be
// measured) and recoveries of the last day greyed below, the outages made by
// the service's own planning and writer. Also the acknowledge question. Each
// picture is the window with its frame; run it on a real X server with a
// window manager, with $ORVANE_REGISTRY pointing at an installation.
//
//   problems-pictures OUTPUT_FOLDER
//       problems.png, problems-acknowledge.png
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <cstdio>

#include "console/problems/AcknowledgeDialog.h"
#include "console/problems/ProblemsModel.h"
#include "console/problems/ProblemsWindow.h"
#include "store/AlertControl.h"
#include "store/TScannerInfo.h"
#include "tests/console/problems/ServiceCycles.h"

namespace {

// Keeps the event loop turning for ms milliseconds so layout, painting and the window manager's
// frame catch up before a grab; each processEvents call is capped at 20 ms, so the clock is
// checked often.
void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Grabs the screen rectangle of the frame geometry rather than the widget, so the title bar and
// border are in the picture; false if the image could not be saved.
bool Shoot(QWidget& window, const QString& file) {
    const QRect area = window.frameGeometry();
    return window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(file);
}

CheckResult Failed(const char* host, const char* type, const char* port, const char* message) {
    return {{host, type, port}, CheckResultKind::Failed, message};
}
CheckResult Healthy(const char* host, const char* type, const char* port) {
    return {{host, type, port}, CheckResultKind::Healthy, ""};
}

// Six cycles spaced back from now build the history: web1 down from five hours ago, gateway down
// once and back, printer2 down twice and back, vpn and mail down from four hours ago with mail
// back half an hour ago, db1 down from three hours, and nas failing twice and then not measurable.
void StoreOutages(const std::string& errors) {
    // Times are relative to the current clock, so the recoveries fall within the last day, where
    // the view still shows them.
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    ServiceCycles cycles(errors);
    const auto web = Failed("web1", "HTTP", "80", "HTTP Server Error: Service Unavailable.");
    const auto db = Failed("db1", "MySql", "3306", "MySQL Server Error.");
    const auto mail = Failed("mail", "SMTP", "25", "SMTP Server Error.");
    const auto nas = Failed("nas-backup-with-a-long-name", "Free Disk Space", "/srv", "Free Disk Space: 97 % used.");
    const auto printer = Failed("printer2", "Ping", "1000", "Ping Error: no answer within 1000 ms.");
    const auto gateway = Failed("gateway", "Ping", "1000", "Ping Error: no answer within 1000 ms.");
    const auto vpn = Failed("vpn", "TCP", "1194", "TCP Server Error.");
    cycles.Run(now - 5 * 3600, {web, printer, gateway});
    cycles.Run(now - 4 * 3600, {web, printer, Healthy("gateway", "Ping", "1000"), mail, vpn});
    cycles.Run(now - 3 * 3600, {web, db, Healthy("printer2", "Ping", "1000"), mail, vpn});
    cycles.Run(now - 2 * 3600, {web, db, nas, mail, vpn});
    cycles.Run(now - 1800, {web, db, nas, Healthy("mail", "SMTP", "25"), vpn});
    cycles.Run(now - 300, {web, db, vpn, {{"nas-backup-with-a-long-name", "Free Disk Space", "/srv"},
                                          CheckResultKind::Unknown, "No agent answers on port 6282."}});
    // The acknowledgements are written straight to the store after every cycle: db1 until
    // recovery, vpn until two hours ahead.
    AlertControl control(errors);
    control.Acknowledge({"db1", "MySql", "3306"}, "alice", "disk replaced tonight", std::nullopt, now - 200);
    control.Acknowledge({"vpn", "TCP", "1194"}, "bob", "provider works on it", now + 2 * 3600, now - 100);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Exit code 2 for wrong usage, 1 when no installation can be read or a picture fails.
    if (argc != 2) {
        std::fprintf(stderr, "usage: problems-pictures OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    TScannerInfo info;
    if (!ReadInstallInfo(info)) {
        std::fprintf(stderr, "problems-pictures: no installation key\n");
        return 1;
    }
    // The installation's own errors database gets the outages, and the window below reads the same
    // file.
    StoreOutages(info.EDatabasePath);

    ProblemsWindow window(info.EDatabasePath);
    // A fixed size and place keep the pictures the same from run to run.
    window.resize(1010, 320);
    window.move(5, 5);
    window.show();
    Settle(800);
    // failed collects the result of both pictures; the process exits with it.
    int failed = Shoot(window, out.filePath("problems.png")) ? 0 : 1;

    // The first row is selected so that Acknowledge has a row to act on.
    window.List()->selectionModel()->select(window.Model()->index(0, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Queued before AcknowledgeClick, this zero-delay timer fires once the dialog is shown
    // modally; it fills the dialog, grabs it and rejects it, so AcknowledgeClick can return.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<AcknowledgeDialog*>(QApplication::activeModalWidget());
        // Without a modal acknowledge dialog the second picture cannot be taken, so the run counts
        // as failed.
        if (dialog == nullptr) {
            failed = 1;
            return;
        }
        dialog->findChild<QLineEdit*>("AckNoteEdit")->setText("switch port replaced, back within the hour");
        // Choosing the until-a-time option shows the time field in use in the picture.
        dialog->findChild<QRadioButton*>("AckUntilTime")->setChecked(true);
        Settle(800);
        const QRect area = dialog->frameGeometry();
        if (!dialog->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                 .save(out.filePath("problems-acknowledge.png")))
            failed = 1;
        // Rejected, so the example acknowledgement is never written to the store.
        dialog->reject();
    });
    window.AcknowledgeClick();
    // Both paths are printed even when a grab failed; the exit code tells.
    for (const char* file : {"problems.png", "problems-acknowledge.png"})
        std::printf("screenshots: %s\n", qPrintable(out.filePath(QString::fromLatin1(file))));
    return failed;
}
