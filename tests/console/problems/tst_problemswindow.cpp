// The problems window on a real errors database whose outages the service's
// own planning and writer made: the rows and their order, the recovered ones
// greyed, acknowledging and taking back through the buttons (and what the
// service then does), an acknowledgement until a time, following the store at
// the timer, and the ribbon button and tray menu item that open one window.
#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <functional>
#include <memory>

#include "console/common/MessageBox.h"
#include "console/mainwindow/MainWindow.h"
#include "console/problems/AcknowledgeDialog.h"
#include "console/problems/ProblemsModel.h"
#include "console/problems/ProblemsWindow.h"
#include "console/tray/ServiceControl.h"
#include "console/tray/TrayForm.h"
#include "store/AlertControl.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/console/problems/ServiceCycles.h"

namespace {

constexpr std::int64_t kHour = 3600;
const CheckKey kWeb{"web1", "HTTP", "80"};
const CheckKey kDb{"db1", "MySql", "3306"};
const CheckKey kMail{"mail", "SMTP", "25"};
const CheckKey kOld{"old", "TCP", "22"};
const CheckKey kGone{"gone", "TCP", "23"};

// Cycles are placed relative to the current wall-clock second, so they fall inside the last-day
// span the window shows.
std::int64_t Now() { return QDateTime::currentSecsSinceEpoch(); }
CheckResult Failed(const CheckKey& key) { return {key, CheckResultKind::Failed, "TCP Server Error."}; }
CheckResult Healthy(const CheckKey& key) { return {key, CheckResultKind::Healthy, ""}; }

// Only reminder notices, with their hosts in notice order.
QStringList ReminderHosts(const std::vector<Notice>& notices) {
    QStringList hosts;
    for (const Notice& n : notices)
        if (n.Kind == NoticeKind::Reminder) hosts << QString::fromStdString(n.Host);
    return hosts;
}

// Runs `inside` on the acknowledge dialog once it is shown modally; the dialog
// is cancelled afterwards if `inside` left it open, so a failed check never hangs.
void WithAcknowledgeDialog(const std::function<void()>& open, const std::function<void(AcknowledgeDialog*)>& inside) {
    // Captured by reference: the timer runs before this function returns, since it fires inside
    // the dialog's modal loop that open() enters.
    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<AcknowledgeDialog*>(QApplication::activeModalWidget());
        ran = dialog != nullptr;
        if (dialog != nullptr) inside(dialog);
        // Closing a dialog still open lets open() return, so a failing check inside never blocks
        // the test.
        if (dialog != nullptr && dialog->isVisible()) dialog->reject();
    });
    open();
    QVERIFY2(ran, "no acknowledge dialog was shown");
}

// Clicking the button box's OK runs the dialog's own handling of OK, including its refusal of a
// past time.
void ClickOk(AcknowledgeDialog* dialog) {
    dialog->findChild<QDialogButtonBox*>("AckButtons")->button(QDialogButtonBox::Ok)->click();
}

}  // namespace

class ProblemsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void rowsNewestFirstWithTheRecoveredGreyedBelow();
    void acknowledgeAndUnacknowledgeWriteWhatTheServiceReads();
    void acknowledgeUntilATime();
    void followsTheStoreAtTheTimer();
    void ribbonButtonAndTrayItemOpenOneWindow();

private:
    QStringList Rows() const;
    void Select(const QString& host) const;
    CheckStateRow State(const CheckKey& key) const;
    QPushButton* Button(const char* name) const { return m_window->findChild<QPushButton*>(name); }

    std::unique_ptr<ConsoleFixture> m_fixture;
    std::unique_ptr<ServiceCycles> m_cycles;
    std::unique_ptr<ProblemsWindow> m_window;
};

void ProblemsWindowTest::init() {
    m_fixture = std::make_unique<ConsoleFixture>();
    QVERIFY(m_fixture->Ok());
    m_cycles = std::make_unique<ServiceCycles>(m_fixture->ErrorsDatabase().toStdString());
}

// m_window goes first, so the loop does not find it again; the loop then deletes windows opened by
// the ribbon button or tray item, which no pointer here owns, so the next test starts with none.
void ProblemsWindowTest::cleanup() {
    MessageBox::ClearAnswers();
    m_window.reset();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<ProblemsWindow*>(w) != nullptr || qobject_cast<TForm9*>(w) != nullptr) delete w;
    m_cycles.reset();
    m_fixture.reset();
}

// "host | check | state | failures | acknowledged by | note | greyed" per row.
QStringList ProblemsWindowTest::Rows() const {
    QStringList rows;
    const QAbstractItemModel* model = m_window->findChild<QTreeView*>("ProblemsList")->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c : {ProblemsModel::Host, ProblemsModel::Check, ProblemsModel::State, ProblemsModel::Failures,
                      ProblemsModel::AcknowledgedBy, ProblemsModel::Note})
            cells << model->index(r, c).data().toString();
        const QVariant fg = model->index(r, 0).data(Qt::ForegroundRole);
        cells << (fg.isValid() ? QStringLiteral("grey") : QStringLiteral("-"));
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

