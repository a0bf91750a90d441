// The checks' state in the main window, offscreen, on a real installation whose
// errors database the test writes as the service does: the picture and columns
// of every state, a host's worst state, the folders' down counts, the search
// field, "Only problems", sorting, following the store within one poll, and the
// monitor line (mute, service not checking).
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "console/mainwindow/CheckStateStore.h"
#include "console/mainwindow/CountryFlags.h"
#include "console/mainwindow/FolderCountDelegate.h"
#include "console/mainwindow/MainWindow.h"
#include "console/mainwindow/StatePictures.h"
#include "store/Database.h"
#include "tests/console/ConsoleFixture.h"

// Each slot runs on a fresh installation. init builds the fixture, the slot seeds jobs.db and
// errors.db through the helpers and opens the window, and cleanup destroys the window before the
// fixture that owns its databases.
class HostStateTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void everyStateHasItsPictureColumnsAndTooltip();
    void aHostShowsItsWorstCheckAndFoldersCountTheirDownChecks();
    void searchOnlyProblemsAndTheCountLine();
    void columnsSortAndTheStoresOrderStaysUntilAColumnIsChosen();
    void followsTheStoreWithinOnePollKeepingSelectionAndExpansion();
    void monitorLineSaysMutedAndNotChecking();
    void aBusyStoreKeepsTheLastStateShown();
    void aStoreWithoutTheAlertingTablesShowsTheListAsBefore();

private:
    // Opens the named database file in the fixture's installation folder and runs one statement,
    // with a new connection for each call.
    void Sql(const QString& file, const std::string& sql) const {
        Database::Open((m_fixture->InstallFolder() + '/' + file).toStdString()).Execute(sql);
    }
    void AddJob(const std::string& folder, const std::string& host, const std::string& check, int active = 1,
                int port = 80) const {
        // The address ends in the host name's length, so web gets .3, mail .4 and files .5. The
        // search test finds files by that address.
        Sql("jobs.db", "INSERT INTO Jobs (Folder,ActiveCheck,Host,IP,TimeOut,CheckType,CheckPort) VALUES ('" +
                           SqlText(folder) + "'," + std::to_string(active) + ",'" + host + "','10.1.0." +
                           std::to_string(host.size()) + "',1,'" + check + "'," + std::to_string(port) + ");");
    }
    // A CheckState row as the service writes it; `ack` adds an acknowledgement by ann.
    void State(const std::string& host, const std::string& check, const std::string& state, std::int64_t since,
               int failCount = 0, const std::string& message = "", bool ack = false) const {
        // INSERT OR REPLACE lets a later call for the same check change its state, as a later
        // service cycle would; the polling test relies on this. The port written is 80, matching
        // AddJob's default, and an acknowledgement is dated a minute after since.
        Sql("errors.db", "INSERT OR REPLACE INTO CheckState (Host,IPAddress,ScanType,Port,State,Since,FailCount,"
                         "LastMessage,AckBy,AckTime,AckNote) VALUES ('" + host + "','x','" + check + "','80','" +
                             state + "'," + std::to_string(since) + "," + std::to_string(failCount) + ",'" +
                             SqlText(message) + "'," + (ack ? "'ann'," + std::to_string(since + 60) + ",'on it'" : "NULL,NULL,NULL") +
                             ");");
    }
    // LastCycleEnd is the service's heartbeat. The window shows it as each running check's last
    // check time and compares it with the limit for the not-checking line.
    void Heartbeat(std::int64_t end) const {
        Sql("errors.db", "UPDATE MonitorState SET LastCycleEnd=" + std::to_string(end) + ";");
    }
    // The lambda reads m_serviceRunning at each refresh, so a test can flip it between refreshes
    // without reopening the window.
    TForm9* OpenWindow() {
        m_window = std::make_unique<TForm9>(m_info, m_options, m_job, m_update);
        m_window->SetServiceRunningQuery([this] { return m_serviceRunning; });
        m_window->show();
        return m_window.get();
    }
    QTreeWidgetItem* Folder(const QString& caption) const {
        const auto found = m_window->sTreeView1()->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }
    QTreeWidgetItem* Host(const QString& name) const {
        QTreeWidget* list = m_window->cxTreeList1();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0).startsWith(name + " (")) return list->topLevelItem(i);
        return nullptr;
    }
    // The visible host nodes' names, top to bottom, each with its visible checks.
    QStringList Shown() const {
        QStringList out;
        QTreeWidget* list = m_window->cxTreeList1();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* host = list->topLevelItem(i);
            if (host->isHidden()) continue;
            // section(' ', 0, 0) keeps the host name and drops everything from the first space on.
            QString line = host->text(0).section(' ', 0, 0) + ":";
            for (int c = 0; c < host->childCount(); ++c)
                if (!host->child(c)->isHidden()) line += " " + host->child(c)->text(0);
            out << line;
        }
        return out;
    }
    // The state is stored as an int in kCheckStateRole. A node without that role gives 0 from
    // toInt.
    static CheckDisplayState StateOf(const QTreeWidgetItem* node, int column = 0) {
        return static_cast<CheckDisplayState>(node->data(column, TForm9::kCheckStateRole).toInt());
    }
    // Both images are converted to one format before comparing, so only pixels decide, not how
    // each pixmap happens to be stored.
    static bool ShowsPicture(const QTreeWidgetItem* node, int column, CheckDisplayState state) {
        return node->icon(column).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32) ==
               StatePictures::Draw(state).toImage().convertToFormat(QImage::Format_ARGB32);
    }

    std::unique_ptr<ConsoleFixture> m_fixture;
    TScannerInfo m_info;
    TOptionInfo m_options;
    TJobsInfo m_job;
    TUpdateInfo m_update;
    bool m_serviceRunning = true;
    std::unique_ptr<TForm9> m_window;
    // m_now is read once per test, so every stored time and every expected text use the same clock
    // reading.
    std::int64_t m_now = 0;
};

