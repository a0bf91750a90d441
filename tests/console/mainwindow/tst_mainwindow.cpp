// The main window on a real installation, offscreen: ribbon and pages, the folder
// tree and its commands, the host list with its flags, host deletion, the keys,
// store errors, and the tray click that opens or raises the window.
#include <sqlite3.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QCheckBox>
#include <QSpinBox>
#include <QMessageBox>
#include <QtTest>
#include <functional>
#include <memory>

#include "console/common/AboutBox.h"
#include "console/common/MessageBox.h"
#include "console/hosteditor/HostEditorDialog.h"
#include "console/mainwindow/CountryFlags.h"
#include "console/mainwindow/FlagImages.h"
#include "console/mainwindow/FolderNameDialog.h"
#include "console/mainwindow/MainWindow.h"
#include "console/mainwindow/Ribbon.h"
#include "console/reports/ReportsWindow.h"
#include "console/tray/ServiceControl.h"
#include "console/tray/TrayForm.h"
#include "store/Database.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/support/TestInstallation.h"

// Records every URL that QDesktopServices hands to it, so the link buttons can be checked without
// starting a browser or a mail client; QDesktopServices::setUrlHandler looks the slot up by its
// name.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Kept in the order the URLs were opened, because linksAndAboutBox compares the whole sequence
    // and not just the set.
    QList<QUrl> Opened;
public slots:
    // The name "open" must match the method name given to setUrlHandler, and the slot must take a
    // const QUrl&, or no URL ever reaches it.
    void open(const QUrl& url) { Opened << url; }
};

// QtTest runs each private slot as a test, with init before it and cleanup after it, so every test
// starts on a fresh installation with no window open.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void frameRibbonAndPages();
    void ribbonButtonsShowTheirPages();
    void pagesShowVersionAndSystem();
    void linksAndAboutBox();
    void treeAndHostListFromTheStore();
    void flagsOfHostsByCountry();
    void flagPicturesFallBackToANeutralPicture();
    void addFolder();
    void addFolderRefusals();
    void deleteFolder();
    void collapseAndExpand();
    void hostListMenuVisibility();
    void deleteHostActsOnTheHostOfTheFocusedNode();
    void storeErrorsShowAMessageAndLoseNothing();
    void enterNeverClosesTheWindowAndEscDoes();
    void ribbonAndMenusByKeyboard();
    void windowGrowsAndKeepsItsSizeBetweenRuns();
    void addHostWithTheKeyboardOnly();
    void trayClickRaisesTheOpenWindow();
    void withoutATrayTheMainWindowOpensAtStart();
    void addHostFilesItInTheSelectedFolder();
    void addHostWithATakenNameKeepsTheEditorOpen();
    void addHostCancelledOrWithoutChecksStoresNothing();
    void editHostReplacesTheChecksOfItsNode();
    void editHostWithEveryCheckOffRemovesIt();
    void namesStoredInLatin1AreActedOnByTheirBytes();
    void editOfAHostStoredWithABlankInItsName();
    void editKeepsLatin1TextsItDidNotTouch();
    void foldersStoredWithoutTheRootAreActedOnByTheirStoredPath();

private:
    // Runs one statement on a store file in the installation folder, opening it by path for each
    // call.
    void Sql(const QString& file, const std::string& sql) const;
    std::string Query(const QString& file, const std::string& sql) const;
    // Inserts one Jobs row, which is one check of one host; callers pass folder paths that end in
    // a backslash, as the window stores them.
    void AddJob(const std::string& folder, const std::string& host, const std::string& ip, const std::string& check);
    // Builds the window from the current member values, so a test that changes m_info first
    // (linksAndAboutBox) must do so before calling this.
    TForm9* OpenWindow();
    // First node in tree order whose caption matches exactly, or null; an exact match keeps
    // "Office" and "office" apart, which deleteFolder relies on.
    QTreeWidgetItem* FolderNode(const QString& caption) const;
    // Flattens the host list into comparable lines, one per host node, with the image index of
    // each node.
    QStringList HostList() const;
    // Runs `drive` on the next host editor once it is shown.
    void DriveHostEditor(std::function<void(TForm4*)> drive);
    // Answers the next TForm6 with `name` (OK) or cancels it (empty optional).
    void AnswerFolderDialog(std::optional<QString> name);

    // Reset last in cleanup, after every window that uses the installation has been destroyed.
    std::unique_ptr<ConsoleFixture> m_fixture;
    // Copied from the fixture in init; tests may change fields of it before opening the window.
    TScannerInfo m_info;
    TOptionInfo m_options;
    TJobsInfo m_job;
    TUpdateInfo m_update;
    // Owns the window made by OpenWindow; tests reset it before opening a new one so only one main
    // window is alive at a time.
    std::unique_ptr<TForm9> m_window;
};

void MainWindowTest::init() {
    m_fixture = std::make_unique<ConsoleFixture>();
    // On failure QVERIFY returns from init, and QtTest then skips the test function and reports
    // the failure.
    QVERIFY(m_fixture->Ok());
    m_info = m_fixture->Info();
}

void MainWindowTest::cleanup() {
    // Drops answers a test queued but did not use, so they cannot reach the next test's message
    // boxes.
    MessageBox::ClearAnswers();
    // The owned window goes first, so the loop below cannot delete it a second time.
    m_window.reset();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TForm8*>(w) || qobject_cast<TForm9*>(w)) delete w;
    // The installation goes last, after nothing can still write to its stores.
    m_fixture.reset();
}

void MainWindowTest::Sql(const QString& file, const std::string& sql) const {
    // The path is the installation folder, a slash and the file name, for example ".../jobs.db".
    Database::Open((m_fixture->InstallFolder() + '/' + file).toStdString()).Execute(sql);
}

std::string MainWindowTest::Query(const QString& file, const std::string& sql) const {
    return QueryText((m_fixture->InstallFolder() + '/' + file).toStdString(), sql);
}

void MainWindowTest::AddJob(const std::string& folder, const std::string& host, const std::string& ip,
                            const std::string& check) {
    Sql("jobs.db", "INSERT INTO Jobs (Folder,ActiveCheck,Host,IP,TimeOut,CheckType,CheckPort) VALUES ('" +
                       SqlText(folder) + "',1,'" + SqlText(host) + "','" + ip + "',1,'" + check + "',80);");
}

TForm9* MainWindowTest::OpenWindow() {
    // The assignment destroys any earlier window only after the new one has been built.
    m_window = std::make_unique<TForm9>(m_info, m_options, m_job, m_update);
    // Shown but not made active; tests that send keys call activateWindow and wait for it
    // themselves.
    m_window->show();
    return m_window.get();
}

QTreeWidgetItem* MainWindowTest::FolderNode(const QString& caption) const {
    // MatchRecursive searches below the root too; without it only the top-level "Folders" node
    // could be found.
    const auto found = m_window->sTreeView1()->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    // The first match in tree order wins when two folders share a caption.
    return found.isEmpty() ? nullptr : found.front();
}

// "host (ip) #image: check #image, ..." per host node.
QStringList MainWindowTest::HostList() const {
    QStringList out;
    // The host list is a tree widget too: top-level items are hosts and their children are checks.
    QTreeWidget* list = m_window->cxTreeList1();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* host = list->topLevelItem(i);
        QString line = host->text(0) + " #" + host->data(0, TForm9::kImageIndexRole).toString() + ":";
        // Checks are appended in child order, so "TCP #242 HTTP #242 Ping #242" also shows the
        // order in which the checks were stored.
        for (int c = 0; c < host->childCount(); ++c)
            line += " " + host->child(c)->text(0) + " #" + host->child(c)->data(0, TForm9::kImageIndexRole).toString();
        out << line;
    }
    return out;
}

void MainWindowTest::AnswerFolderDialog(std::optional<QString> name) {
    // The command that opens the dialog blocks in the dialog's own event loop, so the answer has
    // to be posted beforehand; a zero timer fires once that loop is running.
    QTimer::singleShot(0, this, [name] {
        // The active modal widget is tried first; the loop below also finds a visible dialog that
        // has not become the active modal widget.
        auto* dialog = qobject_cast<TForm6*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TForm6*>(w); d && d->isVisible()) dialog = d;
        }
        // A failed QVERIFY here only leaves the lambda; QtTest still records the test as failed.
        QVERIFY(dialog != nullptr);
        // Guards against answering some other modal window that happens to be open.
        QCOMPARE(dialog->windowTitle(), QString("Add folder"));
        if (name) {
            // Typed into the name field as key clicks, so the dialog sees the same events as from
            // a user.
            QTest::keyClicks(dialog->vv(), *name);
            // Return in the name field accepts the dialog, as enterNeverClosesTheWindowAndEscDoes
            // checks.
            QTest::keyClick(dialog->vv(), Qt::Key_Return);
        } else {
            // Escape rejects, so the command adds nothing.
            QTest::keyClick(dialog->vv(), Qt::Key_Escape);
        }
    });
}