void ProblemsWindowTest::Select(const QString& host) const {
    auto* list = m_window->findChild<QTreeView*>("ProblemsList");
    // Selects the whole row of the first cell in column 0 that matches the host exactly.
    for (int r = 0; r < list->model()->rowCount(); ++r) {
        if (list->model()->index(r, 0).data().toString() == host) {
            list->selectionModel()->select(list->model()->index(r, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return;
        }
    }
    QFAIL(qPrintable("no row of " + host));
}

CheckStateRow ProblemsWindowTest::State(const CheckKey& key) const {
    // A new AlertControl per call reads what is stored now; a key without a row gives a default
    // row.
    for (const auto& s : AlertControl(m_fixture->ErrorsDatabase().toStdString()).States())
        if (s.Key == key) return s;
    return {};
}

// Traced: web1 fails at −3 h, −2 h, −1 h and −60 s, so 4 failures; db1 fails from −2 h, so 3; mail
// fails twice and recovers at −1 h; old fails once and recovers at −2 h; gone recovered 26 h ago.
// Open rows: db1 (newer) before web1; recovered: mail (later) before old.
void ProblemsWindowTest::rowsNewestFirstWithTheRecoveredGreyedBelow() {
    const std::int64_t now = Now();
    m_cycles->Run(now - 30 * kHour, {Failed(kGone)});
    m_cycles->Run(now - 26 * kHour, {Healthy(kGone)});  // recovered more than a day ago: not shown
    m_cycles->Run(now - 3 * kHour, {Failed(kWeb), Healthy(kDb), Failed(kMail), Failed(kOld)});
    m_cycles->Run(now - 2 * kHour, {Failed(kWeb), Failed(kDb), Failed(kMail), Healthy(kOld)});
    m_cycles->Run(now - kHour, {Failed(kWeb), Failed(kDb), Healthy(kMail)});
    m_cycles->Run(now - 60, {Failed(kWeb), Failed(kDb)});
    // Acknowledged with a note, as an administrator at the command line would.
    QVERIFY(AlertControl(m_fixture->ErrorsDatabase().toStdString())
                .Acknowledge(kDb, "carol", "vendor called", std::nullopt, now - 30));

    m_window = std::make_unique<ProblemsWindow>(m_fixture->ErrorsDatabase().toStdString());
    m_window->show();
    QCOMPARE(m_window->objectName(), QString("ProblemsWindow"));
    QCOMPARE(m_window->windowTitle(), QString("Problems"));
    auto* list = m_window->findChild<QTreeView*>("ProblemsList");
    QVERIFY(list != nullptr);
    QStringList headers;
    for (int c = 0; c < list->model()->columnCount(); ++c)
        headers << list->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, QStringList({"Host", "Check", "State", "Since", "Duration", "Failures", "Last message",
                                   "Acknowledged by", "Note"}));
    // Open: the newest outage first; below them the latest recovery first.
    QCOMPARE(Rows(), QStringList({"db1 | MySql 3306 | acknowledged | 3 | carol, until recovery | vendor called | -",
                                  "web1 | HTTP 80 | down | 4 |  |  | -",
                                  "mail | SMTP 25 | recovered | 2 |  |  | grey",
                                  "old | TCP 22 | recovered | 1 |  |  | grey"}));
    // web1 started three hours before now, and the window is shown almost at once.
    QCOMPARE(list->model()->index(1, ProblemsModel::Duration).data().toString(), QString("3 h 00 min"));
    QCOMPARE(list->model()->index(1, ProblemsModel::Since).data().toString(),
             QDateTime::fromSecsSinceEpoch(now - 3 * kHour).toString("yyyy-MM-dd HH:mm"));
    // Open rows stand out by their background, the recovered ones have none.
    QVERIFY(list->model()->index(1, 0).data(Qt::BackgroundRole).isValid());
    QVERIFY(!list->model()->index(2, 0).data(Qt::BackgroundRole).isValid());
    // db1 and web1 are down, db1 acknowledged; mail and old recovered within 24 hours.
    QVERIFY(m_window->StatusText().startsWith("2 down, 1 of them acknowledged. 2 recovered in the last 24 hours."));

    // Nothing selected: nothing to act on.
    QVERIFY(!Button("AcknowledgeButton")->isEnabled());
    QVERIFY(!Button("UnacknowledgeButton")->isEnabled());
    Select("mail");
    // A recovered row cannot be acknowledged.
    QVERIFY(!Button("AcknowledgeButton")->isEnabled());  // recovered
    Select("web1");
    QVERIFY(Button("AcknowledgeButton")->isEnabled());
    QVERIFY(!Button("UnacknowledgeButton")->isEnabled());
    Select("db1");
    // Only an acknowledged row allows taking back.
    QVERIFY(Button("UnacknowledgeButton")->isEnabled());
}

// Both checks went down two hours ago, so at the cycle at now a reminder is due for each unless
// acknowledged.
void ProblemsWindowTest::acknowledgeAndUnacknowledgeWriteWhatTheServiceReads() {
    const std::int64_t now = Now();
    m_cycles->Run(now - 2 * kHour, {Failed(kWeb), Failed(kDb)});
    m_window = std::make_unique<ProblemsWindow>(m_fixture->ErrorsDatabase().toStdString());
    m_window->show();
    Select("web1");

    // Cancelled: nothing written.
    WithAcknowledgeDialog([&] { Button("AcknowledgeButton")->click(); }, [](AcknowledgeDialog* d) { d->reject(); });
    QVERIFY(!State(kWeb).AckTime.has_value());

    WithAcknowledgeDialog([&] { Button("AcknowledgeButton")->click(); }, [](AcknowledgeDialog* d) {
        QVERIFY(d->findChild<QRadioButton*>("AckUntilRecovery")->isChecked());
        QVERIFY(!d->findChild<QDateTimeEdit*>("AckUntilEdit")->isEnabled());
        QTest::keyClicks(d->findChild<QLineEdit*>("AckNoteEdit"), "disk replaced tonight");
        ClickOk(d);
    });
    const CheckStateRow acked = State(kWeb);
    QVERIFY(acked.Acknowledged(now + 1000 * kHour));
    // The acknowledgement is signed with ProblemsStore::CurrentUser, which must not be empty.
    QCOMPARE(QString::fromStdString(acked.AckBy), QString::fromStdString(ProblemsStore::CurrentUser()));
    QVERIFY(!acked.AckBy.empty());
    QCOMPARE(acked.AckNote, std::string("disk replaced tonight"));
    QVERIFY(!acked.AckUntil.has_value());
    QVERIFY(!State(kDb).AckTime.has_value());  // only the selected row
    QCOMPARE(Rows().at(1), "web1 | HTTP 80 | acknowledged | 1 | " + QString::fromStdString(acked.AckBy) +
                               ", until recovery | disk replaced tonight | -");
    QVERIFY(Button("UnacknowledgeButton")->isEnabled());  // the selection stayed on web1

    // The service's next cycles, with a reminder due: none for web1, one for db1.
    QCOMPARE(ReminderHosts(m_cycles->Run(now, {Failed(kWeb), Failed(kDb)})), QStringList({"db1"}));

    // Taking back writes at once, with no question asked.
    Button("UnacknowledgeButton")->click();
    QVERIFY(!State(kWeb).AckTime.has_value());
    // Failures is 2 now: the cycle at now added one to the first.
    QCOMPARE(Rows().at(1), QString("web1 | HTTP 80 | down | 2 |  |  | -"));
    QVERIFY(!Button("UnacknowledgeButton")->isEnabled());
    // With the acknowledgement gone, web1 is reminded again two hours later; db1 is reported
    // healthy in this cycle.
    QCOMPARE(ReminderHosts(m_cycles->Run(now + 2 * kHour, {Failed(kWeb), Healthy(kDb)})), QStringList({"web1"}));
}

void ProblemsWindowTest::acknowledgeUntilATime() {
    const std::int64_t now = Now();
    m_cycles->Run(now - 10, {Failed(kWeb)});
    m_window = std::make_unique<ProblemsWindow>(m_fixture->ErrorsDatabase().toStdString());
    m_window->show();
    Select("web1");
    // Both times start on a whole minute (now/60*60), one hour before and two hours after, so the
    // stored seconds and the "yyyy-MM-dd HH:mm" text match exactly.
    const QDateTime past = QDateTime::fromSecsSinceEpoch((now / 60 - 60) * 60);
    const QDateTime later = QDateTime::fromSecsSinceEpoch((now / 60 + 120) * 60);

    // A time that has passed is refused and the dialog stays open.
    MessageBox::SetNextAnswer(MessageBox::Answer::Ok);
    WithAcknowledgeDialog([&] { Button("AcknowledgeButton")->click(); }, [&](AcknowledgeDialog* d) {
        d->findChild<QRadioButton*>("AckUntilTime")->click();
        QVERIFY(d->findChild<QDateTimeEdit*>("AckUntilEdit")->isEnabled());
        d->findChild<QDateTimeEdit*>("AckUntilEdit")->setDateTime(past);
        ClickOk(d);
        QVERIFY(d->isVisible());
        QCOMPARE(MessageBox::LastText(), QString("The time given has already passed."));
        // Then a time two hours ahead.
        d->findChild<QDateTimeEdit*>("AckUntilEdit")->setDateTime(later);
        ClickOk(d);
        QVERIFY(!d->isVisible());
    });
    const CheckStateRow acked = State(kWeb);
    QCOMPARE(acked.AckUntil, std::optional<std::int64_t>(later.toSecsSinceEpoch()));
    QVERIFY(acked.Acknowledged(now));
    // The until time itself is the first second the acknowledgement no longer holds.
    QVERIFY(!acked.Acknowledged(later.toSecsSinceEpoch()));
    QCOMPARE(Rows().at(0), "web1 | HTTP 80 | acknowledged | 1 | " + QString::fromStdString(acked.AckBy) +
                               ", until " + later.toString("yyyy-MM-dd HH:mm") + " |  | -");
}

void ProblemsWindowTest::followsTheStoreAtTheTimer() {
    m_window = std::make_unique<ProblemsWindow>(m_fixture->ErrorsDatabase().toStdString());
    m_window->show();
    auto* timer = m_window->findChild<QTimer*>("ProblemsTimer");
    QVERIFY(timer != nullptr);
    // The window polls at the same interval as the tray.
    QCOMPARE(timer->interval(), kPollIntervalMs);  // as often as the tray's poll
    QVERIFY(timer->isActive());
    QCOMPARE(Rows(), QStringList());
    QVERIFY(m_window->StatusText().startsWith("Nothing is down."));

    // A 50 ms interval lets the QTRY_ checks see each change to the store quickly; no reload is
    // called by hand.
    timer->setInterval(50);
    const std::int64_t now = Now();
    m_cycles->Run(now, {Failed(kWeb)});
    QTRY_COMPARE(Rows(), QStringList({"web1 | HTTP 80 | down | 1 |  |  | -"}));
    m_cycles->Run(now + 60, {Healthy(kWeb)});
    // After the recovery cycle the same row turns recovered and greyed instead of going away.
    QTRY_COMPARE(Rows(), QStringList({"web1 | HTTP 80 | recovered | 1 |  |  | grey"}));
    QTRY_VERIFY(m_window->StatusText().startsWith("Nothing is down. 1 recovered"));
}

void ProblemsWindowTest::ribbonButtonAndTrayItemOpenOneWindow() {
    // Counts visible ProblemsWindow instances only, so a closed one still waiting to be deleted is
    // not counted.
    const auto problemsWindows = [] {
        QList<ProblemsWindow*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<ProblemsWindow*>(w); p != nullptr && p->isVisible()) found << p;
        return found;
    };
    // One failing check gives the window opened from the main window exactly one row.
    m_cycles->Run(Now(), {Failed(kWeb)});

    TScannerInfo info = m_fixture->Info();
    TOptionInfo options;
    TJobsInfo job;
    TUpdateInfo update;
    auto mainWindow = std::make_unique<TForm9>(info, options, job, update);
    mainWindow->show();
    auto* button = mainWindow->findChild<QToolButton*>("ProblemsButton");
    QVERIFY(button != nullptr);
    QCOMPARE(button->text(), QString("Problems"));
    button->click();
    QCOMPARE(problemsWindows().size(), 1);
    ProblemsWindow* opened = problemsWindows().front();
    QCOMPARE(opened->Model()->rowCount(), 1);  // the installation's errors database
    // A second click opens no second window.
    button->click();
    QCOMPARE(problemsWindows().size(), 1);

    auto tray = std::make_unique<TForm1>(std::make_shared<ServiceControl>());
    // Answers No to the tray's install question, so FormCreate goes on to Run.
    MessageBox::SetNextAnswer(MessageBox::Answer::No);  // "Service is not installed, install?"
    QCOMPARE(tray->FormCreate(), TForm1::StartResult::Run);
    auto* item = tray->findChild<QAction*>("ProblemsItem");
    QVERIFY(item != nullptr);
    QCOMPARE(item->text(), QString("Problems..."));
    item->trigger();
    // The tray item reaches the same window the ribbon button opened.
    QCOMPARE(problemsWindows(), QList<ProblemsWindow*>({opened}));  // the open one, brought to the front

    // Closed, it goes; the next opening makes a new one.
    QPointer<ProblemsWindow> closed = opened;
    opened->close();
    // Closing deletes the window, seen when the QPointer turns null.
    QTRY_VERIFY(closed.isNull());
    item->trigger();
    QCOMPARE(problemsWindows().size(), 1);
    QCOMPARE(problemsWindows().front()->Model()->rowCount(), 1);
    // The tray goes before the main window; the window opened by the tray item is deleted in
    // cleanup.
    tray.reset();
    mainWindow.reset();
}

QTEST_MAIN(ProblemsWindowTest)
#include "tst_problemswindow.moc"