void HostStateTest::init() {
    m_fixture = std::make_unique<ConsoleFixture>();
    QVERIFY(m_fixture->Ok());
    m_info = m_fixture->Info();
    // The same test object runs every slot, and monitorLineSaysMutedAndNotChecking changes
    // ScanTimeOut, so the options are reset here.
    m_options = {};
    m_serviceRunning = true;
    m_now = QDateTime::currentSecsSinceEpoch();
}

void HostStateTest::cleanup() {
    m_window.reset();
    m_fixture.reset();
}

void HostStateTest::everyStateHasItsPictureColumnsAndTooltip() {
    struct Case {
        const char* Host;
        int Active;
        const char* Stored;  // State column of the row, or nullptr for none
        int FailCount;
        bool Ack;
        CheckDisplayState Expected;
        const char* StateText;
    };
    const Case cases[] = {
        {"up", 1, "up", 0, false, CheckDisplayState::Up, "up"},
        {"failing", 1, "up", 1, false, CheckDisplayState::Failing, "failing"},
        {"down", 1, "down", 3, false, CheckDisplayState::Down, "down"},
        {"acked", 1, "down", 3, true, CheckDisplayState::Acknowledged, "acknowledged"},
        {"unknown", 1, "unknown", 0, false, CheckDisplayState::Unknown, "unknown"},
        {"disabled", 0, "down", 3, false, CheckDisplayState::NotChecked, "not checked"},
        {"new", 1, nullptr, 0, false, CheckDisplayState::NotChecked, "not checked"},
    };
    // 3900 s is 65 minutes, which the tooltip shows as 1 h 5 min.
    const std::int64_t since = m_now - 3900;  // 1 h 5 min ago
    for (const Case& c : cases) {
        // Every case has its own host with a single HTTP check at the root, so each host node has
        // exactly one child.
        AddJob("Folders\\", c.Host, "HTTP", c.Active);
        if (c.Stored != nullptr) State(c.Host, "HTTP", c.Stored, since, c.FailCount, std::string("msg of ") + c.Host, c.Ack);
    }
    // A heartbeat 20 s ago becomes the last check time of every state except not checked.
    Heartbeat(m_now - 20);
    TForm9* w = OpenWindow();
    QCOMPARE(w->cxTreeList1()->columnCount(), int(TForm9::kHostColumnCount));
    const QString lastCheck = QDateTime::fromSecsSinceEpoch(m_now - 20).toString("HH:mm");
    // A time on today's date is shown as HH:mm and otherwise with the full date. The expectation
    // follows the same rule, so it holds when since falls on the day before.
    const QString sinceText = QDateTime::fromSecsSinceEpoch(since).toString(
        QDateTime::fromSecsSinceEpoch(since).date() == QDate::currentDate() ? "HH:mm" : "yyyy-MM-dd HH:mm");
    for (const Case& c : cases) {
        const QByteArray name = c.Host;
        QTreeWidgetItem* host = Host(c.Host);
        QVERIFY2(host != nullptr, name);
        QTreeWidgetItem* check = host->child(0);
        QCOMPARE(StateOf(check), c.Expected);
        QVERIFY2(ShowsPicture(check, TForm9::kNameColumn, c.Expected), name);
        QCOMPARE(check->data(0, TForm9::kImageIndexRole).toInt(), kCheckTypeImage);  // the slot stays the check's
        QCOMPARE(check->text(TForm9::kStateColumn), QString(c.StateText));
        const QString tip = check->toolTip(0);
        QVERIFY2(tip.startsWith(QString("HTTP: ") + c.StateText), qPrintable(tip));
        const bool problem = IsProblem(c.Expected);
        // Not up: since when, for how long, and the last message. A failing
        // check is still up: its start is the up's, so none is shown.
        const bool since = problem && c.Expected != CheckDisplayState::Failing;
        QCOMPARE(tip.contains("since " + sinceText + " (1 h 5 min)"), since);
        QCOMPARE(tip.contains(QString("Last message: msg of ") + c.Host), problem);
        QCOMPARE(check->text(TForm9::kSinceColumn), since ? sinceText : QString());
        // Last check: the heartbeat of the cycle, for every check the service runs.
        const bool checked = c.Expected != CheckDisplayState::NotChecked;
        QCOMPARE(check->text(TForm9::kLastCheckColumn), checked ? lastCheck : QString());
        QCOMPARE(tip.contains("Last check: " + lastCheck), checked);
    }
    QVERIFY(Host("acked")->child(0)->toolTip(0).contains("Acknowledged by ann: on it"));
    QVERIFY(Host("failing")->child(0)->toolTip(0).contains("1 try failed"));
    // The pictures differ from each other and from the old tick.
    QImage pictures[kCheckDisplayStateCount];
    for (int s = 0; s < kCheckDisplayStateCount; ++s)
        pictures[s] = StatePictures::Draw(static_cast<CheckDisplayState>(s)).toImage();
    for (int a = 0; a < kCheckDisplayStateCount; ++a)
        for (int b = a + 1; b < kCheckDisplayStateCount; ++b) QVERIFY(pictures[a] != pictures[b]);
}

