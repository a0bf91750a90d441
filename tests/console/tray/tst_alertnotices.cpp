// The alert window with the alerting tables of a real installation written as
// the service writes them: in notify-on-change mode a down notice, a reminder
// and a recovery, each shown as what it is; acknowledging the shown check.
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QtTest>
#include <memory>

#include "console/common/MessageBox.h"
#include "console/tray/AlertWindow.h"
#include "console/tray/ConsoleUser.h"
#include "console/tray/ServiceControl.h"
#include "console/tray/TrayForm.h"
#include "store/Database.h"
#include "tests/console/ConsoleFixture.h"

// Each test gets a fresh installation from the fixture in init. Cleanup drops the form before the
// fixture, so the form is gone before the files it reads are removed. It also clears any
// message-box answers still queued, so none carries into the next test.
class AlertNoticesTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void notifyOnChangeShowsDownReminderAndRecovery();
    void acknowledgeFromTheWindowWritesWhatTheServiceReads();

private:
    std::unique_ptr<TForm1> CreateForm();
    void Sql(const std::string& sql, const char* file = "errors.db") const;
    QString Query(const std::string& sql) const;
    QString Text(const char* name) const;
    // Finds the alert label by object name and returns its tooltip, which holds the full stored
    // message for the shown entry.
    QString ToolTip(const char* name) const { return m_form->KMAlert2()->findChild<QLabel*>(name)->toolTip(); }
    // Writes a CheckState row that has been down since ten minutes before m_now. FailCount 1 gives
    // a first notice; a larger count gives a reminder, as web1 (1) and web2 (4) show below.
    void Down(const std::string& host, int failCount) const;
    std::unique_ptr<ConsoleFixture> m_fixture;
    std::unique_ptr<TForm1> m_form;
    // Fixed when the test object is built and handed to the form through SetClock, so every time
    // the form writes or shows equals what the checks expect, e.g. AckTime == m_now.
    std::int64_t m_now = QDateTime::currentSecsSinceEpoch();
};

void AlertNoticesTest::init() {
    m_fixture = std::make_unique<ConsoleFixture>();
    QVERIFY(m_fixture->Ok());
}

void AlertNoticesTest::cleanup() {
    MessageBox::ClearAnswers();
    m_form.reset();
    m_fixture.reset();
}

std::unique_ptr<TForm1> AlertNoticesTest::CreateForm() {
    // Queues No for the install question that FormCreate asks when no service is installed.
    // Returns null unless start-up ends in Run, which callers check with QVERIFY.
    auto form = std::make_unique<TForm1>(std::make_shared<ServiceControl>());
    // The clock lambda captures this, so the form must not outlive the test object; cleanup resets
    // it first.
    form->SetClock([this] { return m_now; });
    MessageBox::SetNextAnswer(MessageBox::Answer::No);  // "Service is not installed, install?"
    if (form->FormCreate() != TForm1::StartResult::Run) return nullptr;
    form->FormShow();
    return form;
}

// Opens a new connection to the named file in the install folder for each statement, with the
// errors database by default.
void AlertNoticesTest::Sql(const std::string& sql, const char* file) const {
    auto db = Database::Open((m_fixture->InstallFolder() + "/" + file).toStdString());
    db.Execute(sql);
}

QString AlertNoticesTest::Query(const std::string& sql) const {
    auto db = Database::Open(m_fixture->ErrorsDatabase().toStdString());
    auto q = db.Prepare(sql);
    // Yields "NULL" for an SQL null and "<no row>" when nothing matches, so a check can tell the
    // three cases apart.
    return q.Step() ? QString::fromStdString(q.ColumnIsNull(0) ? "NULL" : q.ColumnText(0)) : "<no row>";
}

QString AlertNoticesTest::Text(const char* name) const {
    auto* label = m_form->KMAlert2()->findChild<QLabel*>(name);
    // A missing label yields "<no name>" rather than a null dereference, so a failed comparison
    // names the absent control.
    return label != nullptr ? label->text() : QStringLiteral("<no %1>").arg(name);
}

void AlertNoticesTest::Down(const std::string& host, int failCount) const {
    Sql("INSERT OR REPLACE INTO CheckState (Host, IPAddress, ScanType, Port, State, Since, FailCount, LastMessage) "
        "VALUES ('" + host + "', '127.0.0.1', 'HTTP', '80', 'down', " + std::to_string(m_now - 600) + ", " +
        std::to_string(failCount) + ", 'HTTP Server Error');");
}