void MainWindowTest::frameRibbonAndPages() {
    TForm9* w = OpenWindow();
    // The designed size; windowGrowsAndKeepsItsSizeBetweenRuns checks that it is also the minimum
    // size.
    QCOMPARE(w->size(), QSize(642, 568));
    QCOMPARE(w->windowTitle(), QString("Orvane 2.02"));
    QVERIFY(w->windowFlags() & Qt::Window);
    Ribbon* ribbon = w->findChild<Ribbon*>("Ribbon");
    QVERIFY(ribbon != nullptr);
    QCOMPARE(ribbon->height(), 116);
    // The Main tab is active when the window opens.
    QCOMPARE(ribbon->ActiveTab(), QString("TabMain"));
    QStringList tabs;
    for (int i = 0; i < ribbon->Tabs()->count(); ++i) tabs << ribbon->Tabs()->tabText(i);
    QCOMPARE(tabs, QStringList({"Main", "Options", "Help"}));

    // One ribbon button: the tab it must sit on, its object name, its exact caption including
    // padding spaces, and its tooltip.
    struct Button {
        const char* Tab;
        const char* Name;
        const char* Caption;
        const char* Hint;  // null: the caption
    };
    const Button buttons[] = {
        {"TabMain", "dxBarLargeButton3", "Monitor", "Tallgrove provides full monitoring of servers activity and load."},
        {"TabMain", "dxBarButton12", "Add host      ", "Add host"},
        {"TabMain", "dxBarButton13", "Remove host", nullptr},
        {"TabMain", "dxBarButton14", "      Edit host      ", "Edit host"},
        {"TabMain", "dxBarLargeButton5", "Update", "Update service helps your to use the latest version of Tallgrove."},
        {"TabMain", "dxBarLargeButton11", "Reports", "Reports store reports on monitor operation."},
        {"TabMain", "dxBarLargeButton13", "Support", "Our specialists will answer all your questions concerning Orvane."},
        {"TabOptions", "dxBarLargeButton20", "Monitor", nullptr},
        {"TabOptions", "dxBarLargeButton21", "Update", nullptr},
        {"TabOptions", "dxBarLargeButton22", "Proxy Server", nullptr},
        {"TabOptions", "dxBarLargeButton23", "Report", nullptr},
        {"TabOptions", "dxBarLargeButton24", "Service", nullptr},
        {"TabOptions", "dxBarLargeButton25", "Mail Settings", nullptr},
        {"TabHelp", "dxBarLargeButton15", "Help", nullptr},
        {"TabHelp", "dxBarLargeButton17", "Web Site", nullptr},
        {"TabHelp", "dxBarLargeButton18", "Email", nullptr},
        {"TabHelp", "dxBarLargeButton19", "About", nullptr},
    };
    // Each button is searched only inside its own tab, so a button placed on the wrong tab fails
    // and QVERIFY2 names it.
    for (const auto& b : buttons) {
        QWidget* tab = ribbon->findChild<QWidget*>(b.Tab);
        QVERIFY2(tab != nullptr, b.Tab);
        auto* button = tab->findChild<QToolButton*>(b.Name);
        QVERIFY2(button != nullptr, b.Name);
        QCOMPARE(button->text(), QString(b.Caption));
        // A null hint means the tooltip must equal the caption, padding included.
        QCOMPARE(button->toolTip(), QString(b.Hint != nullptr ? b.Hint : b.Caption));
    }
    // Large buttons carry 32-pixel icons and small ones 16-pixel icons.
    QCOMPARE(ribbon->findChild<QToolButton*>("dxBarLargeButton3")->iconSize(), QSize(32, 32));
    QCOMPARE(ribbon->findChild<QToolButton*>("dxBarButton12")->iconSize(), QSize(16, 16));

    QStringList pages;
    for (int i = 0; i < w->cxPageControl1()->count(); ++i) pages << w->cxPageControl1()->widget(i)->objectName();
    // Page order matters: ribbonButtonsShowTheirPages switches pages by these object names.
    QCOMPARE(pages, QStringList({"cxTabSheet1", "cxTabSheet2", "cxTabSheet3", "cxTabSheet5"}));
    QVERIFY(w->findChild<QWidget*>("dxRibbonStatusBar1") != nullptr);
    QWidget* page = w->cxPageControl1()->widget(0);
    // Maps a widget's top-left corner into page coordinates, so positions are checked against the
    // page whatever lies between them.
    auto placeOnPage = [page](QWidget* widget) { return QRect(widget->mapTo(page, QPoint()), widget->size()); };
    QCOMPARE(placeOnPage(w->sTreeView1()), QRect(4, 17, 165, 406));
    // The host list shares its designed place with its search row above and its
    // count line below.
    QCOMPARE(placeOnPage(w->findChild<QWidget*>("HostListPane")), QRect(175, 17, 458, 406));
    QCOMPARE(w->cxTreeList1()->parentWidget()->objectName(), QString("HostListPane"));
    QCOMPARE(w->cxTreeList1()->width(), 458);
    // A lower bound only: for a 24-pixel search row and a 16-pixel count line the list must be at
    // least 406 - 48 - 16 = 342 pixels high.
    QVERIFY(w->cxTreeList1()->height() >= 406 - 2 * w->SearchEdit()->height() - w->CountLabel()->height());

    QStringList menu1, menu2;
    // Each entry becomes "objectName=text", and a separator becomes "objectName=-".
    for (QAction* a : w->PopupActionBar1()->actions())
        menu1 << a->objectName() + "=" + (a->isSeparator() ? "-" : a->text());
    // The host menu adds "|shortcut", so an action without a shortcut ends in a bare "|", as in
    // "N5=Report...|".
    for (QAction* a : w->PopupActionBar2()->actions())
        menu2 << a->objectName() + "=" + (a->isSeparator() ? "-" : a->text() + "|" + a->shortcut().toString());
    QCOMPARE(menu1, QStringList({"N12=Add folder...", "N13=Delete folder", "N14=-", "N15=Collapse folder",
                                 "N16=Expand folder"}));
    QCOMPARE(menu2, QStringList({"N2=Add host...|Ins", "N1=Delete host...|Del", "N3=Edit host...|Alt+Return",
                                 "N24=-", "N5=Report...|", "HistoryItem=History...|"}));
    // The expand action starts checked, matching the expanded tree.
    QVERIFY(w->findChild<QAction*>("N16")->isChecked());
}

void MainWindowTest::ribbonButtonsShowTheirPages() {
    TForm9* w = OpenWindow();
    // The Monitor page is shown first.
    QCOMPARE(w->cxPageControl1()->currentWidget()->objectName(), QString("cxTabSheet1"));
    // Monitor comes last, so every click in the list leads to a page other than the one before it.
    const std::pair<const char*, const char*> cases[] = {
        {"dxBarLargeButton5", "cxTabSheet2"},
        {"dxBarLargeButton11", "cxTabSheet3"},
        {"dxBarLargeButton13", "cxTabSheet5"},
        {"dxBarLargeButton3", "cxTabSheet1"},
    };
    for (const auto& [button, page] : cases) {
        // A real mouse click on the tool button, not a direct call to the handler.
        QTest::mouseClick(w->findChild<QToolButton*>(button), Qt::LeftButton);
        QCOMPARE(w->cxPageControl1()->currentWidget()->objectName(), QString(page));
    }
    // "Update" on the Options tab is the settings opener, not the Update page.
    w->RibbonBar()->SetActiveTab("TabOptions");
    QString opened;
    // The click blocks while the settings dialog runs its loop; this timer, started before the
    // click, fires inside that loop, notes the title and closes the dialog.
    QTimer closer;  // the dialog is modal: note and close it from inside its loop
    closer.setSingleShot(true);
    connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            opened = dialog->windowTitle();
            dialog->close();
        }
    });
    // Started before the click, so the timeout is already pending when the modal loop begins.
    closer.start(0);
    QTest::mouseClick(w->findChild<QToolButton*>("dxBarLargeButton21"), Qt::LeftButton);
    // A single-shot timer is no longer active once it has fired, so this waits until the dialog
    // has been seen.
    QTRY_VERIFY(!closer.isActive());
    QCOMPARE(opened, QString("Settings: Update"));
    // Opening the settings leaves the visible page as it was.
    QCOMPARE(w->cxPageControl1()->currentWidget()->objectName(), QString("cxTabSheet1"));
}

void MainWindowTest::pagesShowVersionAndSystem() {
    TForm9* w = OpenWindow();
    // The version is shown on two pages, and both labels must follow m_info.
    QCOMPARE(w->findChild<QLabel*>("sStickyLabel17")->text(), QString::fromStdString(m_info.Version));
    QCOMPARE(w->findChild<QLabel*>("sStickyLabel37")->text(), QString::fromStdString(m_info.Version));
    QCOMPARE(w->findChild<QLabel*>("sStickyLabel19")->text(), QString("?.??"));
    // The system label has two lines; the second is " (Kernel ...)" and the first is not pinned
    // down.
    const QStringList os = w->findChild<QLabel*>("sStickyLabel38")->text().split('\n');
    QCOMPARE(os.size(), 2);
    QVERIFY2(os[1].startsWith(" (Kernel ") && os[1].endsWith(")"), qPrintable(os[1]));
    // The second button stays disabled when the window opens.
    QVERIFY(!w->findChild<QPushButton*>("cxButton2")->isEnabled());
    QCOMPARE(w->findChild<QPushButton*>("cxButton1")->text(), QString("Check new version"));
    QCOMPARE(w->findChild<QPushButton*>("cxButton7")->text(), QString("Report settings..."));
}

