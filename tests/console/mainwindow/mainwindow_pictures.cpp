// Draws the main window for scripts/screenshots.sh: a populated folder tree and
// host list (with flags), each page, each ribbon tab, the host list's menu and
// the folder delete question. Each picture is the window with its frame; run it
// on a real X server with a window manager, with $ORVANE_REGISTRY pointing at an
// installation.
//
//   mainwindow-pictures OUTPUT_FOLDER
//   mainwindow-pictures --large OUTPUT_FOLDER
//       200 folders and 1,000 hosts, the window maximised (main-maximised.png)
//   mainwindow-pictures --states OUTPUT_FOLDER
//       the host list with a check in every state, alerts muted
//       (main-host-states.png), "Only problems" with a search
//       (main-only-problems.png), and a service that is not checking
//       (main-not-checking.png)
//   mainwindow-pictures --update-question WEB_SITE OUTPUT_FOLDER
//       the version check and download from WEB_SITE, and the question before
//       the installer is started (main-update-question.png; answered No)
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QScreen>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "console/mainwindow/MainWindow.h"
#include "console/mainwindow/Ribbon.h"
#include "console/update/UpdateCommands.h"
#include "store/Database.h"

namespace {

// Spins the event loop for ms milliseconds so layouts, paints and queued timers finish before a
// grab. Each processEvents call runs for at most 20 ms, so the wait can overshoot by about that
// much.
void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Finds a ribbon tool button by object name and clicks it. An unknown name ends the program with
// status 1, so a renamed button stops the screenshot script instead of giving a wrong picture.
void Click(TForm9& window, const char* button) {
    if (auto* b = window.findChild<QToolButton*>(QString::fromLatin1(button))) {
        b->click();
    } else {
        std::fprintf(stderr, "mainwindow-pictures: no button %s\n", button);
        std::exit(1);
    }
}

// Seeds the installation's jobs database with seven folders and six hosts, all filed under
// Servers. The addresses include public ones, a private one and a host name, so the list shows
// several flags and the unknown one.
void Store(const TScannerInfo& info) {
    auto db = Database::Open(info.DatabasePath);
    // Folder rows have no trailing backslash, while each job's Folder below ends with one. The
    // other seeding functions use the same two forms.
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
    // Writes one Jobs row per check, so a host with three checks becomes one host node with three
    // children; every port here is 0.
    for (const auto& host : hosts)
        for (const char* check : host.Checks)
            db.Execute(std::string("INSERT INTO Jobs (Folder,ActiveCheck,Host,IP,CheckType,CheckPort) VALUES "
                                   "('Folders\\Office\\Servers\\',1,'") +
                       host.Name + "','" + host.Ip + "','" + check + "',0)");
}

// 200 folders (20 regions of 9 sites) and 1,000 hosts: 200 in the first site,
// the others spread over the remaining folders.
void StoreLarge(const TScannerInfo& info) {
    auto db = Database::Open(info.DatabasePath);
    // One transaction wraps about 2,200 inserts (200 folders and 1,999 job rows). Without it, each
    // SQLite insert commits on its own and seeding is much slower.
    db.Execute("BEGIN");
    std::vector<std::string> folders;
    // Each region is pushed before its nine sites. So folders[0] is Region 01, folders[1] is its
    // Site 01, and 20 × 10 gives 200 entries.
    for (int region = 1; region <= 20; ++region) {
        char name[64];
        std::snprintf(name, sizeof name, "Folders\\Region %02d", region);
        folders.emplace_back(name);
        for (int site = 1; site <= 9; ++site) {
            std::snprintf(name, sizeof name, "Folders\\Region %02d\\Site %02d", region, site);
            folders.emplace_back(name);
        }
    }
    for (const auto& folder : folders) db.Execute("INSERT INTO Folders VALUES ('" + SqlText(folder) + "')");
    const char* checks[] = {"Ping", "HTTP", "SMTP", "DNS", "SSH", "MySql", "CPU Usage"};
    const int firstOctets[] = {10, 34, 5, 27, 8, 81, 200, 192};
    for (int host = 0; host < 1000; ++host) {
        // Hosts 0 to 199 go to folders[1], the first site. From 200 on, host % 200 picks the
        // folder, so host 200 lands in the region folder folders[0] and host 201 in folders[1]
        // again.
        const std::string folder = (host < 200 ? folders[1] : folders[static_cast<std::size_t>(host % 200)]) + "\\";
        char name[32];
        char ip[32];
        std::snprintf(name, sizeof name, "host%04d", host + 1);
        // Host 9 gives octets firstOctets[1] = 34, 63 % 250 + 1 = 64, 9 / 250 + 1 = 1 and 9 % 250
        // + 1 = 10. The last two octets together differ for each of the 1,000 hosts.
        std::snprintf(ip, sizeof ip, "%d.%d.%d.%d", firstOctets[host % 8], (host * 7) % 250 + 1, host / 250 + 1,
                      host % 250 + 1);
        // Host n gets n % 3 + 1 checks, taken in turn from the seven names starting at n % 7. For
        // example, host 5 gets MySql, CPU Usage and then Ping after wrapping.
        for (int c = 0; c <= host % 3; ++c)
            db.Execute("INSERT INTO Jobs (Folder,ActiveCheck,Host,IP,TimeOut,CheckType,CheckPort) VALUES ('" +
                       SqlText(folder) + "',1,'" + name + "','" + ip + "',1,'" + checks[(host + c) % 7] + "',80)");
    }
    db.Execute("COMMIT");
}

// Grabs screen pixels, with window id 0 meaning the whole screen, rather than rendering the
// widget. This way the window manager's frame and any popup over the area are included.
QPixmap Grab(QWidget& window, QRect area) { return window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()); }

