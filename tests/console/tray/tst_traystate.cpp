// The tray icon, its tooltip and its menu for each state of the service and of
// the checks, with the real orvanesvc run by the built-in service manager and
// the alerting tables of a real installation written as the service writes
// them; the mute menu and the end of a mute.
#include <signal.h>

#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QtTest>
#include <memory>

#include "console/common/MessageBox.h"
#include "console/tray/ConsoleUser.h"
#include "console/tray/ServiceControl.h"
#include "console/tray/TrayForm.h"
#include "console/tray/TrayIcons.h"
#include "store/Database.h"
#include "tests/console/ConsoleFixture.h"

namespace {

// Service states as the unsigned values that ServiceControl::QueryServiceState returns, so they
// compare directly with its results.
constexpr auto kRunning = static_cast<std::uint32_t>(platform::ServiceState::Running);
constexpr auto kStopped = static_cast<std::uint32_t>(platform::ServiceState::Stopped);

// Wall-clock seconds since the epoch. The test seeds both the form's clock and the SQL timestamps
// from this value, then moves only the form's clock by hand.
std::int64_t SystemNow() { return QDateTime::currentSecsSinceEpoch(); }

}  // namespace

class TrayStateTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void iconTooltipAndMenuFollowTheServiceAndTheChecks();

private:
    bool InstallService();
    void Sql(const std::string& sql) const;
    std::int64_t QueryInt(const std::string& sql) const;
    std::unique_ptr<ConsoleFixture> m_fixture;
};

// Each test gets a fresh fixture. An unusable fixture fails the test before any service is
// installed.
void TrayStateTest::init() {
    m_fixture = std::make_unique<ConsoleFixture>();
    QVERIFY(m_fixture->Ok());
}

// Queued message-box answers are cleared first, so answers left over by a failed test cannot reach
// the next one.
void TrayStateTest::cleanup() {
    MessageBox::ClearAnswers();
    // Leave no service running behind a failed test.
    try {
        auto manager = platform::OpenServiceManager();
        // The service is queried only when it is installed. After the stop, any pid the manager
        // still reports is killed outright, so a service that ignored the stop does not outlive
        // the test.
        if (manager->IsInstalled(kServiceName)) {
            ServiceControl control;
            if (control.QueryServiceState(kServiceName) != kStopped) control.StopServiceAndWait(kServiceName);
            const auto status = manager->Query(kServiceName);
            if (status.Pid > 0) ::kill(status.Pid, SIGKILL);
        }
    } catch (const std::exception& e) {
        // Errors are only logged here, so the fixture below is still reset.
        qWarning("cleanup: %s", e.what());
    }
    m_fixture.reset();
}

// Runs the real orvanesvc -install with the fixture's environment. Success needs exit code 0
// within 20 s and the manager reporting the service as installed afterwards.
bool TrayStateTest::InstallService() {
    QProcess install;
    install.setProcessEnvironment(m_fixture->Environment());
    install.start(ORVANESVC_BIN, {"-install"});
    if (!install.waitForFinished(20000) || install.exitCode() != 0) {
        qWarning("orvanesvc -install: %s", install.readAll().constData());
        return false;
    }
    return platform::OpenServiceManager()->IsInstalled(kServiceName);
}

// Opens a new connection for each statement. BusyWait lets the statement wait for the service's
// hold on the file instead of failing at once.
void TrayStateTest::Sql(const std::string& sql) const {
    // The running service writes the same file at every cycle.
    auto db = Database::Open(m_fixture->ErrorsDatabase().toStdString(), BusyWait{5000});
    db.Execute(sql);
}

// Returns the first column of the first row, or -1 when there is no row, so a missing row fails
// the comparisons instead of matching 0.
std::int64_t TrayStateTest::QueryInt(const std::string& sql) const {
    auto db = Database::Open(m_fixture->ErrorsDatabase().toStdString(), BusyWait{5000});
    auto q = db.Prepare(sql);
    return q.Step() ? q.ColumnInt64(0) : -1;
}