void MainWindowTest::linksAndAboutBox() {
    // Set before the window is built, so the Email links use this address.
    m_info.SupportEmail = "help@orvane.example";
    TForm9* w = OpenWindow();
    UrlCatcher catcher;
    // URLs with these schemes now go to catcher.open instead of the desktop.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QDesktopServices::setUrlHandler("mailto", &catcher, "open");
    // Web Site, then Email on the ribbon, then cxButton6 and cxButton5 on the page; the expected
    // list shows this order as site, mail, site, mail.
    QTest::mouseClick(w->findChild<QToolButton*>("dxBarLargeButton17"), Qt::LeftButton);
    QTest::mouseClick(w->findChild<QToolButton*>("dxBarLargeButton18"), Qt::LeftButton);
    w->findChild<QPushButton*>("cxButton6")->click();
    w->findChild<QPushButton*>("cxButton5")->click();
    // Removed while the catcher is still alive, so no handler is left pointing at a destroyed
    // object.
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("mailto");
    const QUrl site(QString::fromStdString(m_info.WebSite));
    const QUrl mail("mailto:help@orvane.example");
    QCOMPARE(catcher.Opened, QList<QUrl>({site, mail, site, mail}));

    auto about = w->findChild<QToolButton*>("dxBarLargeButton19");
    // Clicked twice to show that a second click does not open a second About box.
    QTest::mouseClick(about, Qt::LeftButton);
    QTest::mouseClick(about, Qt::LeftButton);
    QList<TForm8*> boxes;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<TForm8*>(top); box && box->isVisible()) boxes << box;
    // Only visible about boxes are counted.
    QCOMPARE(boxes.size(), 1);
    // The label joins the display name, " Version " and the version number.
    QCOMPARE(boxes.front()->findChild<QLabel*>("sStickyLabel1")->text(),
             QString::fromStdString(m_info.DisplayName + " Version " + m_info.Version));
}

void MainWindowTest::treeAndHostListFromTheStore() {
    // Folder rows hold full paths starting with the root's name and no trailing backslash, while a
    // job's Folder ends in a backslash.
    Sql("jobs.db", "INSERT INTO Folders VALUES ('Folders\\Office')");
    Sql("jobs.db", "INSERT INTO Folders VALUES ('Folders\\Office\\Servers')");
    Sql("jobs.db", "INSERT INTO Folders VALUES ('Folders\\Home')");
    AddJob("Folders\\", "gw", "10.0.0.1", "Ping");
    AddJob("Folders\\Office\\", "web1", "127.0.0.1", "TCP");
    AddJob("Folders\\Office\\", "web2", "127.0.0.2", "TCP");
    // Three rows for web1 in one folder make one host node with three checks, listed in the order
    // the rows were stored.
    AddJob("Folders\\Office\\", "web1", "127.0.0.1", "HTTP");
    AddJob("Folders\\Office\\", "web1", "127.0.0.1", "Ping");
    AddJob("Folders\\Office\\Servers\\", "db", "127.0.0.3", "MySql");
    TForm9* w = OpenWindow();

    QTreeWidgetItem* root = w->sTreeView1()->topLevelItem(0);
    // One root node holds every stored folder.
    QCOMPARE(w->sTreeView1()->topLevelItemCount(), 1);
    QCOMPARE(root->text(0), QString("Folders"));
    QCOMPARE(root->childCount(), 2);
    // Office comes before Home, the order in which they were stored rather than alphabetical
    // order.
    QCOMPARE(root->child(0)->text(0), QString("Office"));
    QCOMPARE(root->child(0)->child(0)->text(0), QString("Servers"));
    QCOMPARE(root->child(1)->text(0), QString("Home"));
    QVERIFY(root->child(0)->isExpanded());
    // The root is current at opening, so the list shows only the root's own hosts and none from
    // subfolders.
    QCOMPARE(w->sTreeView1()->currentItem(), root);
    QCOMPARE(HostList(), QStringList({"gw (10.0.0.1) #243: Ping #242"}));

    // Changing the current folder reloads the host list at once.
    w->sTreeView1()->setCurrentItem(FolderNode("Office"));
    QCOMPARE(HostList(), QStringList({"web1 (127.0.0.1) #243: TCP #242 HTTP #242 Ping #242",
                                      "web2 (127.0.0.2) #243: TCP #242"}));
    w->sTreeView1()->setCurrentItem(FolderNode("Servers"));
    QCOMPARE(HostList(), QStringList({"db (127.0.0.3) #243: MySql #242"}));
    w->sTreeView1()->setCurrentItem(FolderNode("Home"));
    // A folder without hosts gives an empty list.
    QCOMPARE(HostList(), QStringList());
}

void MainWindowTest::flagsOfHostsByCountry() {
    // The country lookup reads this database file; without it the test fails with a clear reason
    // rather than with wrong indices.
    if (!QFile::exists("/usr/share/GeoIP/GeoIP.dat")) QFAIL("geoip-database is not installed");
    // Addresses that Debian's GeoIP.dat places in Andorra, Argentina and Wallis
    // and Futuna; a private address and a name have no country.
    AddJob("Folders\\", "andorra", "34.99.136.1", "Ping");
    AddJob("Folders\\", "argentina", "5.8.46.1", "Ping");
    AddJob("Folders\\", "wallis", "27.125.192.1", "Ping");
    AddJob("Folders\\", "private", "192.168.1.20", "Ping");
    AddJob("Folders\\", "named", "server.example", "Ping");
    // An IPv6 address gets an index of its own rather than the index shared by the private address
    // and the name.
    AddJob("Folders\\", "v6", "2001:4860:4860::8888", "Ping");
    TForm9* w = OpenWindow();
    QCOMPARE(HostList(), QStringList({"andorra (34.99.136.1) #0: Ping #242", "argentina (5.8.46.1) #9: Ping #242",
                                      "wallis (27.125.192.1) #234: Ping #242",
                                      "private (192.168.1.20) #243: Ping #242",
                                      "named (server.example) #243: Ping #242",
                                      "v6 (2001:4860:4860::8888) #224: Ping #242"}));
    // The pictures differ: a flag is not the unknown-country picture.
    QTreeWidget* list = w->cxTreeList1();
    // Pictures are compared at 16x16, the size checked here; the private host is row 3.
    const QImage andorra = list->topLevelItem(0)->icon(0).pixmap(16, 16).toImage();
    const QImage unknown = list->topLevelItem(3)->icon(0).pixmap(16, 16).toImage();
    QVERIFY(!andorra.isNull());
    // A flag that fell back to the unknown-country picture would be equal here.
    QVERIFY(andorra != unknown);
}

void MainWindowTest::flagPicturesFallBackToANeutralPicture() {
    // Renders one icon of a set at 16x16 for comparison.
    auto picture = [](FlagImages& images, int index) { return images.Icon(index).pixmap(16, 16).toImage(); };
    FlagImages installed;
    // A folder with no flag files, so every country falls back to the same neutral picture.
    FlagImages missing("/nonexistent/flags");
    // With the installed files, two countries give different pictures.
    QVERIFY(picture(installed, 0) != picture(installed, 9));           // Andorra, Argentina
    QCOMPARE(picture(missing, 0), picture(missing, 9));                // one neutral picture for both
    QVERIFY(picture(missing, 0) != picture(installed, 0));
    // The neutral fallback is not the unknown-country picture.
    QVERIFY(picture(missing, 0) != picture(missing, kUnknownCountryImage));
    // The check-type picture does not depend on the flag folder.
    QCOMPARE(picture(missing, kCheckTypeImage), picture(installed, kCheckTypeImage));
    // The number of images in the installed set.
    QCOMPARE(installed.Count(), 246);
}

void MainWindowTest::addFolder() {
    Sql("jobs.db", "INSERT INTO Folders VALUES ('Folders\\Office')");
    // Set to 1 so that its reset to 0 shows that adding a folder writes it.
    Sql("update.db", "UPDATE 'Update' SET UpdateKey=1");
    TForm9* w = OpenWindow();
    w->sTreeView1()->setCurrentItem(FolderNode("Office"));
    AnswerFolderDialog(QString("Servers"));
    // trigger blocks in the dialog's exec until the queued answer presses Return.
    w->findChild<QAction*>("N12")->trigger();
    QVERIFY(FolderNode("Servers") != nullptr);
    QCOMPARE(FolderNode("Servers")->parent(), FolderNode("Office"));
    // The new folder is stored as the parent's path, a backslash and the name:
    // Folders\Office\Servers.
    QCOMPARE(Query("jobs.db", "SELECT Name FROM Folders"), std::string("Folders\\Office\nFolders\\Office\\Servers"));
    QCOMPARE(Query("update.db", "SELECT UpdateKey FROM 'Update'"), std::string("0"));

    // With nothing selected the folder goes below the root; quotes are kept.
    w->sTreeView1()->setCurrentItem(nullptr);
    AnswerFolderDialog(QString("O'Brien"));
    w->findChild<QAction*>("N12")->trigger();
    QCOMPARE(FolderNode("O'Brien")->parent(), w->sTreeView1()->topLevelItem(0));
    // Rows 1 and 2 are Office and Servers, so row 3 is the new folder, stored with its apostrophe
    // intact.
    QCOMPARE(Query("jobs.db", "SELECT Name FROM Folders WHERE rowid=3"), std::string("Folders\\O'Brien"));

    // Cancel adds nothing.
    AnswerFolderDialog(std::nullopt);
    w->findChild<QAction*>("N12")->trigger();
    // Still three rows after the cancel.
    QCOMPARE(Query("jobs.db", "SELECT COUNT(*) FROM Folders"), std::string("3"));

    // A reopened window shows the same tree.
    m_window.reset();
    w = OpenWindow();
    QCOMPARE(FolderNode("Servers")->parent(), FolderNode("Office"));
    QCOMPARE(FolderNode("O'Brien")->parent(), w->sTreeView1()->topLevelItem(0));
}

