// An outage from start to end with the real programs: orvanesvc running in the
// foreground on a fresh installation (notify on a change of state, reminders,
// recovery mail), a real SMTP server, and a TCP port on 127.0.0.1 that the test
// opens and closes. The host goes down, the down mail comes, the problems view
// shows it down, the administrator acknowledges it in the window, no reminder
// comes, the port opens again, the recovery mail comes and the view shows the
// outage recovered.
//
// A reminder is due a minute after the last notice at the soonest. Rather than
// waiting minutes, the test stops the service, moves the stored time of the
// last notice back ten minutes (as if that much time had passed) and starts it
// again: a restart keeps the outage, and nothing else writes meanwhile. Done
// once before the acknowledgement, the reminder comes (so the test can see
// one); done after it, none comes over several cycles.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <functional>
#include <memory>

#include "console/problems/AcknowledgeDialog.h"
#include "console/problems/ProblemsModel.h"
#include "console/problems/ProblemsStore.h"
#include "console/problems/ProblemsWindow.h"
#include "store/AlertControl.h"
#include "store/Database.h"
#include "store/Installer.h"
#include "tests/alerting/SmtpTestServer.h"
#include "tests/alertstate/AlertFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/TestInstallation.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kStepLimit = 20s;  // for each thing awaited; the whole test takes about 15 s

// A port on 127.0.0.1 that listens or is closed at the test's word, the same
// port each time it opens.
class ToggleListener {
public:
    ToggleListener() { Open(); }
    ~ToggleListener() { Close(); }
    ToggleListener(const ToggleListener&) = delete;
    ToggleListener& operator=(const ToggleListener&) = delete;

    int Port() const { return m_port; }
    bool Open() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) return false;
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(m_port));
        socklen_t len = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 128) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            Close();
            return false;
        }
        m_port = ntohs(a.sin_port);
        return true;
    }
    // Connections are refused from now on (those waiting are reset).
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Waits for `condition`, letting the window's events run meanwhile.
bool Await(const std::function<bool()>& condition, std::chrono::milliseconds limit = kStepLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QTest::qWait(50);
    }
    return true;
}

}  // namespace

class AcknowledgeEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void downAcknowledgedNoReminderThenRecovered();

private:
    void StartService();
    void StopService();
    CheckStateRow WebState() const;
    std::int64_t WebFailedChecks() const;
    QStringList Rows() const;

    std::unique_ptr<TestInstallation> m_install;
    std::unique_ptr<ChildProcess> m_service;
    int m_starts = 0;
    CheckKey m_web;
    ProblemsWindow* m_window = nullptr;
};

void AcknowledgeEndToEndTest::StartService() {
    ++m_starts;
    m_service = std::make_unique<ChildProcess>(
        std::vector<std::string>{ORVANESVC_BIN, "--foreground"},
        m_install->Root() / ("service-" + std::to_string(m_starts) + ".out"));
}

void AcknowledgeEndToEndTest::StopService() {
    m_service->Signal(SIGTERM);
    const auto status = m_service->WaitFor(kStepLimit);
    QVERIFY2(status.has_value(), "the service did not stop");
    QCOMPARE(*status, 0);
}

CheckStateRow AcknowledgeEndToEndTest::WebState() const {
    for (auto& s : AlertControl(m_install->Info().EDatabasePath).States())
        if (s.Key == m_web) return s;
    CheckStateRow none;
    none.State = "none";
    return none;
}

std::int64_t AcknowledgeEndToEndTest::WebFailedChecks() const {
    for (const auto& o : AlertControl(m_install->Info().EDatabasePath).Outages(true))
        if (o.Key == m_web) return o.FailedChecks;
    return -1;
}

// "host | check | state | acknowledged by | note | greyed" per row of the window.
QStringList AcknowledgeEndToEndTest::Rows() const {
    QStringList rows;
    const QAbstractItemModel* model = m_window->findChild<QTreeView*>("ProblemsList")->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c : {ProblemsModel::Host, ProblemsModel::Check, ProblemsModel::State, ProblemsModel::AcknowledgedBy,
                      ProblemsModel::Note})
            cells << model->index(r, c).data().toString();
        cells << (model->index(r, 0).data(Qt::ForegroundRole).isValid() ? QStringLiteral("grey") : QStringLiteral("-"));
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