void HostStateTest::aHostShowsItsWorstCheckAndFoldersCountTheirDownChecks() {
    // Folder rows have no trailing backslash, while the jobs below point at them with one.
    Sql("jobs.db", "INSERT INTO Folders VALUES ('Folders\\Office'),('Folders\\Office\\Servers'),('Folders\\Home')");
    AddJob("Folders\\Office\\", "mixed", "TCP");
    AddJob("Folders\\Office\\", "mixed", "HTTP");
    AddJob("Folders\\Office\\", "mixed", "Ping");
    AddJob("Folders\\Office\\", "calm", "TCP");
    // calm's HTTP check gets no state row, so calm mixes up with not checked.
    AddJob("Folders\\Office\\", "calm", "HTTP", 1);
    AddJob("Folders\\Office\\Servers\\", "db", "TCP");
    AddJob("Folders\\Office\\Servers\\", "db2", "TCP");
    AddJob("Folders\\Home\\", "nas", "TCP");
    State("mixed", "TCP", "up", m_now - 500);
    State("mixed", "HTTP", "down", m_now - 400, 3, "refused");
    State("mixed", "Ping", "up", m_now - 300, 1);
    State("calm", "TCP", "up", m_now - 500);
    State("db", "TCP", "down", m_now - 400, 3);
    State("db2", "TCP", "down", m_now - 400, 3, "", true);  // acknowledged: still down
    State("nas", "TCP", "unknown", m_now - 400);
    Heartbeat(m_now);
    TForm9* w = OpenWindow();
    w->sTreeView1()->setCurrentItem(Folder("Office"));

    // mixed has one up, one down and one failing check, and the host takes the worst, down.
    QCOMPARE(StateOf(Host("mixed")), CheckDisplayState::Down);
    QCOMPARE(Host("mixed")->text(TForm9::kStateColumn), QString("down"));
    QVERIFY(ShowsPicture(Host("mixed"), TForm9::kStateColumn, CheckDisplayState::Down));
    // Two of mixed's three checks are counted, the down HTTP and the failing Ping, so the count
    // covers problem checks and not only down ones.
    QVERIFY(Host("mixed")->toolTip(0).endsWith("down (2 of 3 checks)"));
    // Up beats not checked: a host whose other check has not run yet.
    QCOMPARE(StateOf(Host("calm")), CheckDisplayState::Up);
    // The host's flag stays in its name column.
    QCOMPARE(Host("mixed")->data(0, TForm9::kImageIndexRole).toInt(), kUnknownCountryImage);

    auto down = [this](const char* folder) { return Folder(folder)->data(0, TForm9::kFolderDownRole).toInt(); };
    // A folder's count covers itself and everything below. Servers has db and db2 (acknowledged
    // still counts), Office adds mixed's HTTP for 3, the root also has 3, and Home's unknown adds
    // nothing.
    QCOMPARE(down("Folders"), 3);
    QCOMPARE(down("Office"), 3);
    QCOMPARE(down("Servers"), 2);
    QCOMPARE(down("Home"), 0);  // unknown is not down
    QCOMPARE(Folder("Office")->text(0), QString("Office"));  // the caption stays the path's
    QCOMPARE(Folder("Servers")->toolTip(0), QString("2 checks down in this folder and below"));
    // The count is drawn after the caption.
    auto* delegate = dynamic_cast<FolderCountDelegate*>(w->sTreeView1()->itemDelegate());
    QVERIFY(delegate != nullptr);
    QStyleOptionViewItem option;
    option.initFrom(w->sTreeView1());
    const QModelIndex office = w->sTreeView1()->indexFromItem(Folder("Office"));
    const QModelIndex home = w->sTreeView1()->indexFromItem(Folder("Home"));
    // The badge widens the size hint by more than half the badge text. A folder with no down
    // checks keeps exactly the plain delegate's size.
    QVERIFY(delegate->sizeHint(option, office).width() >
            QStyledItemDelegate().sizeHint(option, office).width() +
                option.fontMetrics.horizontalAdvance(FolderCountDelegate::BadgeText(3)) / 2);
    QCOMPARE(delegate->sizeHint(option, home), QStyledItemDelegate().sizeHint(option, home));
}