// A folder whose hosts show every state of a check, with alerts muted for an
// hour and a heartbeat of a minute ago.
void StoreStates(const TScannerInfo& info, std::int64_t now) {
    // Two databases are written: the jobs and folders in DatabasePath, and the check states in
    // EDatabasePath.
    auto jobs = Database::Open(info.DatabasePath);
    jobs.Execute("INSERT INTO Folders VALUES ('Folders\\Office'),('Folders\\Office\\Servers'),"
                 "('Folders\\Home')");
    struct Check {
        const char* Host;
        const char* Ip;
        int Active;
        const char* Type;
        const char* State;  // nullptr: no state row yet
        int FailCount;
        std::int64_t Age;
        const char* Message;
        bool Ack;
    };
    // Each row gives one state. Age is subtracted from now to give Since. FailCount 1 on an up row
    // makes a failing check. Ack fills the three acknowledgement columns. Active 0 disables the
    // check, and a null State leaves it with no state row.
    const Check checks[] = {
        {"web1", "192.168.1.10", 1, "HTTP", "up", 0, 86400, "", false},
        {"web1", "192.168.1.10", 1, "HTTPS", "up", 1, 86400, "HTTPS Server Error: Service Unavailable.", false},
        {"web1", "192.168.1.10", 1, "Ping", "up", 0, 86400, "", false},
        {"mail", "192.168.1.20", 1, "SMTP", "down", 3, 3900, "SMTP Server Error: connection refused.", false},
        {"mail", "192.168.1.20", 1, "IMAP", "up", 0, 7200, "", false},
        {"db", "192.168.1.30", 1, "MySql", "down", 4, 1500, "MySql Server Error.", true},
        {"agent", "192.168.1.40", 1, "CPU Usage", "unknown", 0, 600, "No answer from the agent.", false},
        {"printer", "192.168.1.50", 0, "Ping", "down", 3, 9000, "Ping Error.", false},
        {"new-nas", "192.168.1.60", 1, "FTP", nullptr, 0, 0, "", false},
    };
    auto errors = Database::Open(info.EDatabasePath);
    for (const Check& c : checks) {
        jobs.Execute(std::string("INSERT INTO Jobs (Folder,ActiveCheck,Host,IP,CheckType,CheckPort) VALUES "
                                 "('Folders\\Office\\Servers\\',") +
                     std::to_string(c.Active) + ",'" + c.Host + "','" + c.Ip + "','" + c.Type + "',80)");
        // A check without a CheckState row has never been reported, which the window shows as not
        // checked.
        if (c.State == nullptr) continue;
        errors.Execute(std::string("INSERT INTO CheckState (Host,IPAddress,ScanType,Port,State,Since,FailCount,"
                                   "LastMessage,AckBy,AckTime,AckNote) VALUES ('") +
                       c.Host + "','" + c.Ip + "','" + c.Type + "','80','" + c.State + "'," +
                       std::to_string(now - c.Age) + "," + std::to_string(c.FailCount) + ",'" + SqlText(c.Message) +
                       "'," + (c.Ack ? "'admin'," + std::to_string(now - 600) + ",'disk replaced at noon'" : "NULL,NULL,NULL") +
                       ")");
    }
    // A second folder with one down host gives the tree a down count outside Servers as well.
    jobs.Execute("INSERT INTO Jobs (Folder,ActiveCheck,Host,IP,CheckType,CheckPort) VALUES "
                 "('Folders\\Home\\',1,'router','192.168.0.1','Ping',0)");
    errors.Execute("INSERT INTO CheckState (Host,IPAddress,ScanType,Port,State,Since,FailCount,LastMessage) VALUES "
                   "('router','192.168.0.1','Ping','0','down'," + std::to_string(now - 300) + ",3,'Ping Error.')");
    // A heartbeat a minute old keeps the monitor line from saying the service is not checking. A
    // mute an hour ahead shows the muted text.
    errors.Execute("UPDATE MonitorState SET LastCycleEnd=" + std::to_string(now - 60) +
                   ", MuteUntil=" + std::to_string(now + 3600) + ", MutedBy='admin'");
}