void AcknowledgeEndToEndTest::downAcknowledgedNoReminderThenRecovered() {
    std::string failure;
    auto smtp = SmtpTestServer::Start({}, failure);
    QVERIFY2(smtp != nullptr, failure.c_str());
    m_install = std::make_unique<TestInstallation>();
    ToggleListener web;
    QVERIFY(web.Port() > 0);
    // Accepts and closes: a Telnet check of it takes the probe's settle wait
    // (about a second) and passes, so that back-to-back cycles take a second each.
    LoopbackListener pacer(LoopbackListener::Kind::AcceptAndClose);
    m_web = {"web1", "TCP", std::to_string(web.Port())};

    m_install->Sql(kOptionsDatabaseFile,
                   "UPDATE Options SET ScanTimeOut=0, AlertMode=1, RemindMinutes=1, RecoveryNotice=1, "
                   "SMTPServer='" + smtp->Address() +
                       "', SMTPFrom='orvane@example.test', SMTPTo='admin@example.test';");
    m_install->Sql(kJobsDatabaseFile,
                   "INSERT INTO Jobs VALUES ('Folders\\','1','web1','127.0.0.1','0','1','','0','','0','','TCP','" +
                       std::to_string(web.Port()) + "','','');");
    m_install->Sql(kJobsDatabaseFile,
                   "INSERT INTO Jobs VALUES ('Folders\\Lab\\','1','pacer','127.0.0.1','0','0','','0','','0','',"
                   "'Telnet','" + std::to_string(pacer.Port()) + "','','');");
    const auto subjects = [&] { return Subjects(*smtp); };
    using Mails = std::vector<std::string>;

    // Up first.
    StartService();
    QVERIFY2(Await([&] { return WebState().State == "up"; }), m_service->Output().c_str());

    // Down: one mail, and the problems view shows it.
    web.Close();
    QVERIFY2(Await([&] { return subjects().size() >= 1; }), m_service->Output().c_str());
    QCOMPARE(subjects(), Mails({"Orvane Alert"}));
    QCOMPARE(WebState().State, std::string("down"));
    const auto listed = ProblemsStore(m_install->Info().EDatabasePath).List(QDateTime::currentSecsSinceEpoch());
    QVERIFY(listed.has_value());
    QCOMPARE(listed->Open.size(), std::size_t{1});
    QCOMPARE(listed->Open[0].Key, m_web);
    QCOMPARE(listed->Open[0].State, std::string("down"));

    m_window = ProblemsWindow::Open(m_install->Info().EDatabasePath);
    QVERIFY(m_window != nullptr);
    m_window->RefreshTimer()->setInterval(200);
    const QString check = "TCP " + QString::number(web.Port());
    QTRY_COMPARE_WITH_TIMEOUT(Rows(), QStringList({"web1 | " + check + " | down |  |  | -"}), 5000);

    // Not acknowledged, a reminder that is due is mailed.
    StopService();
    m_install->Sql(kErrorsDatabaseFile, "UPDATE CheckState SET LastNotice=LastNotice-600 WHERE Host='web1';");
    StartService();
    QVERIFY2(Await([&] { return subjects().size() >= 2; }), m_service->Output().c_str());
    QCOMPARE(subjects(), Mails({"Orvane Alert", "Orvane Reminder"}));

    // The administrator acknowledges it in the window.
    auto* list = m_window->findChild<QTreeView*>("ProblemsList");
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    bool dialogShown = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<AcknowledgeDialog*>(QApplication::activeModalWidget());
        dialogShown = dialog != nullptr;
        if (dialog == nullptr) return;
        QTest::keyClicks(dialog->findChild<QLineEdit*>("AckNoteEdit"), "switch port replaced");
        dialog->findChild<QDialogButtonBox*>("AckButtons")->button(QDialogButtonBox::Ok)->click();
        if (dialog->isVisible()) dialog->reject();
    });
    m_window->findChild<QPushButton*>("AcknowledgeButton")->click();
    QVERIFY(dialogShown);
    QVERIFY(WebState().Acknowledged(QDateTime::currentSecsSinceEpoch()));
    const QString by = QString::fromStdString(ProblemsStore::CurrentUser());
    QCOMPARE(Rows(), QStringList({"web1 | " + check + " | acknowledged | " + by + ", until recovery | " +
                                  "switch port replaced | -"}));

    // Ten minutes on again: over the next cycles, each with a reminder due, none is mailed.
    StopService();
    m_install->Sql(kErrorsDatabaseFile, "UPDATE CheckState SET LastNotice=LastNotice-600 WHERE Host='web1';");
    const std::int64_t failedBefore = WebFailedChecks();
    StartService();
    QVERIFY2(Await([&] { return WebFailedChecks() >= failedBefore + 3; }), m_service->Output().c_str());
    QCOMPARE(subjects(), Mails({"Orvane Alert", "Orvane Reminder"}));
    QVERIFY(WebState().Acknowledged(QDateTime::currentSecsSinceEpoch()));  // the cycles kept it

    // Back: the recovery is mailed, and the view shows the outage recovered.
    QVERIFY(web.Open());
    QVERIFY2(Await([&] { return subjects().size() >= 3; }), m_service->Output().c_str());
    QCOMPARE(subjects(), Mails({"Orvane Alert", "Orvane Reminder", "Orvane Recovery"}));
    QCOMPARE(WebState().State, std::string("up"));
    QVERIFY(!WebState().AckTime.has_value());
    QTRY_COMPARE_WITH_TIMEOUT(Rows(), QStringList({"web1 | " + check + " | recovered |  |  | grey"}), 5000);
    QVERIFY(m_window->StatusText().startsWith("Nothing is down. 1 recovered in the last 24 hours."));

    StopService();
    QCOMPARE(subjects().size(), std::size_t{3});  // nothing more came
    // Both jobs ran at every cycle.
    QVERIFY2(m_service->Output().find("2 jobs run") != std::string::npos, m_service->Output().c_str());
    delete m_window;
}

QTEST_MAIN(AcknowledgeEndToEndTest)
#include "tst_acknowledge_e2e.moc"