void MainWindowTest::addFolderRefusals() {
    Sql("jobs.db", "INSERT INTO Folders VALUES ('Folders\\Office')");
    Sql("jobs.db", "INSERT INTO Folders VALUES ('Folders\\Office\\Servers')");
    TForm9* w = OpenWindow();
    struct Case {
        const char* name;
        const char* message;
    };
    // Each name must be refused with this exact message: a name taken anywhere in the tree, the
    // root's name, a backslash, and an empty name.
    const Case cases[] = {
        {"Servers", "Folder exists\nThis name is taken by Folders\\Office\\Servers."},  // in another branch
        {"Folders", "Folder exists\nThis name is taken by Folders."},                     // the root's name
        {"a\\b", "A folder name cannot contain a backslash (\\)."},
        {"", "Please enter the folder name."},
    };
    // Each refusal keeps the dialog open with the name typed; a mended name is then taken.
    QStringList seen;
    // The whole sequence runs inside the loop of one dialog, so every refusal is shown to keep
    // that same dialog open.
    QTimer::singleShot(0, this, [&seen, &cases] {
        auto* dialog = qobject_cast<TForm6*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        for (const Case& c : cases) {
            // Cleared before typing, so each case starts from an empty field.
            dialog->vv()->clear();
            QTest::keyClicks(dialog->vv(), QString(c.name));
            // Answers the refusal message so that it returns at once.
            MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
            QTest::keyClick(dialog->vv(), Qt::Key_Return);
            // The message counts only if the dialog stayed open with the typed name kept.
            if (dialog->isVisible() && dialog->vv()->text() == QString(c.name)) seen << MessageBox::LastText();
        }
        dialog->vv()->clear();
        // Differs from "Servers" only by case and is accepted, so the name check is
        // case-sensitive.
        QTest::keyClicks(dialog->vv(), QStringLiteral("servers"));  // another case is another name
        QTest::keyClick(dialog->vv(), Qt::Key_Return);
    });
    // The root is current, so the new folder goes directly below it.
    w->sTreeView1()->setCurrentItem(w->sTreeView1()->topLevelItem(0));
    w->findChild<QAction*>("N12")->trigger();
    QStringList expected;
    for (const Case& c : cases) expected << QString(c.message);
    QCOMPARE(seen, expected);
    // Rows 1 and 2 are the seeded folders; only the accepted name was added.
    QCOMPARE(Query("jobs.db", "SELECT Name FROM Folders WHERE rowid>2"), std::string("Folders\\servers"));
    // The root now holds Office and the new folder.
    QCOMPARE(w->sTreeView1()->topLevelItem(0)->childCount(), 2);
}

void MainWindowTest::deleteFolder() {
    // Office2 and office share a prefix or differ only in case from Office, so deleting Office
    // must leave them and their hosts alone.
    for (const char* folder : {"Folders\\Office", "Folders\\Office\\Servers", "Folders\\Office2", "Folders\\office"})
        Sql("jobs.db", std::string("INSERT INTO Folders VALUES ('") + folder + "')");
    AddJob("Folders\\Office\\", "a", "127.0.0.1", "TCP");
    AddJob("Folders\\Office\\Servers\\", "b", "127.0.0.1", "TCP");
    AddJob("Folders\\Office2\\", "c", "127.0.0.1", "TCP");
    AddJob("Folders\\office\\", "d", "127.0.0.1", "TCP");
    TForm9* w = OpenWindow();
    QAction* n13 = w->findChild<QAction*>("N13");

    // No: nothing goes. The root cannot be deleted.
    w->sTreeView1()->setCurrentItem(FolderNode("Office"));
    // The preset No answers the question without showing it.
    MessageBox::SetNextAnswer(MessageBox::Answer::No);
    n13->trigger();
    // Counts Servers as the one subfolder and hosts a and b; c in Office2 and d in office are not
    // counted.
    QCOMPARE(MessageBox::LastText(), QString("Do you want to delete host :Office?\nAll subfolder will delete.\n"
                                             "With it 1 subfolder and 2 hosts will be deleted."));

    // The question shown for real: No is its default, so Enter keeps everything.
    QString shown;
    // No answer is queued now, so a real message box appears; this timer reads it and presses
    // Return.
    QTimer::singleShot(0, this, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box != nullptr);
        shown = box->text();
        // No is the default button, so Return answers No.
        QTest::keyClick(box, Qt::Key_Return);
    });
    n13->trigger();
    QVERIFY(shown.endsWith("With it 1 subfolder and 2 hosts will be deleted."));
    // All four jobs remain.
    QCOMPARE(Query("jobs.db", "SELECT COUNT(*) FROM Jobs"), std::string("4"));
    w->sTreeView1()->setCurrentItem(w->sTreeView1()->topLevelItem(0));
    // Selecting the root and deleting shows no question at all, so the number of message boxes
    // stays the same.
    const int boxes = MessageBox::Count();
    n13->trigger();
    QCOMPARE(MessageBox::Count(), boxes);
    QCOMPARE(Query("jobs.db", "SELECT COUNT(*) FROM Folders"), std::string("4"));

    w->sTreeView1()->setCurrentItem(FolderNode("Office"));
    MessageBox::SetNextAnswer(MessageBox::Answer::Yes);
    // With Yes, Office, its subfolder and the hosts of both go.
    n13->trigger();
    QVERIFY(FolderNode("Office") == nullptr);
    QVERIFY(FolderNode("Servers") == nullptr);
    QVERIFY(FolderNode("Office2") != nullptr);
    QVERIFY(FolderNode("office") != nullptr);
    // The neighbours with the shared prefix and the other case are still stored.
    QCOMPARE(Query("jobs.db", "SELECT Name FROM Folders"), std::string("Folders\\Office2\nFolders\\office"));
    QCOMPARE(Query("jobs.db", "SELECT Host FROM Jobs"), std::string("c\nd"));
}

void MainWindowTest::collapseAndExpand() {
    Sql("jobs.db", "INSERT INTO Folders VALUES ('Folders\\Office')");
    TForm9* w = OpenWindow();
    QTreeWidgetItem* root = w->sTreeView1()->topLevelItem(0);
    // Collapse and Expand work as a pair: triggering one checks it and unchecks the other.
    w->findChild<QAction*>("N15")->trigger();
    QVERIFY(!root->isExpanded());
    QVERIFY(w->findChild<QAction*>("N15")->isChecked());
    QVERIFY(!w->findChild<QAction*>("N16")->isChecked());
    w->findChild<QAction*>("N16")->trigger();
    QVERIFY(root->isExpanded());
    QVERIFY(!w->findChild<QAction*>("N15")->isChecked());
    QVERIFY(w->findChild<QAction*>("N16")->isChecked());
}

void MainWindowTest::hostListMenuVisibility() {
    AddJob("Folders\\", "web1", "127.0.0.1", "TCP");
    TForm9* w = OpenWindow();
    auto visible = [w] {
        // Calls the handler that runs before the menu opens, so visibility is updated without
        // showing the menu.
        w->PopupActionBar2Popup();
        QStringList names;
        for (QAction* a : w->PopupActionBar2()->actions())
            if (!a->isSeparator() && a->isVisible()) names << a->objectName();
        return names;
    };
    // With no host selected only Add host is offered.
    QCOMPARE(visible(), QStringList({"N2"}));
    w->cxTreeList1()->setCurrentItem(w->cxTreeList1()->topLevelItem(0));
    // With a host current, every command is offered.
    QCOMPARE(visible(), QStringList({"N2", "N1", "N3", "N5", "HistoryItem"}));
}