// Takes the three --states pictures from one window, changing its filter and then the stored
// heartbeat between shots. Returns the process exit status.
int HostStatePictures(TScannerInfo& info, const QDir& out) {
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    StoreStates(info, now);
    TOptionInfo options;
    // ScanTimeOut 5 sets how stale the heartbeat may get before the not-checking line appears. The
    // host-state test gives this limit as 2 × 300 + 60 seconds.
    options.ScanTimeOut = 5;
    TJobsInfo job;
    TUpdateInfo update;
    TForm9 window(info, options, job, update);
    // The service is reported as running, so a late heartbeat reads as not checking rather than
    // stopped.
    window.SetServiceRunningQuery([] { return true; });
    window.setWindowTitle(QString::fromStdString(info.DisplayName + " " + info.Version));
    window.resize(1010, 600);
    window.show();
    Settle(500);
    QTreeWidget* tree = window.sTreeView1();
    // value(0) gives nullptr when nothing matches, and setCurrentItem(nullptr) just clears the
    // selection.
    tree->setCurrentItem(tree->findItems("Servers", Qt::MatchExactly | Qt::MatchRecursive).value(0));
    QTreeWidget* list = window.cxTreeList1();
    list->expandAll();
    list->setCurrentItem(list->topLevelItem(1)->child(0));
    // Each shot waits half a second so filters and refreshes repaint, then saves the frame area. A
    // failed write is reported and becomes exit status 1.
    auto shoot = [&window](const QDir& folder, const char* file) {
        Settle(500);
        if (Grab(window, window.frameGeometry()).save(folder.filePath(QString::fromLatin1(file)))) return true;
        std::fprintf(stderr, "mainwindow-pictures: cannot write %s\n", file);
        return false;
    };
    if (!shoot(out, "main-host-states.png")) return 1;
    // Only problems together with a search narrows the list to the problem checks of matching
    // hosts.
    window.OnlyProblemsCheck()->setChecked(true);
    window.SearchEdit()->setText(QStringLiteral("192.168.1"));
    if (!shoot(out, "main-only-problems.png")) return 1;
    window.OnlyProblemsCheck()->setChecked(false);
    window.SearchEdit()->clear();
    // The service runs but its last cycle ended 20 minutes ago; the mute is over.
    Database::Open(info.EDatabasePath)
        .Execute("UPDATE MonitorState SET LastCycleEnd=" + std::to_string(now - 1200) + ", MuteUntil=0");
    // RefreshHostState rereads the store at once rather than waiting for the next poll, so the
    // last picture shows the new heartbeat and the ended mute.
    window.RefreshHostState();
    return shoot(out, "main-not-checking.png") ? 0 : 1;
}


// Runs `open`, which shows a message box; the window and the box are taken
// while the box is up, then the box is answered No (or OK).
bool ShootWithBox(QWidget& window, const QString& file, const std::function<void()>& open) {
    bool saved = false;
    // The timer is armed before open() because open() runs a modal box and returns only once the
    // box closes. After 900 ms the timer fires inside the box's event loop, grabs the window and
    // box together, and closes the box. With no modal box up, nothing is saved and false is
    // returned.
    QTimer::singleShot(900, &window, [&window, file, &saved] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        saved = Grab(window, window.frameGeometry().united(box->frameGeometry())).save(file);
        // No is pressed when present so a question declines its action. A box with only OK is
        // accepted instead.
        if (QAbstractButton* no = box->button(QMessageBox::No)) no->click();
        else box->accept();
    });
    open();
    return saved;
}

