// Opens one of the console's dialogs on the installation that the installation
// key names, as its opener in the console does, for screenshots of a desktop:
//   show_console_window reports HOST      the reports window of HOST
//   show_console_window settings PAGE     the settings dialog on notebook page
//                                         PAGE (0 to 5), captioned after its node
// Ends when the dialog closes.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/reports/ReportsWindow.h"
#include "console/settings/SettingsOpener.h"
#include "store/TOptionInfo.h"
#include "store/TScannerInfo.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TScannerInfo info;
    if (argc != 3 || !ReadInstallInfo(info)) {
        std::fprintf(stderr, "usage: show_console_window reports HOST | settings PAGE (with an installation key)\n");
        return 2;
    }
    if (std::strcmp(argv[1], "reports") == 0) {
        TForm7::Open(nullptr, info.EDatabasePath, std::string(argv[2]));
        return 0;
    }
    const int page = std::atoi(argv[2]);
    if (std::strcmp(argv[1], "settings") != 0 || page < 0 || page > 5) return 2;
    TOptionInfo options;
    ReadOptions(info.ODatabasePath, options);
    OpenSettingsDialog(nullptr, options, info.ODatabasePath, static_cast<SettingsPage>(page));
    return 0;
}