void AlertNoticesTest::notifyOnChangeShowsDownReminderAndRecovery() {
    // Notify-on-change mode, reminders every 60 minutes, recovery notices on. These are written
    // before the form starts so that FormCreate reads them, as the next check confirms.
    Sql("UPDATE Options SET AlertMode=1, RemindMinutes=60, RecoveryNotice=1;", "options.db");
    const std::string now = std::to_string(m_now);
    // An outage that ended before the console started is not news.
    Sql("INSERT INTO Outages (Host, IPAddress, ScanType, Port, Started, Confirmed, Ended, FailedChecks, LastMessage) "
        "VALUES ('old', '127.0.0.1', 'TCP', '22', " + std::to_string(m_now - 7200) + ", 0, " +
        std::to_string(m_now - 100) + ", 3, 'TCP Error');");
    // The 'old' outage ended 100 s before m_now, before the form's first poll, so it is not
    // queued; the queue below holds 3 entries, not 4.
    m_form = CreateForm();
    QVERIFY(m_form);
    QCOMPARE(m_form->OptionInfo().AlertMode, 1);

    // One cycle of the service: web1 went down (its notice), web2 is still down
    // (a reminder), web3 failed again without a notice (written seen), db1 answers again.
    Down("web1", 1);
    Down("web2", 4);
    // web3 is down as well, but its Errors row is written with Checked='1' below, so it gets no
    // entry in the queue.
    Down("web3", 2);
    // web1 and web2 get unchecked Errors rows; together with the db1 recovery they make the three
    // queued entries.
    m_fixture->InsertFailure("web1", "HTTP", "2026-12-13 09:00:01", "HTTP Server Error: Service Unavailable.");
    m_fixture->InsertFailure("web2", "HTTP", "2026-12-13 09:00:02", "HTTP Server Error: Bad Gateway.");
    Sql("INSERT INTO Errors (Host, IPAddress, ScanType, Port, ErrorDate, ErrorText, Checked) VALUES "
        "('web3', '127.0.0.1', 'HTTP', '80', '2026-12-13 09:00:03', 'HTTP Server Error', '1');");
    // db1 started 3720 s before m_now and ended at m_now: 3720 s is 62 min, shown as "1 h 2 min".
    Sql("INSERT INTO Outages (Host, IPAddress, ScanType, Port, Started, Confirmed, Ended, FailedChecks, LastMessage) "
        "VALUES ('db1', '127.0.0.2', 'MySql', '3306', " + std::to_string(m_now - 3720) + ", 0, " + now +
        ", 7, 'Connection refused');");
    // A single poll picks up everything written above at once.
    m_form->Timer1Timer();

    TKMAlert* alert = m_form->KMAlert2();
    // sStickyLabel55 is the Next label; each click moves to the next queued entry, and a click on
    // the last one closes the window.
    auto* next = alert->findChild<QLabel*>("sStickyLabel55");
    auto* acknowledge = alert->findChild<QPushButton*>("AcknowledgeButton");
    QVERIFY(next != nullptr && acknowledge != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(alert->isVisible() && !alert->Sliding(), 3000);
    // Captured on the first entry, a plain failure, to compare the reminder's and recovery's
    // colours against.
    const QColor failureFace = alert->ForegroundColor();

    QCOMPARE(Text("QueueLabel"), QString("1 of 3"));
    QCOMPARE(Text("sStickyLabel45"), QString("web1"));
    QCOMPARE(ToolTip("sStickyLabel22"), QString("HTTP Server Error: Service Unavailable."));
    QVERIFY(acknowledge->isVisible());

    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(Text("QueueLabel"), QString("2 of 3"));
    QCOMPARE(Text("sStickyLabel45"), QString("web2"));
    // A reminder is prefixed "Still down: " in both label and tooltip and drawn in a colour other
    // than the failure's.
    QCOMPARE(ToolTip("sStickyLabel22"), QString("Still down: HTTP Server Error: Bad Gateway."));
    QVERIFY(Text("sStickyLabel22").startsWith("Still down: "));
    QVERIFY(alert->ForegroundColor() != failureFace);

    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(Text("QueueLabel"), QString("3 of 3"));
    QCOMPARE(Text("sStickyLabel45"), QString("db1"));
    QCOMPARE(Text("sStickyLabel51"), QString("127.0.0.2"));
    QCOMPARE(Text("sStickyLabel54"), QString("MySql"));
    QCOMPARE(Text("sStickyLabel22"), QString("Recovered after 1 h 2 min"));  // as the recovery mail says it
    // For a recovery this label shows the Ended time, here m_now, in the same format.
    QCOMPARE(Text("sStickyLabel57"),
             QDateTime::fromSecsSinceEpoch(m_now).toString("yyyy-MM-dd HH:mm:ss"));
    const QColor recoveryFace = alert->ForegroundColor();
    QVERIFY(recoveryFace != failureFace);
    QVERIFY2(recoveryFace.green() > recoveryFace.red() && recoveryFace.green() > recoveryFace.blue(),
             qPrintable(recoveryFace.name()));  // green, as things that are well again
    QVERIFY(!acknowledge->isVisible());  // nothing to acknowledge
    QVERIFY(alert->findChild<QLabel*>("sStickyLabel22")->toolTip().contains("Connection refused"));
    // Next on the last entry (3 of 3) closes the window.
    QTest::mouseClick(next, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!alert->isVisible(), 3000);

    // Each recovery once: the next poll finds nothing; a later one is news again.
    int slides = 0;
    // From here each slide-in counts; the poll right after must not show db1's recovery again.
    alert->OnShow = [&](TKMAlert*) { ++slides; };
    m_form->Timer1Timer();
    QCOMPARE(slides, 0);
    // db2 lasted 40 s, under a minute, so the duration is given in seconds. The queue was emptied
    // by closing, hence "1 of 1".
    Sql("INSERT INTO Outages (Host, IPAddress, ScanType, Port, Started, Confirmed, Ended, FailedChecks, LastMessage) "
        "VALUES ('db2', '127.0.0.3', 'MySql', '3306', " + std::to_string(m_now - 40) + ", 0, " + now +
        ", 1, 'Connection refused');");
    m_form->Timer1Timer();
    QCOMPARE(slides, 1);
    QCOMPARE(Text("QueueLabel"), QString("1 of 1"));
    QCOMPARE(Text("sStickyLabel22"), QString("Recovered after 40 s"));
}

void AlertNoticesTest::acknowledgeFromTheWindowWritesWhatTheServiceReads() {
    m_form = CreateForm();
    QVERIFY(m_form);
    Down("web1", 1);
    // web9 is up, so it counts as a check but not as down: the tooltip reads "2 checks: 1 down".
    Sql("INSERT INTO CheckState (Host, ScanType, Port, State, Since) VALUES ('web9', 'HTTP', '80', 'up', 0);");
    m_fixture->InsertFailure("web1", "HTTP", "2026-12-13 09:00:01", "HTTP Server Error");
    m_fixture->InsertFailure("web9", "HTTP", "2026-12-13 09:00:02", "HTTP Server Error");
    m_form->Timer1Timer();
    // Without a service the tray state is Stopped, yet the poll still reads CheckState and the
    // Errors table.
    QCOMPARE(m_form->Status().State, TrayState::Stopped);  // no service here; the counts still count
    QVERIFY(m_form->TrayIcon1()->toolTip().contains("2 checks: 1 down"));

    auto* acknowledge = m_form->KMAlert2()->findChild<QPushButton*>("AcknowledgeButton");
    QVERIFY(acknowledge != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(m_form->KMAlert2()->isVisible(), 3000);
    QCOMPARE(Text("sStickyLabel45"), QString("web1"));
    QVERIFY(acknowledge->isVisible() && acknowledge->isEnabled());
    // Acknowledging writes AckBy, AckTime and AckUntil into the web1 row and then disables the
    // button.
    QTest::mouseClick(acknowledge, Qt::LeftButton);
    QCOMPARE(acknowledge->text(), QString("Acknowledged"));
    QVERIFY(!acknowledge->isEnabled());
    // Until the recovery, by the console's user, now.
    QCOMPARE(Query("SELECT AckBy FROM CheckState WHERE Host='web1';"), QString::fromStdString(ConsoleUserName()));
    QCOMPARE(Query("SELECT AckTime FROM CheckState WHERE Host='web1';"), QString::number(m_now));
    // AckUntil stays NULL: the acknowledgement holds until recovery rather than until a set time.
    QCOMPARE(Query("SELECT AckUntil FROM CheckState WHERE Host='web1';"), QString("NULL"));
    QVERIFY(m_form->TrayIcon1()->toolTip().contains("1 down (1 acknowledged)"));

    // A later poll's failure joins the queue; the alert shown keeps its state.
    m_fixture->InsertFailure("web9", "HTTP", "2026-12-13 09:00:03", "HTTP Server Error");
    // The new web9 failure is queued behind the shown entry ("1 of 3"). The shown web1 entry keeps
    // its disabled Acknowledged button.
    m_form->Timer1Timer();
    QCOMPARE(Text("QueueLabel"), QString("1 of 3"));
    QCOMPARE(Text("sStickyLabel45"), QString("web1"));
    QCOMPARE(acknowledge->text(), QString("Acknowledged"));
    QVERIFY(!acknowledge->isEnabled());

    // A check that is not down cannot be acknowledged: said, and nothing written.
    QTest::mouseClick(m_form->KMAlert2()->findChild<QLabel*>("sStickyLabel55"), Qt::LeftButton);
    QCOMPARE(Text("sStickyLabel45"), QString("web9"));
    QVERIFY(acknowledge->isEnabled());
    // web9's state is 'up', so the click only changes the button text. Its AckTime stays NULL.
    QTest::mouseClick(acknowledge, Qt::LeftButton);
    QCOMPARE(acknowledge->text(), QString("Not down now"));
    QCOMPARE(Query("SELECT AckTime FROM CheckState WHERE Host='web9';"), QString("NULL"));
}

QTEST_MAIN(AlertNoticesTest)
#include "tst_alertnotices.moc"