void HostStateTest::searchOnlyProblemsAndTheCountLine() {
    AddJob("Folders\\", "web", "HTTP");
    AddJob("Folders\\", "web", "Ping");
    AddJob("Folders\\", "mail", "SMTP");
    AddJob("Folders\\", "mail", "IMAP");
    AddJob("Folders\\", "files", "FTP");
    State("web", "HTTP", "down", m_now - 100, 3);
    State("web", "Ping", "up", m_now - 100);
    State("mail", "SMTP", "up", m_now - 100, 1);
    State("mail", "IMAP", "up", m_now - 100);
    State("files", "FTP", "up", m_now - 100);
    TForm9* w = OpenWindow();
    // The widgets are looked up by object name, so these names are part of what the test pins.
    QLineEdit* search = w->findChild<QLineEdit*>("SearchEdit");
    auto* only = w->findChild<QCheckBox*>("OnlyProblemsCheck");
    auto* count = w->findChild<QLabel*>("CountLabel");
    QVERIFY(search != nullptr && only != nullptr && count != nullptr);
    // Totals: web's HTTP is down, and mail's SMTP is failing because of its one failed try.
    QCOMPARE(count->text(), QString("3 hosts, 5 checks: 1 down, 1 failing"));

    struct Case {
        const char* Typed;
        bool OnlyProblems;
        QStringList Expected;
        const char* Count;
    };
    // Search ignores case (MAI finds mail) and matches addresses (the one ending in .5 is files)
    // and check names (ping leaves only web's Ping). Once a filter hides anything, the count line
    // keeps the totals and adds what is shown in parentheses.
    const Case cases[] = {
        {"", false, {"web: HTTP Ping", "mail: SMTP IMAP", "files: FTP"}, "3 hosts, 5 checks: 1 down, 1 failing"},
        {"MAI", false, {"mail: SMTP IMAP"}, "3 hosts, 5 checks: 1 down, 1 failing (showing 1 host, 2 checks)"},
        {"10.1.0.5", false, {"files: FTP"}, "3 hosts, 5 checks: 1 down, 1 failing (showing 1 host, 1 check)"},
        {"ping", false, {"web: Ping"}, "3 hosts, 5 checks: 1 down, 1 failing (showing 1 host, 1 check)"},
        {"", true, {"web: HTTP", "mail: SMTP"}, "3 hosts, 5 checks: 1 down, 1 failing (showing 2 hosts, 2 checks)"},
        {"web", true, {"web: HTTP"}, "3 hosts, 5 checks: 1 down, 1 failing (showing 1 host, 1 check)"},
        {"nothing like it", false, {}, "3 hosts, 5 checks: 1 down, 1 failing (showing 0 hosts, 0 checks)"},
    };
    for (const Case& c : cases) {
        // Ctrl+A and then Delete empty the field through key events, the way a user's typing
        // changes it.
        QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(search, Qt::Key_Delete);
        QTest::keyClicks(search, c.Typed);
        only->setChecked(c.OnlyProblems);
        QCOMPARE(Shown(), c.Expected);
        QCOMPARE(count->text(), QString(c.Count));
    }
}

