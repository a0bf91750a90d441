// Draws the main window for scripts/screenshots.sh: a populated folder tree and
// host list (with flags), each page, each ribbon tab, and the host list's menu.
// Each picture is the window with its frame; run it on a real X server with a
// window manager, with $ORVANE_REGISTRY pointing at an installation.
//
//   mainwindow-pictures OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>
#include <functional>

#include "console/mainwindow/MainWindow.h"
#include "console/mainwindow/Ribbon.h"
#include "store/Database.h"

namespace {

void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void Click(TForm9& window, const char* button) {
    if (auto* b = window.findChild<QToolButton*>(QString::fromLatin1(button))) {
        b->click();
    } else {
        std::fprintf(stderr, "mainwindow-pictures: no button %s\n", button);
        std::exit(1);
    }
}

void Store(const TScannerInfo& info) {
    auto db = Database::Open(info.DatabasePath);
    for (const char* folder : {"Folders\\Office", "Folders\\Office\\Servers", "Folders\\Office\\Printers",
                               "Folders\\Branches", "Folders\\Branches\\Andorra", "Folders\\Branches\\Buenos Aires",
                               "Folders\\Home"})
        db.Execute(std::string("INSERT INTO Folders VALUES ('") + SqlText(folder) + "')");
    struct Host {
        const char* Name;
        const char* Ip;
        std::vector<const char*> Checks;
    };
    const Host hosts[] = {
        {"gateway", "192.168.1.1", {"Ping"}},
        {"web-andorra", "34.99.136.1", {"HTTP", "HTTPS", "Ping"}},
        {"mail-ar", "5.8.46.1", {"SMTP", "POP3", "IMAP"}},
        {"db-wf", "27.125.192.1", {"MySql", "CPU Usage"}},
        {"dns-us", "8.8.8.8", {"DNS"}},
        {"files", "server.example", {"FTP", "Free Disk Space", "Folder Size"}},
    };
    for (const auto& host : hosts)
        for (const char* check : host.Checks)
            db.Execute(std::string("INSERT INTO Jobs (Folder,ActiveCheck,Host,IP,CheckType,CheckPort) VALUES "
                                   "('Folders\\Office\\Servers\\',1,'") +
                       host.Name + "','" + host.Ip + "','" + check + "',0)");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mainwindow-pictures OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    TScannerInfo info;
    if (!ReadInstallInfo(info)) {
        std::fprintf(stderr, "mainwindow-pictures: no installation key\n");
        return 1;
    }
    Store(info);
    TOptionInfo options;
    TJobsInfo job;
    TUpdateInfo update;
    TForm9 window(info, options, job, update);
    window.setWindowTitle(QString::fromStdString(info.DisplayName + " " + info.Version));
    window.show();
    Settle(500);
    QTreeWidget* tree = window.sTreeView1();
    tree->setCurrentItem(tree->findItems("Servers", Qt::MatchExactly | Qt::MatchRecursive).value(0));
    QTreeWidget* list = window.cxTreeList1();
    list->expandAll();
    list->setCurrentItem(list->topLevelItem(1));

    struct Picture {
        const char* file;
        std::function<void()> prepare;
    };
    const Picture pictures[] = {
        {"main-monitor.png", [&] { Click(window, "dxBarLargeButton3"); }},
        {"main-desktop.png", [&] {}},  // where the window stands on the screen
        {"main-host-menu.png",
         [&] {
             const QRect item = list->visualItemRect(list->topLevelItem(1));
             window.PopupActionBar2()->popup(list->viewport()->mapToGlobal(item.center()));
         }},
        {"main-update.png",
         [&] {
             window.PopupActionBar2()->hide();
             Click(window, "dxBarLargeButton5");
         }},
        {"main-reports.png", [&] { Click(window, "dxBarLargeButton11"); }},
        {"main-support.png", [&] { Click(window, "dxBarLargeButton13"); }},
        {"main-options-tab.png",
         [&] {
             Click(window, "dxBarLargeButton3");
             window.RibbonBar()->SetActiveTab("TabOptions");
         }},
        {"main-help-tab.png", [&] { window.RibbonBar()->SetActiveTab("TabHelp"); }},
    };
    for (const auto& picture : pictures) {
        picture.prepare();
        Settle(500);
        // The whole screen area of the window, with its frame and any menu over it.
        QRect area = window.frameGeometry();
        if (QString::fromLatin1(picture.file) == "main-desktop.png") area = window.screen()->geometry();
        if (window.PopupActionBar2()->isVisible()) area = area.united(window.PopupActionBar2()->geometry());
        const QPixmap shot = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        if (!shot.save(out.filePath(QString::fromLatin1(picture.file)))) {
            std::fprintf(stderr, "mainwindow-pictures: cannot write %s\n", picture.file);
            return 1;
        }
    }
    return 0;
}