void MainWindowTest::deleteHostActsOnTheHostOfTheFocusedNode() {
    AddJob("Folders\\", "web1", "127.0.0.1", "TCP");
    // web1 has two checks in the root and one in another folder; CPU is a host whose name matches
    // the start of a check type.
    AddJob("Folders\\", "web1", "127.0.0.1", "CPU Usage");
    AddJob("Folders\\Other\\", "web1", "127.0.0.1", "Ping");
    AddJob("Folders\\", "CPU", "127.0.0.2", "TCP");
    // Failures for both hosts, so deleting web1 must remove only its own.
    m_fixture->InsertFailure("web1", "TCP", "12.12.2026 10:00:00", "TCP Error");
    m_fixture->InsertFailure("CPU", "TCP", "12.12.2026 10:00:00", "TCP Error");
    Sql("update.db", "UPDATE 'Update' SET UpdateKey=1");
    TForm9* w = OpenWindow();
    QTreeWidget* list = w->cxTreeList1();

    // No focused node: nothing. The answer No: nothing.
    const int boxes = MessageBox::Count();
    // With no current host the button does nothing, not even a question.
    QTest::mouseClick(w->findChild<QToolButton*>("dxBarButton13"), Qt::LeftButton);
    QCOMPARE(MessageBox::Count(), boxes);
    // A check node is current, yet the question names its host.
    list->setCurrentItem(list->topLevelItem(0)->child(1));  // "CPU Usage" of web1
    MessageBox::SetNextAnswer(MessageBox::Answer::No);
    // Keys only reach the list once the window is active and the list has the focus.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    // The question names the host and its address.
    QCOMPARE(MessageBox::LastText(), QString("Do you want to delete web1 (127.0.0.1)?"));
    QCOMPARE(Query("jobs.db", "SELECT COUNT(*) FROM Jobs"), std::string("4"));

    // Ctrl+click cannot add a second host to the selection that Delete would ignore.
    const QRect first = list->visualItemRect(list->topLevelItem(0));
    const QRect second = list->visualItemRect(list->topLevelItem(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, first.center());
    QCOMPARE(list->selectedItems(), QList<QTreeWidgetItem*>({list->topLevelItem(0)}));

    MessageBox::SetNextAnswer(MessageBox::Answer::Yes);
    // Yes deletes web1 everywhere, including its row in Folders\Other\, as the remaining "CPU/TCP"
    // shows.
    QTest::mouseClick(w->findChild<QToolButton*>("dxBarButton13"), Qt::LeftButton);
    QCOMPARE(HostList(), QStringList({"CPU (127.0.0.2) #243: TCP #242"}));
    QCOMPARE(Query("jobs.db", "SELECT Host||'/'||CheckType FROM Jobs"), std::string("CPU/TCP"));
    // Only web1's failure goes; the row of the host named CPU stays.
    QCOMPARE(Query("errors.db", "SELECT Host FROM Errors"), std::string("CPU"));
    // Deleting a host resets UpdateKey to 0.
    QCOMPARE(Query("update.db", "SELECT UpdateKey FROM 'Update'"), std::string("0"));
}

void MainWindowTest::storeErrorsShowAMessageAndLoseNothing() {
    Sql("jobs.db", "INSERT INTO Folders VALUES ('Folders\\Office')");
    AddJob("Folders\\", "web1", "127.0.0.1", "TCP");
    TForm9* w = OpenWindow();
    // The lock outlasts a short wait as it would the window's own (kStoreBusyWait).
    w->SetStoreBusyWait(BusyWait{100});
    sqlite3* other = nullptr;
    // A second connection of its own, outside the window's store code.
    QCOMPARE(sqlite3_open((m_fixture->InstallFolder() + "/jobs.db").toUtf8().constData(), &other), SQLITE_OK);
    // The exclusive transaction makes the window's reads and writes on jobs.db wait and then fail.
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    w->cxTreeList1()->setCurrentItem(w->cxTreeList1()->topLevelItem(0));
    // Two answers queued: Yes for the delete question, then Ok for the error message that follows.
    MessageBox::SetNextAnswer(MessageBox::Answer::Yes);
    MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
    w->dxBarButton13Click();
    QVERIFY2(MessageBox::LastText().contains("locked"), qPrintable(MessageBox::LastText()));
    // The host stays in the list when the delete fails.
    QCOMPARE(w->cxTreeList1()->topLevelItemCount(), 1);

    // Even the host list cannot be read while the lock holds.
    MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
    // Changing the folder reloads the host list, and that read fails too.
    w->sTreeView1()->setCurrentItem(FolderNode("Office"));
    QVERIFY2(MessageBox::LastText().contains("locked"), qPrintable(MessageBox::LastText()));
    // Counting the folder's subfolders and hosts for the question is a read, so it fails before
    // any question is asked and only Ok is needed.
    MessageBox::SetNextAnswer(MessageBox::Answer::Ok);  // counting what would go fails first
    w->N13Click();
    QVERIFY2(MessageBox::LastText().contains("locked"), qPrintable(MessageBox::LastText()));
    QVERIFY(FolderNode("Office") != nullptr);
    // A store error does not close the window.
    QVERIFY(w->isVisible());

    // The rollback frees the lock and leaves the store as it was, which the two queries below
    // confirm.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(Query("jobs.db", "SELECT Name FROM Folders"), std::string("Folders\\Office"));
    QCOMPARE(Query("jobs.db", "SELECT Host FROM Jobs"), std::string("web1"));
}

namespace {

// A key as the user gives it: to the widget that has the focus.
void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // QVERIFY in a void helper only returns from the helper; QtTest still records the failure.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus != nullptr);
    // The event goes to the focused widget, so the focus chain decides who handles it, as it would
    // for a user.
    QTest::keyClick(focus, Qt::Key(key), modifiers);
}

void TypeText(const QString& text) {
    // Typed as key clicks into the focused widget.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus != nullptr);
    QTest::keyClicks(focus, text);
}

QString FocusName() {
    QWidget* focus = QApplication::focusWidget();
    // Empty when nothing has the focus, so comparisons fail instead of crashing.
    return focus != nullptr ? focus->objectName() : QString();
}

}  // namespace

void MainWindowTest::enterNeverClosesTheWindowAndEscDoes() {
    AddJob("Folders\\", "web1", "127.0.0.1", "TCP");
    TForm9* w = OpenWindow();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    // The folder tree has the focus when the window opens.
    QCOMPARE(FocusName(), QString("sTreeView1"));
    // Neither Return nor Enter on the tree closes the window.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) Press(key);
    QVERIFY(w->isVisible());
    w->cxTreeList1()->setCurrentItem(w->cxTreeList1()->topLevelItem(0));
    w->cxTreeList1()->setFocus();
    // On the host list even Escape does not close the window.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) Press(key);
    QVERIFY(w->isVisible());
    w->sTreeView1()->setFocus();
    // Escape on the tree closes it.
    Press(Qt::Key_Escape);
    QVERIFY(!w->isVisible());
    // result() shows the window is a dialog: Escape rejects it.
    QCOMPARE(w->result(), int(QDialog::Rejected));

    // In the folder dialog: Esc cancels, Enter in the text box is OK.
    const std::pair<Qt::Key, int> cases[] = {{Qt::Key_Return, QDialog::Accepted}, {Qt::Key_Escape, QDialog::Rejected}};
    for (const auto& [key, result] : cases) {
        // A fresh dialog for each case.
        TForm6 dialog;
        // The timer is owned by the dialog, so it cannot fire after the dialog is gone; "x" is
        // typed first because an empty name would be refused.
        QTimer::singleShot(0, &dialog, [&dialog, key = key] {
            QTest::keyClicks(dialog.vv(), "x");
            QTest::keyClick(dialog.vv(), key);
        });
        // exec returns Accepted for Return and Rejected for Escape.
        QCOMPARE(dialog.exec(), result);
    }
}

void MainWindowTest::ribbonAndMenusByKeyboard() {
    AddJob("Folders\\", "web1", "127.0.0.1", "TCP");
    TForm9* w = OpenWindow();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    Ribbon* ribbon = w->RibbonBar();

    // F10 reaches the tabs, the arrows the tabs and their buttons.
    Press(Qt::Key_F10);
    QCOMPARE(FocusName(), QString("RibbonTabs"));
    // Right on the tab bar activates the next tab.
    Press(Qt::Key_Right);
    QCOMPARE(ribbon->ActiveTab(), QString("TabOptions"));
    // Down enters the active tab at its first button.
    Press(Qt::Key_Down);
    QCOMPARE(FocusName(), QString("dxBarLargeButton20"));
    Press(Qt::Key_Right);
    QCOMPARE(FocusName(), QString("dxBarLargeButton21"));
    // Up goes back to the tab bar.
    Press(Qt::Key_Up);
    QCOMPARE(FocusName(), QString("RibbonTabs"));

    // Alt and a tab's first letter open it at its first button; Enter presses it.
    Press(Qt::Key_H, Qt::AltModifier);
    QCOMPARE(ribbon->ActiveTab(), QString("TabHelp"));
    QCOMPARE(FocusName(), QString("dxBarLargeButton15"));
    Press(Qt::Key_M, Qt::AltModifier);
    QCOMPARE(ribbon->ActiveTab(), QString("TabMain"));
    QCOMPARE(FocusName(), QString("dxBarLargeButton3"));
    QStringList order;
    // Right walks the Main tab's buttons in ribbon order, the large and small ones alike.
    for (int i = 0; i < 5; ++i) {
        Press(Qt::Key_Right);
        order << FocusName();
    }
    QCOMPARE(order, QStringList({"dxBarButton12", "dxBarButton13", "dxBarButton14", "dxBarLargeButton5",
                                 "dxBarLargeButton11"}));
    // Back to Update; Return presses it and shows its page.
    Press(Qt::Key_Left);
    Press(Qt::Key_Return);
    QCOMPARE(w->cxPageControl1()->currentWidget()->objectName(), QString("cxTabSheet2"));
    QVERIFY(w->isVisible());
    Press(Qt::Key_M, Qt::AltModifier);
    // Space presses a focused button as well; Alt+M focused Monitor.
    Press(Qt::Key_Space);
    QCOMPARE(w->cxPageControl1()->currentWidget()->objectName(), QString("cxTabSheet1"));

    // Shift+F10 and the menu key open the menus of the tree and the list.
    const std::tuple<QWidget*, int, Qt::KeyboardModifiers, QMenu*> menus[] = {
        {w->sTreeView1(), Qt::Key_F10, Qt::ShiftModifier, w->PopupActionBar1()},
        {w->sTreeView1(), Qt::Key_Menu, Qt::NoModifier, w->PopupActionBar1()},
        {w->cxTreeList1(), Qt::Key_F10, Qt::ShiftModifier, w->PopupActionBar2()},
        {w->cxTreeList1(), Qt::Key_Menu, Qt::NoModifier, w->PopupActionBar2()},
    };
    // A host is made current so the host list's menu has content.
    w->cxTreeList1()->setCurrentItem(w->cxTreeList1()->topLevelItem(0));
    // Each widget gets the focus, the key opens its menu, then Escape closes it; the window stays
    // open each time.
    for (const auto& [list, key, modifiers, menu] : menus) {
        list->setFocus();
        Press(key, modifiers);
        // The menu opens as a popup, so QTRY waits for it to become the active popup.
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(menu));
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
        QVERIFY(w->isVisible());
    }
}