void HostStateTest::columnsSortAndTheStoresOrderStaysUntilAColumnIsChosen() {
    AddJob("Folders\\", "bravo", "TCP");
    AddJob("Folders\\", "alpha", "TCP");
    AddJob("Folders\\", "charlie", "TCP");
    AddJob("Folders\\", "delta", "TCP");
    State("bravo", "TCP", "up", m_now - 100);
    State("alpha", "TCP", "down", m_now - 50, 3);
    State("charlie", "TCP", "unknown", m_now - 400);
    TForm9* w = OpenWindow();
    w->resize(1400, 700);  // every column in sight
    // QTRY waits until the resize is laid out, since the clicks below use header positions.
    QTRY_VERIFY(w->cxTreeList1()->width() > 1000);
    QTreeWidget* list = w->cxTreeList1();
    // Before any header click, the list keeps the store's insertion order.
    QCOMPARE(Shown(), QStringList({"bravo: TCP", "alpha: TCP", "charlie: TCP", "delta: TCP"}));
    // The state stands beside the name.
    QCOMPARE(list->header()->visualIndex(TForm9::kStateColumn), 1);

    QHeaderView* header = list->header();
    // Clicks the middle of a section in header viewport coordinates.
    auto click = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                 header->height() / 2));
    };
    click(TForm9::kNameColumn);
    QCOMPARE(Shown(), QStringList({"alpha: TCP", "bravo: TCP", "charlie: TCP", "delta: TCP"}));
    click(TForm9::kNameColumn);
    QCOMPARE(Shown(), QStringList({"delta: TCP", "charlie: TCP", "bravo: TCP", "alpha: TCP"}));
    // By state: heaviest first once reversed.
    click(TForm9::kStateColumn);
    // Ascending by state puts not checked (delta) first, then up, unknown and down; the second
    // click reverses this.
    QCOMPARE(Shown(), QStringList({"delta: TCP", "bravo: TCP", "charlie: TCP", "alpha: TCP"}));
    click(TForm9::kStateColumn);
    QCOMPARE(Shown(), QStringList({"alpha: TCP", "charlie: TCP", "bravo: TCP", "delta: TCP"}));
    // By since: a time, not the text.
    click(TForm9::kSinceColumn);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // bravo is up and delta has no state, so neither has a since value; their order is not
    // asserted. charlie (400 s ago) comes before alpha (50 s ago).
    QCOMPARE(Shown().mid(2), QStringList({"charlie: TCP", "alpha: TCP"}));
    // A poll that changes a state keeps the chosen order.
    State("delta", "TCP", "down", m_now - 1000, 3);
    w->RefreshHostState();
    // delta, down since 1000 s ago, sorts before charlie and alpha, and bravo, with no since
    // value, stays first.
    QCOMPARE(Shown(), QStringList({"bravo: TCP", "delta: TCP", "charlie: TCP", "alpha: TCP"}));
}

