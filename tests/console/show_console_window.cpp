// Opens one of the console's dialogs on the installation that the installation
// key names, as its opener in the console does, for screenshots of a desktop:
//   show_console_window reports HOST      the reports window of HOST
//   show_console_window settings PAGE     the settings dialog on notebook page
//                                         PAGE (0 to 6), captioned after its node
//   show_console_window testmail SERVER FILE
//                                         the mail page with SERVER as its SMTP
//                                         server, "Send test mail" pressed, and
//                                         the dialog with the result box taken
//                                         into FILE (PNG); both closed after
// Ends when the dialog closes.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/reports/ReportsWindow.h"
#include "console/settings/SettingsDialog.h"
#include "console/settings/SettingsOpener.h"
#include "store/TOptionInfo.h"
#include "store/TScannerInfo.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TScannerInfo info;
    if (argc == 4 && std::strcmp(argv[1], "testmail") == 0 && ReadInstallInfo(info)) {
        TOptionInfo options;
        ReadOptions(info.ODatabasePath, options);
        const QString server = QString::fromLocal8Bit(argv[2]);
        const QString file = QString::fromLocal8Bit(argv[3]);
        int result = 1;
        QTimer::singleShot(700, [&] {
            auto* dialog = qobject_cast<TForm3*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            dialog->findChild<QLineEdit*>("cxTextEdit7")->setText(server);
            // Taken while the result box is up, then the box and the dialog close.
            QTimer::singleShot(1500, dialog, [&result, dialog, file] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr) return;
                const QRect area = dialog->frameGeometry().united(box->frameGeometry());
                if (dialog->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(file))
                    result = 0;
                box->accept();
                QTimer::singleShot(300, dialog, &QDialog::reject);
            });
            dialog->findChild<QPushButton*>("SendTestMailButton")->click();
        });
        OpenSettingsDialog(nullptr, options, info.ODatabasePath, SettingsPage::MailServer);
        return result;
    }
    if (argc != 3 || !ReadInstallInfo(info)) {
        std::fprintf(stderr, "usage: show_console_window reports HOST | settings PAGE (with an installation key)\n");
        return 2;
    }
    if (std::strcmp(argv[1], "reports") == 0) {
        TForm7::Open(nullptr, info.EDatabasePath, std::string(argv[2]));
        return 0;
    }
    const int page = std::atoi(argv[2]);
    if (std::strcmp(argv[1], "settings") != 0 || page < 0 || page > static_cast<int>(SettingsPage::Alerting))
        return 2;
    TOptionInfo options;
    ReadOptions(info.ODatabasePath, options);
    OpenSettingsDialog(nullptr, options, info.ODatabasePath, static_cast<SettingsPage>(page));
    return 0;
}