// The window can be resized and maximised; the tree and list grow with it, and
// its size and splitter come back at the next opening (the user's config folder).
void MainWindowTest::windowGrowsAndKeepsItsSizeBetweenRuns() {
    // Settings live under the fixture root, so nothing from a previous run is found.
    const QString file = m_fixture->Root() + "/config/orvane/console.ini";
    QVERIFY(!QFile::exists(file));
    TForm9* w = OpenWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    // The designed size is also the minimum.
    QCOMPARE(w->minimumSize(), QSize(642, 568));
    QVERIFY(w->maximumWidth() > 642 && w->maximumHeight() > 568);
    w->resize(780, 760);
    // Window managers and the offscreen platform resize asynchronously, hence QTRY.
    QTRY_COMPARE(w->size(), QSize(780, 760));
    // The window grew by 760 - 568 = 192 pixels in height, and the tree must take more than 150 of
    // them.
    QTRY_VERIFY(w->sTreeView1()->height() > 406 + 150);
    auto* splitter = w->findChild<QSplitter*>("MonitorSplitter");
    QVERIFY(splitter != nullptr);
    // Sizes are read back after setting, because the splitter may adjust them.
    splitter->setSizes({300, 460});
    const QList<int> sizes = splitter->sizes();
    QCOMPARE(sizes.front(), 300);
    // Closing writes the settings file, which is checked next.
    w->reject();  // Esc, the close box and the tray all end here
    QVERIFY(QFile::exists(file));

    m_window.reset();
    TForm9* again = OpenWindow();
    QVERIFY(QTest::qWaitForWindowExposed(again));
    QTRY_COMPARE(again->size(), QSize(780, 760));
    // The splitter returns with the sizes read back above.
    QCOMPARE(again->findChild<QSplitter*>("MonitorSplitter")->sizes(), sizes);

    // Maximised, it fills the screen's work area and is maximised again next time.
    again->showMaximized();
    QTRY_VERIFY(again->isMaximized());
    // Maximised, the frame fills the screen's available area.
    QTRY_COMPARE(again->frameGeometry().size(), again->screen()->availableGeometry().size());
    again->reject();
    m_window.reset();
    TForm9* third = OpenWindow();
    // Reopening restores the maximised state too.
    QTRY_VERIFY(third->isMaximized());
}

// From the main window to a stored host with one check, by keys alone.
void MainWindowTest::addHostWithTheKeyboardOnly() {
    TForm9* w = OpenWindow();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    bool driven = false;
    // The steps run inside the editor's modal loop; driven shows they got as far as the final
    // Return.
    auto drive = [&driven](TForm4* editor) {
        QVERIFY(QTest::qWaitForWindowActive(editor));
        // The host name field has the focus when the editor opens.
        QTRY_COMPARE(FocusName(), QString("Host"));
        TypeText("web7");
        Press(Qt::Key_Tab);
        QCOMPARE(FocusName(), QString("Ip"));
        TypeText("192.0.2.7");
        // Ctrl+Tab moves from the fields to the list of check categories.
        Press(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(FocusName(), QString("CategoryButtons1"));
        auto* list = editor->findChild<QTreeWidget*>("CategoryButtons1");
        // At most three Down presses to reach TCP; the QCOMPARE below fails if it was not reached.
        for (int i = 0; i < 3 && (list->currentItem() == nullptr || list->currentItem()->text(0) != "TCP"); ++i)
            Press(Qt::Key_Down);
        QCOMPARE(list->currentItem()->text(0), QString("TCP"));
        Press(Qt::Key_Tab);
        QCOMPARE(FocusName(), QString("cxCheckBoxTCP"));
        // Space turns the TCP check on.
        Press(Qt::Key_Space);
        // Tab moves on to the next field, which gets the port 8080.
        Press(Qt::Key_Tab);
        TypeText("8080");
        // Set before Return, because Return closes the editor and ends the lambda's use.
        driven = true;
        Press(Qt::Key_Return);
    };
    QTimer::singleShot(0, this, [&drive] {
        auto* editor = qobject_cast<TForm4*>(QApplication::activeModalWidget());
        QVERIFY(editor != nullptr);
        drive(editor);
        // If a step failed and the editor is still open, rejecting it lets exec return so the test
        // can report.
        if (editor->isVisible()) editor->reject();  // a failed step must not leave the test waiting
    });
    // Alt+M opens Main at Monitor; one Right reaches Add host.
    Press(Qt::Key_M, Qt::AltModifier);
    Press(Qt::Key_Right);
    QCOMPARE(FocusName(), QString("dxBarButton12"));
    Press(Qt::Key_Return);
    QVERIFY(driven);
    QCOMPARE(Query("jobs.db", "SELECT Folder,Host,IP,TimeOut,CheckType,CheckPort FROM Jobs"),
             std::string("Folders\\|web7|192.0.2.7|1|TCP|8080"));
    QCOMPARE(HostList(), QStringList({"web7 (192.0.2.7) #243: TCP #242"}));
}

void MainWindowTest::trayClickRaisesTheOpenWindow() {
    // The tray form, given a service controller.
    auto form = std::make_unique<TForm1>(std::make_shared<ServiceControl>());
    // Declines the install question that FormCreate asks here.
    MessageBox::SetNextAnswer(MessageBox::Answer::No);  // "Service is not installed, install?"
    QCOMPARE(form->FormCreate(), TForm1::StartResult::Run);
    auto mainWindows = [] {
        QList<TForm9*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* main = qobject_cast<TForm9*>(w); main && main->isVisible()) found << main;
        return found;
    };
    QCOMPARE(mainWindows().size(), 0);
    // A click on the tray icon opens exactly one main window.
    form->TrayIcon1Click();
    QCOMPARE(mainWindows().size(), 1);
    TForm9* first = mainWindows().front();
    // The main window's title joins the display name and the version with a space.
    QCOMPARE(first->windowTitle(), QString::fromStdString(m_info.DisplayName + " " + m_info.Version));
    first->showMinimized();
    // The tray menu's action restores the existing window instead of opening a second one.
    form->findChild<QAction*>("Tallgrove1")->trigger();
    QCOMPARE(mainWindows(), QList<TForm9*>({first}));
    QVERIFY(!first->isMinimized());

    // Behind another window, a left click on the icon brings it to the front.
    TForm8::Open("Orvane", "1.00", "https://www.orvane.example");
    QTRY_VERIFY(qobject_cast<TForm8*>(QApplication::activeWindow()) != nullptr);
    // Trigger is a left click on the icon; the main window has to become active again.
    emit form->TrayIcon1()->activated(QSystemTrayIcon::Trigger);
    QTRY_COMPARE(QApplication::activeWindow(), first);
    QCOMPARE(mainWindows(), QList<TForm9*>({first}));

    // Closed, it is freed; the next click opens a new one.
    QPointer<TForm9> closing = first;
    first->close();
    QTRY_VERIFY(closing.isNull());
    form->TrayIcon1Click();
    QCOMPARE(mainWindows().size(), 1);
    // Destroying the tray form also closes the main window it opened.
    form.reset();  // the tray form closes the window it opened
    QCOMPARE(mainWindows().size(), 0);
}

void MainWindowTest::withoutATrayTheMainWindowOpensAtStart() {
    auto form = std::make_unique<TForm1>(std::make_shared<ServiceControl>());
    MessageBox::SetNextAnswer(MessageBox::Answer::No);  // "Service is not installed, install?"
    QCOMPARE(form->FormCreate(), TForm1::StartResult::Run);
    form->FormShow();
    // With a tray the window waits for the icon; without one FormShow opens it at once.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        QVERIFY(form->MainWindow() == nullptr);  // the tray icon leads to it
    } else {
        QVERIFY(form->MainWindow() != nullptr);
        QVERIFY(form->MainWindow()->isVisible());
        QCOMPARE(form->MainWindow()->windowTitle(), QString::fromStdString(m_info.DisplayName + " " + m_info.Version));
    }
}

void MainWindowTest::DriveHostEditor(std::function<void(TForm4*)> drive) {
    // The editor is found among visible top-level windows rather than as the active modal widget.
    QTimer::singleShot(0, this, [drive = std::move(drive)] {
        TForm4* editor = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* e = qobject_cast<TForm4*>(w); e && e->isVisible()) editor = e;
        QVERIFY(editor != nullptr);
        drive(editor);
    });
}

namespace {

void Type(TForm4* editor, const char* name, const QString& text) {
    auto* edit = editor->findChild<QLineEdit*>(name);
    QVERIFY2(edit != nullptr, name);
    // setText changes the field directly, without key events.
    edit->setText(text);
}

void Check(TForm4* editor, const char* box, bool on) {
    auto* check = editor->findChild<QCheckBox*>(box);
    QVERIFY2(check != nullptr, box);
    // Clicked only when the state differs, so the box ends in the wanted state and its click
    // handlers run.
    if (check->isChecked() != on) check->click();
}

}  // namespace