void HostStateTest::followsTheStoreWithinOnePollKeepingSelectionAndExpansion() {
    AddJob("Folders\\", "web", "HTTP");
    AddJob("Folders\\", "web", "Ping");
    AddJob("Folders\\", "mail", "SMTP");
    State("web", "HTTP", "up", m_now - 100);
    State("web", "Ping", "up", m_now - 100);
    Heartbeat(m_now);
    TForm9* w = OpenWindow();
    // A 100 ms poll lets the QTRY checks see each change well within their two-second timeouts.
    w->SetStatePollInterval(100);
    QTreeWidget* list = w->cxTreeList1();
    Host("web")->setExpanded(true);
    list->setCurrentItem(Host("web")->child(1));  // Ping of web

    // The service finds HTTP down: the list shows it at the next poll.
    State("web", "HTTP", "down", m_now, 3, "refused");
    QTRY_COMPARE_WITH_TIMEOUT(StateOf(Host("web")), CheckDisplayState::Down, 2000);
    QCOMPARE(StateOf(Host("web")->child(0)), CheckDisplayState::Down);
    // The selection stays on web's Ping through a state-only poll.
    QCOMPARE(list->currentItem(), Host("web")->child(1));
    QVERIFY(Host("web")->isExpanded());

    // Another console adds a host and removes one: the list is filled anew and
    // the user's place is kept.
    AddJob("Folders\\", "new", "TCP");
    Sql("jobs.db", "DELETE FROM Jobs WHERE Host='mail'");
    QTRY_COMPARE_WITH_TIMEOUT(Shown(), QStringList({"web: HTTP Ping", "new: TCP"}), 2000);
    QVERIFY(list->currentItem() != nullptr);
    // After the refill, the current item is found again by its host and check, so it is compared
    // by text and parent.
    QCOMPARE(list->currentItem()->text(0), QString("Ping"));
    QCOMPARE(list->currentItem()->parent(), Host("web"));
    QVERIFY(Host("web")->isExpanded());
    QCOMPARE(StateOf(Host("web")), CheckDisplayState::Down);
    // Only non-zero problem kinds are listed, so no failing part appears.
    QCOMPARE(w->CountLabel()->text(), QString("2 hosts, 3 checks: 1 down"));

    // The recovery.
    State("web", "HTTP", "up", m_now);
    QTRY_COMPARE_WITH_TIMEOUT(StateOf(Host("web")), CheckDisplayState::Up, 2000);
    QCOMPARE(Folder("Folders")->data(0, TForm9::kFolderDownRole).toInt(), 0);
}

void HostStateTest::monitorLineSaysMutedAndNotChecking() {
    AddJob("Folders\\", "web", "HTTP");
    m_options.ScanTimeOut = 5;  // not checking after 2 x 300 + 60 s
    // A heartbeat 600 s old is inside the 660 s limit, so the label starts hidden.
    Heartbeat(m_now - 600);
    TForm9* w = OpenWindow();
    QLabel* label = w->findChild<QLabel*>("MonitorStateLabel");
    QVERIFY(label != nullptr);
    QVERIFY(label->isHidden());

    struct Case {
        const char* Name;
        std::int64_t HeartbeatAge;
        std::int64_t MuteFor;  // 0: not muted
        bool Running;
        QString Expected;  // empty: hidden
    };
    const auto at = [](std::int64_t t) { return QDateTime::fromSecsSinceEpoch(t).toString("HH:mm"); };
    // The mute end and the late time use the same today-or-full-date rule as the window.
    const bool sameDay = QDateTime::fromSecsSinceEpoch(m_now + 3600).date() == QDate::currentDate();
    const QString muteUntil = sameDay ? at(m_now + 3600)
                                      : QDateTime::fromSecsSinceEpoch(m_now + 3600).toString("yyyy-MM-dd HH:mm");
    const QString lateSince = QDateTime::fromSecsSinceEpoch(m_now - 700).date() == QDate::currentDate()
                                  ? at(m_now - 700)
                                  : QDateTime::fromSecsSinceEpoch(m_now - 700).toString("yyyy-MM-dd HH:mm");
    // 700 s is past the 660 s limit and 600 s is not. MuteFor -1 stores a mute that ended a second
    // ago, which counts as over.
    const Case cases[] = {
        {"checking, not muted", 600, 0, true, {}},
        {"muted", 600, 3600, true, "Alerts muted until " + muteUntil + " by ann"},
        {"running but late", 700, 0, true, "Not checking: no check since " + lateSince},
        {"stopped and late", 700, 0, false, "Service stopped: no check since " + lateSince},
        {"muted and late", 700, 3600, true,
         "Alerts muted until " + muteUntil + " by ann  \u00b7  Not checking: no check since " + lateSince},
        {"a mute that ran out", 600, -1, true, {}},
    };
    for (const Case& c : cases) {
        Heartbeat(m_now - c.HeartbeatAge);
        // MuteFor 0 stores MuteUntil 0, meaning no mute.
        Sql("errors.db", "UPDATE MonitorState SET MuteUntil=" + std::to_string(c.MuteFor == 0 ? 0 : m_now + c.MuteFor) +
                             ", MutedBy='ann'");
        m_serviceRunning = c.Running;
        w->RefreshHostState();
        QVERIFY2(label->text() == c.Expected, qPrintable(QString(c.Name) + ": " + label->text()));
        QCOMPARE(label->isHidden(), c.Expected.isEmpty());
    }
}