// Applies each table row's change and polls once. It then checks the state, tooltip, N17 caption,
// icon and mute menu. Finally it checks what the mute menu stored and that N17 starts the stopped
// service again.
void TrayStateTest::iconTooltipAndMenuFollowTheServiceAndTheChecks() {
    QVERIFY(InstallService());
    auto control = std::make_shared<ServiceControl>();
    TForm1 form(control);
    // The form's clock captures now by reference. Advancing now later moves the form's time
    // without touching the system clock or the stored timestamps.
    std::int64_t now = SystemNow();
    form.SetClock([&now] { return now; });
    // Start-up finds the service stopped and starts it.
    QCOMPARE(form.FormCreate(), TForm1::StartResult::Run);
    // FormCreate only requests the start. Waiting for the requests lets the state query below see
    // Running.
    form.WaitForServiceRequests();
    QCOMPARE(control->QueryServiceState(kServiceName), kRunning);
    form.FormShow();

    // Per the table below, the N17 caption reads "Stop Monitor..." while the service runs and
    // "Start Monitor..." while it is stopped.
    QAction* n17 = form.findChild<QAction*>("N17");
    auto* muteMenu = form.findChild<QMenu*>("MuteMenu");
    QVERIFY(n17 != nullptr && muteMenu != nullptr);
    auto action = [&](const char* name) { return form.findChild<QAction*>(name); };
    // ts is fixed once, so every row written later still carries the starting time, and
    // LastCycleEnd stays there while the form's clock moves.
    const std::string ts = std::to_string(now);
    // The heartbeat as the service writes it; the clock of the form moves instead.
    Sql("UPDATE MonitorState SET LastCycleEnd=" + ts + ";");
    // Writes a check that has been down since ts with two failures. Acknowledged rows get AckBy
    // 'ops' and AckTime ts; others get NULL for both. The replace is what lets the third table row
    // turn web1 acknowledged without adding a fifth check.
    auto down = [&](const char* host, bool acknowledged) {
        Sql(std::string("INSERT OR REPLACE INTO CheckState (Host, IPAddress, ScanType, Port, State, Since, FailCount, "
                        "LastMessage, AckBy, AckTime) VALUES ('") +
            host + "', '127.0.0.1', 'HTTP', '80', 'down', " + ts + ", 2, 'HTTP Server Error', " +
            (acknowledged ? "'ops', " + ts : std::string("NULL, NULL")) + ");");
    };
    // The end of a one-hour mute as local HH:mm, the form the tooltip is expected to show.
    const QString hourLater = QDateTime::fromSecsSinceEpoch(now + 3600).toString("HH:mm");

    // Do changes the store or the menu. State, Count and Muted are what the form must report
    // afterwards, and N17 is the expected caption.
    const struct Row {
        const char* What;
        std::function<void()> Do;
        TrayState State;
        int Count;
        bool Muted;
        const char* N17;
        QStringList ToolTip;  // lines, each contained in the tooltip
    } rows[] = {
        {"running, nothing down",
         [&] { Sql("INSERT INTO CheckState (Host, ScanType, Port, State, Since) VALUES ('web0','HTTP','80','up'," + ts +
                   ");"); },
         TrayState::Running, 0, false, "Stop Monitor...", {"Orvane: nothing down", "1 check: 0 down"}},
        {"two down, one acknowledged",
         [&] {
             // Added to the up web0, this gives 4 checks with 3 down. Only the 2 unacknowledged
             // ones make up the icon's count.
             down("web1", false);
             down("web2", false);
             down("web3", true);
         },
         TrayState::Down, 2, false, "Stop Monitor...",
         {"Orvane: 2 checks down", "4 checks: 3 down (1 acknowledged)"}},
        {"all acknowledged",
         [&] {
             // web1 is acknowledged without an end, and web2 until now+600. That leaves 3 down,
             // all acknowledged, so the state is Acknowledged with a count of 0.
             down("web1", true);
             Sql("UPDATE CheckState SET AckBy='ops', AckTime=" + ts + ", AckUntil=" + std::to_string(now + 600) +
                 " WHERE Host='web2';");
         },
         TrayState::Acknowledged, 0, false, "Stop Monitor...",
         {"Orvane: 3 checks down, all acknowledged", "3 down (3 acknowledged)"}},
        {"muted for an hour from the menu", [&] { action("MuteOneHour")->trigger(); }, TrayState::Acknowledged, 0,
         true, "Stop Monitor...", {"Alerts muted until " + hourLater}},
        {"an acknowledgement that ran out counts as down again",
         [&] { Sql("UPDATE CheckState SET AckUntil=" + std::to_string(now - 1) + " WHERE Host='web2';"); },
         TrayState::Down, 1, true,
         "Stop Monitor...", {"Orvane: 1 check down", "Alerts muted until " + hourLater}},
        {"mute off", [&] { action("MuteOff")->trigger(); }, TrayState::Down, 1, false, "Stop Monitor...",
         {"Orvane: 1 check down"}},
        {"muted until tomorrow morning; not checking for a day: the mute has ended by itself",
         [&] {
             // The mute runs to 08:00 of the next morning, which falls before now plus 24 h. So
             // the next poll finds the mute over, and LastCycleEnd, still at ts, is a day old,
             // which gives NotChecking.
             action("MuteUntilMorning")->trigger();
             now += 24 * 3600;
         },
         TrayState::NotChecking, 1, false, "Stop Monitor...", {"Orvane: no check since "}},
        {"stopped outside the console",
         [&] { QVERIFY(ServiceControl().StopServiceAndWait(kServiceName)); },
         TrayState::Stopped, 1, false, "Start Monitor...", {"Orvane: the service is stopped"}},
    };
    // Each row's icon, kept for the pairwise comparison after the loop.
    QList<QImage> pictures;
    for (const Row& row : rows) {
        // Rows run in order and build on each other: each one starts from the store and mute state
        // the previous row left.
        row.Do();
        // One poll: the store is read at once, the service's state comes from another thread.
        form.Timer1Timer();
        // Both the state and every tooltip line must match. Because the service state arrives from
        // another thread, this is retried, and the failure message shows the last tooltip.
        auto settled = [&] {
            if (form.Status().State != row.State) return false;
            for (const QString& line : row.ToolTip)
                if (!form.TrayIcon1()->toolTip().contains(line)) return false;
            return true;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(settled(), qPrintable(QString(row.What) + ": " + form.TrayIcon1()->toolTip()),
                                  10000);
        const TrayStatus& status = form.Status();
        QVERIFY2(status.Muted == row.Muted, row.What);
        // The count is compared only in the Down state, although the icon below is drawn with it
        // in every state.
        if (row.State == TrayState::Down) QCOMPARE(status.Count, row.Count);
        QCOMPARE(n17->text(), QString(row.N17));
        for (const QString& line : row.ToolTip)
            QVERIFY2(form.TrayIcon1()->toolTip().contains(line),
                     qPrintable(QString(row.What) + ": " + form.TrayIcon1()->toolTip()));
        const QImage shown = form.TrayIcon1()->icon().pixmap(16).toImage();
        // The shown 16 px icon must equal what DrawTrayPixmap draws for the same state, count and
        // mute flag.
        QCOMPARE(shown, DrawTrayPixmap(16, row.State, row.Count, row.Muted).toImage());
        pictures << shown;
        // The mute menu says until when, and offers "Off" only while muted.
        QCOMPARE(action("MuteOff")->isEnabled(), row.Muted);
        QCOMPARE(muteMenu->title().contains("until"), row.Muted);
    }
    // The states look different (muting marks the icon as well).
    for (int i = 0; i < pictures.size(); ++i)
        for (int j = i + 1; j < pictures.size(); ++j)
            if (rows[i].State != rows[j].State || rows[i].Muted != rows[j].Muted ||
                (rows[i].State == TrayState::Down && rows[i].Count != rows[j].Count))
                QVERIFY2(pictures[i] != pictures[j], qPrintable(QString("%1 / %2").arg(rows[i].What, rows[j].What)));
    // What the mute menu wrote is what the service reads.
    const std::int64_t morning =
        QDateTime(QDateTime::fromSecsSinceEpoch(now - 24 * 3600).date().addDays(1), QTime(8, 0)).toSecsSinceEpoch();
    // The expected value is 08:00 local time on the day after the one when the mute was set, found
    // by undoing the 24 h clock jump. The value stays stored after the mute has lapsed.
    QCOMPARE(QueryInt("SELECT MuteUntil FROM MonitorState;"), morning);
    // The user name goes through SqlText before being quoted. Exactly one MonitorState row must
    // name the console user as the one who muted.
    QCOMPARE(QueryInt("SELECT COUNT(*) FROM MonitorState WHERE MutedBy='" + SqlText(ConsoleUserName()) + "';"), 1);

    // The menu offers a start now, and the click starts the service.
    n17->trigger();
    // The trigger only requests the start, so the requests are waited for before querying.
    form.WaitForServiceRequests();
    QCOMPARE(control->QueryServiceState(kServiceName), kRunning);
    // The form learns the service state asynchronously, so this is polled for up to 5 s.
    QTRY_COMPARE_WITH_TIMEOUT(form.ServiceState(), kRunning, 5000);
    QCOMPARE(n17->text(), QString("Stop Monitor..."));
    QVERIFY(form.MonitorOn());
}

QTEST_MAIN(TrayStateTest)
#include "tst_traystate.moc"