void MainWindowTest::addHostFilesItInTheSelectedFolder() {
    Sql("jobs.db", "INSERT INTO Folders VALUES ('Folders\\Office')");
    // Set to 1 so that its reset to 0 shows that storing a host writes it.
    Sql("update.db", "UPDATE 'Update' SET UpdateKey=1");
    TForm9* w = OpenWindow();
    w->sTreeView1()->setCurrentItem(FolderNode("Office"));
    DriveHostEditor([](TForm4* editor) {
        QCOMPARE(editor->windowTitle(), QString("Add host"));
        Type(editor, "Host", "web9");
        Type(editor, "Ip", "5.8.46.1");
        Check(editor, "cxCheckBoxPing", true);
        // A Ping's value is stored in CheckPort too, as the row ending in "Ping|2" shows.
        editor->findChild<QSpinBox*>("cxSpinEditPing")->setValue(2);
        Check(editor, "cxCheckBoxTCP", true);
        editor->findChild<QSpinBox*>("cxSpinEditTCP")->setValue(8080);
        // Return in a line edit accepts the editor.
        QTest::keyClick(editor->findChild<QLineEdit*>("Ip"), Qt::Key_Return);
    });
    QTest::mouseClick(w->findChild<QToolButton*>("dxBarButton12"), Qt::LeftButton);
    // The host's image index comes from its address; the stored rows put TCP before Ping, whatever
    // order they were checked in.
    QCOMPARE(HostList(), QStringList({"web9 (5.8.46.1) #9: TCP #242 Ping #242"}));
    QCOMPARE(Query("jobs.db", "SELECT Folder,Host,IP,CheckType,CheckPort FROM Jobs"),
             std::string("Folders\\Office\\|web9|5.8.46.1|TCP|8080\nFolders\\Office\\|web9|5.8.46.1|Ping|2"));
    QCOMPARE(Query("update.db", "SELECT UpdateKey FROM 'Update'"), std::string("0"));

    // The same folder opened again shows what was stored.
    w->sTreeView1()->setCurrentItem(w->sTreeView1()->topLevelItem(0));
    w->sTreeView1()->setCurrentItem(FolderNode("Office"));
    QCOMPARE(HostList(), QStringList({"web9 (5.8.46.1) #9: TCP #242 Ping #242"}));
}

void MainWindowTest::addHostWithATakenNameKeepsTheEditorOpen() {
    // web1 exists only in another folder, yet the name counts as taken.
    AddJob("Folders\\Elsewhere\\", "web1", "127.0.0.1", "TCP");
    TForm9* w = OpenWindow();
    bool keptValues = false;
    DriveHostEditor([&keptValues](TForm4* editor) {
        Type(editor, "Host", "web1");
        Type(editor, "Ip", "34.99.136.1");
        Check(editor, "cxCheckBoxHTTP", true);
        // Answers the refusal so the click returns.
        MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
        editor->findChild<QPushButton*>("cxButton1")->click();
        QCOMPARE(MessageBox::LastText(), QString("Host exist."));
        QVERIFY(editor->isVisible());
        // The address and the ticked check survive the refusal.
        keptValues = editor->findChild<QLineEdit*>("Ip")->text() == "34.99.136.1" &&
                     editor->findChild<QCheckBox*>("cxCheckBoxHTTP")->isChecked();
        // A free name is then accepted on the second click.
        Type(editor, "Host", "web2");
        editor->findChild<QPushButton*>("cxButton1")->click();
    });
    w->findChild<QAction*>("N2")->trigger();
    QVERIFY(keptValues);
    // The new host goes to the root folder, which is current at opening.
    QCOMPARE(HostList(), QStringList({"web2 (34.99.136.1) #0: HTTP #242"}));
    QCOMPARE(Query("jobs.db", "SELECT Folder,Host,CheckType FROM Jobs"),
             std::string("Folders\\Elsewhere\\|web1|TCP\nFolders\\|web2|HTTP"));
}

void MainWindowTest::addHostCancelledOrWithoutChecksStoresNothing() {
    Sql("update.db", "UPDATE 'Update' SET UpdateKey=1");
    TForm9* w = OpenWindow();
    DriveHostEditor([](TForm4* editor) {
        Type(editor, "Host", "web1");
        Check(editor, "cxCheckBoxTCP", true);
        // Escape cancels the editor, and the UpdateKey below shows nothing was written.
        QTest::keyClick(editor->findChild<QLineEdit*>("Host"), Qt::Key_Escape);
    });
    w->dxBarButton12Click();
    QCOMPARE(Query("update.db", "SELECT UpdateKey FROM 'Update'"), std::string("1"));
    // Without a check type the editor refuses the host and stays open.
    bool refused = false;
    DriveHostEditor([&refused](TForm4* editor) {
        Type(editor, "Host", "web1");
        Type(editor, "Ip", "192.0.2.1");
        MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
        // With no check enabled, OK shows the refusal and the editor stays open.
        editor->findChild<QPushButton*>("cxButton1")->click();
        refused = editor->isVisible() &&
                  MessageBox::LastText() == "A host needs at least one check: enable one on the Checks page.";
        // Rejected so exec returns and the test continues.
        editor->reject();
    });
    w->dxBarButton12Click();
    QVERIFY(refused);
    QCOMPARE(HostList(), QStringList());
    QCOMPARE(Query("jobs.db", "SELECT COUNT(*) FROM Jobs"), std::string("0"));
}

void MainWindowTest::editHostReplacesTheChecksOfItsNode() {
    AddJob("Folders\\", "web1", "127.0.0.1", "TCP");
    AddJob("Folders\\", "web1", "127.0.0.1", "HTTP");
    AddJob("Folders\\", "web1", "127.0.0.1", "File Size");
    AddJob("Folders\\", "web2", "127.0.0.2", "TCP");
    TForm9* w = OpenWindow();
    QTreeWidget* list = w->cxTreeList1();

    // Esc leaves everything as it was; double-click opens the editor too.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QRect web2 = list->visualItemRect(list->topLevelItem(1));
    QVERIFY(!web2.isEmpty());
    // A single click makes web2 current; the double-click then opens the editor for it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, web2.center());
    // Escape leaves every row as it was.
    DriveHostEditor([](TForm4* editor) { QTest::keyClick(editor, Qt::Key_Escape); });
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, web2.center());
    QCOMPARE(Query("jobs.db", "SELECT COUNT(*) FROM Jobs"), std::string("4"));

    // A check node is current, and the editor opens for its host.
    list->setCurrentItem(list->topLevelItem(0)->child(1));  // "HTTP" of web1
    DriveHostEditor([](TForm4* editor) {
        QCOMPARE(editor->windowTitle(), QString("Edit host"));
        QCOMPARE(editor->findChild<QLineEdit*>("Host")->text(), QString("web1"));
        // The host name cannot be changed in an edit.
        QVERIFY(!editor->findChild<QLineEdit*>("Host")->isEnabled());
        QVERIFY(editor->findChild<QCheckBox*>("cxCheckBoxHTTP")->isChecked());
        Check(editor, "cxCheckBoxHTTP", false);
        Check(editor, "cxCheckBoxSSH", true);
        editor->findChild<QPushButton*>("cxButton1")->click();
    });
    QTest::mouseClick(w->findChild<QToolButton*>("dxBarButton14"), Qt::LeftButton);
    QCOMPARE(HostList(), QStringList({"web1 (127.0.0.1) #243: TCP #242 SSH #242", "web2 (127.0.0.2) #243: TCP #242"}));
    // After the edit the host node itself is current.
    QCOMPARE(list->currentItem(), list->topLevelItem(0));
    // web1's rows now come after web2's by rowid, and only its TCP and SSH rows remain.
    QCOMPARE(Query("jobs.db", "SELECT Host||'/'||CheckType||'/'||Folder FROM Jobs ORDER BY rowid"),
             std::string("web2/TCP/Folders\\\nweb1/TCP/Folders\\\nweb1/SSH/Folders\\"));
}

void MainWindowTest::editHostWithEveryCheckOffRemovesIt() {
    AddJob("Folders\\", "web1", "127.0.0.1", "TCP");
    AddJob("Folders\\", "web1", "127.0.0.1", "Ping");
    Sql("update.db", "UPDATE 'Update' SET UpdateKey=1");
    TForm9* w = OpenWindow();
    w->cxTreeList1()->setCurrentItem(w->cxTreeList1()->topLevelItem(0));
    DriveHostEditor([](TForm4* editor) {
        Check(editor, "cxCheckBoxTCP", false);
        Check(editor, "cxCheckBoxPing", false);
        editor->findChild<QPushButton*>("cxButton1")->click();
    });
    // With every check off, the edit deletes the host and resets UpdateKey.
    w->findChild<QAction*>("N3")->trigger();
    QCOMPARE(HostList(), QStringList());
    QCOMPARE(Query("jobs.db", "SELECT COUNT(*) FROM Jobs"), std::string("0"));
    QCOMPARE(Query("update.db", "SELECT UpdateKey FROM 'Update'"), std::string("0"));
}