void HostStateTest::aBusyStoreKeepsTheLastStateShown() {
    Sql("jobs.db", "INSERT INTO Folders VALUES ('Folders\\Office')");
    AddJob("Folders\\Office\\", "web", "HTTP");
    State("web", "HTTP", "down", m_now - 100, 3, "refused");
    Heartbeat(m_now);
    TForm9* w = OpenWindow();
    w->sTreeView1()->setCurrentItem(Folder("Office"));
    QCOMPARE(StateOf(Host("web")->child(0)), CheckDisplayState::Down);
    {
        // The service holds the errors database through the whole poll.
        Database holder = Database::Open(m_fixture->ErrorsDatabase().toStdString());
        // An exclusive transaction on the errors database keeps the refresh from reading it. The
        // window keeps the last states and counts and puts the read error on the monitor line.
        holder.Execute("BEGIN EXCLUSIVE");
        w->RefreshHostState();
        QCOMPARE(StateOf(Host("web")->child(0)), CheckDisplayState::Down);
        QCOMPARE(StateOf(Host("web")), CheckDisplayState::Down);
        QCOMPARE(Folder("Office")->data(0, TForm9::kFolderDownRole).toInt(), 1);
        QVERIFY2(w->MonitorStateLabel()->text().startsWith("State not read: "), qPrintable(w->MonitorStateLabel()->text()));
        // ROLLBACK ends the transaction before the holder's connection goes out of scope at the
        // brace.
        holder.Execute("ROLLBACK");
    }
    State("web", "HTTP", "up", m_now);
    w->RefreshHostState();
    QCOMPARE(StateOf(Host("web")->child(0)), CheckDisplayState::Up);
    QCOMPARE(Folder("Office")->data(0, TForm9::kFolderDownRole).toInt(), 0);
    // A successful read clears the error line again.
    QVERIFY(w->MonitorStateLabel()->isHidden());
}

void HostStateTest::aStoreWithoutTheAlertingTablesShowsTheListAsBefore() {
    // Dropping the three alerting tables leaves an errors database without states.
    Sql("errors.db", "DROP TABLE CheckState");
    Sql("errors.db", "DROP TABLE Outages");
    Sql("errors.db", "DROP TABLE MonitorState");
    AddJob("Folders\\", "web", "HTTP");
    TForm9* w = OpenWindow();
    QTreeWidget* list = w->cxTreeList1();
    // The column count equals kStateColumn's index, so the state column and every column after it
    // are absent.
    QCOMPARE(list->columnCount(), int(TForm9::kStateColumn));  // the name and the history's
    QVERIFY(list->isHeaderHidden());
    QTreeWidgetItem* check = Host("web")->child(0);
    // No state role is set, and the check keeps the check-type image.
    QVERIFY(!check->data(0, TForm9::kCheckStateRole).isValid());
    QCOMPARE(check->data(0, TForm9::kImageIndexRole).toInt(), kCheckTypeImage);
    QVERIFY(w->MonitorStateLabel()->isHidden());
    // Without states the count line has no problem part, and it uses the singular for one host and
    // one check.
    QCOMPARE(w->CountLabel()->text(), QString("1 host, 1 check"));
    w->findChild<QCheckBox*>("OnlyProblemsCheck")->setChecked(true);
    QCOMPARE(Shown(), QStringList());  // nothing known to be a problem
}

// QTEST_MAIN creates the QApplication and runs every private slot. The .moc include supplies the
// Q_OBJECT code for a class defined in a .cpp file.
QTEST_MAIN(HostStateTest)
#include "tst_hoststate.moc"