int Fail(const char* what) {
    std::fprintf(stderr, "mainwindow-pictures: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Modes are picked by exact argument count. --large and --states take a folder,
    // --update-question takes a web site and a folder, and a lone folder means the default set.
    // Anything else prints the usage and returns 2.
    const bool large = argc == 3 && std::string(argv[1]) == "--large";
    const bool updateQuestion = argc == 4 && std::string(argv[1]) == "--update-question";
    const bool states = argc == 3 && std::string(argv[1]) == "--states";
    if (argc != 2 && !large && !updateQuestion && !states) {
        std::fprintf(stderr,
                     "usage: mainwindow-pictures [--large | --states | --update-question WEB_SITE] OUTPUT_FOLDER\n");
        return 2;
    }
    // The output folder is the last argument in every mode.
    const QDir out(QString::fromLocal8Bit(argv[argc - 1]));
    TScannerInfo info;
    // ReadInstallInfo supplies the database paths, name and version. Without an installation
    // nothing can be seeded.
    if (!ReadInstallInfo(info)) {
        std::fprintf(stderr, "mainwindow-pictures: no installation key\n");
        return 1;
    }
    if (states) return HostStatePictures(info, out);
    if (large) {
        StoreLarge(info);
        TOptionInfo options;
        TJobsInfo job;
        TUpdateInfo updateInfo;
        TForm9 window(info, options, job, updateInfo);
        window.setWindowTitle(QString::fromStdString(info.DisplayName + " " + info.Version));
        window.showMaximized();
        Settle(800);
        QTreeWidget* tree = window.sTreeView1();
        // Site 01 holds the first 200 hosts, so the list is as full as any folder gets.
        tree->setCurrentItem(tree->findItems("Site 01", Qt::MatchExactly | Qt::MatchRecursive).value(0));
        Settle(800);
        // The whole screen is grabbed because the window is maximised.
        if (!Grab(window, window.screen()->geometry()).save(out.filePath("main-maximised.png")))
            return Fail("cannot write main-maximised.png");
        return 0;
    }
    if (updateQuestion) {
        info.WebSite = argv[2];
        TOptionInfo options;
        TJobsInfo job;
        TUpdateInfo updateInfo;
        TForm9 window(info, options, job, updateInfo);
        window.setWindowTitle(QString::fromStdString(info.DisplayName + " " + info.Version));
        window.show();
        Settle(500);
        Click(window, "dxBarLargeButton5");
        window.findChild<QPushButton*>("cxButton1")->click();
        Settle(300);
        const std::filesystem::path installer =
            std::filesystem::path(UpdateCommands::ConsoleFolder()) / "Download" / "orvane_setup.exe";
        // Whether the installer already existed decides the clean-up below, so a download from an
        // earlier run is left alone.
        const bool existed = std::filesystem::exists(installer);
        // cxButton2Click raises the question box, and ShootWithBox answers No, so no installer is
        // started.
        const bool saved =
            ShootWithBox(window, out.filePath("main-update-question.png"), [&window] { window.cxButton2Click(); });
        // The error_code overloads keep remove from throwing. Removing the folder fails without
        // harm when other files are still in it.
        std::error_code ignored;
        if (!existed) {  // this run's download only, and its folder when that is left empty
            std::filesystem::remove(installer, ignored);
            std::filesystem::remove(installer.parent_path(), ignored);
        }
        return saved ? 0 : Fail("no update question to take");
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
    // The second host node is selected, and the host menu picture opens over its row.
    list->setCurrentItem(list->topLevelItem(1));

    struct Picture {
        const char* file;
        std::function<void()> prepare;
    };
    // The pictures run in this order, and each prepare builds on what the previous one left. The
    // menu opened for the host menu picture is hidden by the next step, and the options tab
    // returns to the monitor page first.
    const Picture pictures[] = {
        {"main-monitor.png", [&] { Click(window, "dxBarLargeButton3"); }},
        {"main-desktop.png", [&] {}},  // where the window stands on the screen
        {"main-host-menu.png",
         [&] {
             // The menu is popped up at the centre of that host row in global coordinates, where a
             // right-click there would place it.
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
    // The question before a folder and what is filed in it go.
    window.show();
    // The delete question is taken first, on Office, while the monitor page shows. Answering No
    // keeps the folder, so Servers can be selected again for the loop.
    Click(window, "dxBarLargeButton3");
    tree->setCurrentItem(tree->findItems("Office", Qt::MatchExactly | Qt::MatchRecursive).value(0));
    Settle(300);
    if (!ShootWithBox(window, out.filePath("main-delete-folder.png"), [&window] { window.N13Click(); }))
        return Fail("no delete question to take");
    tree->setCurrentItem(tree->findItems("Servers", Qt::MatchExactly | Qt::MatchRecursive).value(0));
    list->expandAll();
    list->setCurrentItem(list->topLevelItem(1));

    for (const auto& picture : pictures) {
        picture.prepare();
        Settle(500);
        // The whole screen area of the window, with its frame and any menu over it.
        QRect area = window.frameGeometry();
        // The desktop picture takes the whole screen to show where the window stands.
        if (QString::fromLatin1(picture.file) == "main-desktop.png") area = window.screen()->geometry();
        // The popup is a separate top-level window, so its rectangle is added to the grab area
        // while it is open.
        if (window.PopupActionBar2()->isVisible()) area = area.united(window.PopupActionBar2()->geometry());
        const QPixmap shot = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        if (!shot.save(out.filePath(QString::fromLatin1(picture.file)))) {
            std::fprintf(stderr, "mainwindow-pictures: cannot write %s\n", picture.file);
            return 1;
        }
    }
    return 0;
}