void MainWindowTest::namesStoredInLatin1AreActedOnByTheirBytes() {
    // A store kept by an older console holds its texts in Latin-1 (B\xfcro is
    // "Büro", caf\xe9 "café"): not UTF-8, so they show with replacement
    // characters, but every command must still find the stored rows.
    const std::string office = "Folders\\B\xfcro";
    const std::string cafe = "caf\xe9";
    Sql("jobs.db", "INSERT INTO Folders VALUES ('" + office + "')");
    AddJob(office + "\\", cafe, "127.0.0.1", "TCP");
    AddJob(office + "\\", "web1", "127.0.0.2", "TCP");
    // One failure dated today in yyyy-MM-dd form, and one older failure.
    m_fixture->InsertFailure(cafe, "TCP", QDate::currentDate().toString("yyyy-MM-dd").toStdString() + " 10:00:00",
                             "TCP Server Error.");
    m_fixture->InsertFailure(cafe, "TCP", "2020-01-01 10:00:00", "TCP Server Error.");
    TForm9* w = OpenWindow();
    // The Latin-1 folder is the root's only child.
    QTreeWidgetItem* folder = w->sTreeView1()->topLevelItem(0)->child(0);
    QVERIFY(folder != nullptr);
    w->sTreeView1()->setCurrentItem(folder);
    QTreeWidget* list = w->cxTreeList1();
    QCOMPARE(list->topLevelItemCount(), 2);

    // Its report lists today's failure and deletes it.
    list->setCurrentItem(list->topLevelItem(0));
    int listed = -1;
    // The report form runs modally; this timer reads how many rows it lists and deletes them.
    QTimer::singleShot(0, this, [&listed] {
        auto* form = qobject_cast<TForm7*>(QApplication::activeModalWidget());
        // If no report form is open, listed stays -1 and the QCOMPARE below fails.
        if (form == nullptr) return;
        listed = static_cast<int>(form->ListedRows().size());
        // Yes answers the delete question that N2Click asks.
        MessageBox::SetNextAnswer(MessageBox::Answer::Yes);
        form->N2Click();
        form->reject();
    });
    w->N5Click();
    // Only today's failure is listed.
    QCOMPARE(listed, 1);
    // The older failure is untouched by the report's delete.
    QCOMPARE(Query("errors.db", "SELECT ErrorDate FROM Errors"), std::string("2020-01-01 10:00:00"));

    // Deleting the host removes its rows and its older failure.
    list->setCurrentItem(list->topLevelItem(0));
    MessageBox::SetNextAnswer(MessageBox::Answer::Yes);
    // Deleting the host removes its job row and also the older failure.
    w->dxBarButton13Click();
    QCOMPARE(Query("jobs.db", "SELECT Host FROM Jobs"), std::string("web1"));
    QCOMPARE(Query("errors.db", "SELECT COUNT(*) FROM Errors"), std::string("0"));

    // A host added to that folder is filed under the stored path.
    list->clear();
    DriveHostEditor([](TForm4* editor) {
        editor->findChild<QLineEdit*>("Host")->setText("db1");
        editor->findChild<QLineEdit*>("Ip")->setText("192.0.2.1");
        editor->findChild<QCheckBox*>("cxCheckBoxTCP")->setChecked(true);
        editor->findChild<QSpinBox*>("cxSpinEditTCP")->setValue(22);
        // accept() skips the OK button and saves directly.
        editor->accept();
    });
    w->dxBarButton12Click();
    // The Folder column must hold the stored Latin-1 bytes plus a backslash: web1 and db1 make 2.
    QCOMPARE(Query("jobs.db", "SELECT COUNT(*) FROM Jobs WHERE Folder='" + office + "\\'"), std::string("2"));

    // Deleting the folder removes its row and its hosts.
    MessageBox::SetNextAnswer(MessageBox::Answer::Yes);
    w->sTreeView1()->setCurrentItem(folder);
    // Deleting the folder removes the folder row and every job under its stored path.
    w->N13Click();
    QCOMPARE(Query("jobs.db", "SELECT COUNT(*) FROM Jobs"), std::string("0"));
    QCOMPARE(Query("jobs.db", "SELECT COUNT(*) FROM Folders"), std::string("0"));
}

void MainWindowTest::editOfAHostStoredWithABlankInItsName() {
    // Written by another program: the editor's name field cannot be changed in
    // an edit, so the stored name must not keep the edit from being saved.
    AddJob("Folders\\", "my host", "127.0.0.1", "TCP");
    TForm9* w = OpenWindow();
    w->sTreeView1()->setCurrentItem(w->sTreeView1()->topLevelItem(0));
    w->cxTreeList1()->setCurrentItem(w->cxTreeList1()->topLevelItem(0));
    // Answers any refusal so that it cannot block the editor's loop.
    MessageBox::SetNextAnswer(MessageBox::Answer::Ok);  // a refusal, if one came, must not block
    const int boxes = MessageBox::Count();
    DriveHostEditor([](TForm4* editor) {
        editor->findChild<QSpinBox*>("cxSpinEditTCP")->setValue(8080);
        editor->accept();
        // If accept refused the save and left the editor open, reject ends its loop.
        if (editor->isVisible()) editor->reject();
    });
    w->dxBarButton14Click();
    // No message box was shown during the edit.
    QCOMPARE(MessageBox::Count(), boxes);
    // The name with a blank is kept and the port is changed.
    QCOMPARE(Query("jobs.db", "SELECT Host,CheckType,CheckPort FROM Jobs"), std::string("my host|TCP|8080"));
}

void MainWindowTest::editKeepsLatin1TextsItDidNotTouch() {
    // Rows kept by an older console hold Latin-1 texts (b\xfcro is "büro"):
    // changing a port must not change the program to run or the folder checked.
    Sql("jobs.db", "INSERT INTO Jobs (Folder,ActiveCheck,Host,IP,TimeOut,SendEmail,SendEmailTo,RunExternal,RunPath,"
                   "UserPlugin,PluginName,CheckType,CheckPort,CheckSend,CheckReceived) VALUES ('Folders\\',1,'web1',"
                   "'127.0.0.1',1,1,'j\xf6rg@example.org',1,'/opt/b\xfcro/alarm.sh',0,'SMS','TCP',80,'',''),"
                   "('Folders\\',1,'web1','127.0.0.1',1,1,'j\xf6rg@example.org',1,'/opt/b\xfcro/alarm.sh',0,'SMS',"
                   "'Folder Size',5,'/srv/b\xfcro','');");
    TForm9* w = OpenWindow();
    w->sTreeView1()->setCurrentItem(w->sTreeView1()->topLevelItem(0));
    w->cxTreeList1()->setCurrentItem(w->cxTreeList1()->topLevelItem(0));
    DriveHostEditor([](TForm4* editor) {
        editor->findChild<QSpinBox*>("cxSpinEditTCP")->setValue(8080);
        editor->accept();
    });
    w->dxBarButton14Click();
    // Only the TCP port changes; every Latin-1 text comes back byte for byte.
    QCOMPARE(Query("jobs.db", "SELECT SendEmailTo,RunPath,CheckType,CheckPort,CheckSend FROM Jobs"),
             std::string("j\xf6rg@example.org|/opt/b\xfcro/alarm.sh|TCP|8080|\n"
                         "j\xf6rg@example.org|/opt/b\xfcro/alarm.sh|Folder Size|5|/srv/b\xfcro"));
}

void MainWindowTest::foldersStoredWithoutTheRootAreActedOnByTheirStoredPath() {
    // An older console stored a folder added with nothing selected without the
    // root's name (Office, its hosts in Office\). The tree shows it below the
    // root; its hosts, new folders and its deletion must follow the stored path.
    Sql("jobs.db", "INSERT INTO Folders VALUES ('Office'),('Office\\Sub'),('Folders\\Home')");
    AddJob("Office\\", "web1", "127.0.0.1", "TCP");
    AddJob("Office\\Sub\\", "web2", "127.0.0.2", "TCP");
    AddJob("Folders\\Home\\", "web3", "127.0.0.3", "TCP");
    TForm9* w = OpenWindow();
    QTreeWidgetItem* office = FolderNode("Office");
    QVERIFY(office != nullptr);
    // The tree still shows Office below the root.
    QVERIFY(office->parent() == w->sTreeView1()->topLevelItem(0));
    w->sTreeView1()->setCurrentItem(office);
    // Hosts are found under the stored path Office\, not Folders\Office\.
    QCOMPARE(HostList(), QStringList({"web1 (127.0.0.1) #243: TCP #242"}));
    w->sTreeView1()->setCurrentItem(FolderNode("Sub"));
    QCOMPARE(HostList(), QStringList({"web2 (127.0.0.2) #243: TCP #242"}));

    w->sTreeView1()->setCurrentItem(office);
    AnswerFolderDialog(QString("New"));
    w->N12Click();
    // A folder added below Office is stored as Office\New, following the stored path.
    QCOMPARE(Query("jobs.db", "SELECT Name FROM Folders WHERE Name LIKE '%New'"), std::string("Office\\New"));

    MessageBox::SetNextAnswer(MessageBox::Answer::Yes);
    w->sTreeView1()->setCurrentItem(office);
    w->N13Click();
    // Deleting Office removes Office, Office\Sub and Office\New, and keeps Folders\Home.
    QCOMPARE(Query("jobs.db", "SELECT Name FROM Folders"), std::string("Folders\\Home"));
    QCOMPARE(Query("jobs.db", "SELECT Host FROM Jobs"), std::string("web3"));
}

// Creates the QApplication and runs each test slot in declaration order; the moc include is needed
// because the Q_OBJECT classes are declared in this file.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
