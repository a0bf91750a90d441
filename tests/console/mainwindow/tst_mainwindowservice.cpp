// The console and the service together: hosts added and deleted in the main
// window are probed, or no longer probed, by the real orvanesvc; the change flag
// that the window clears makes a running service reload at its next cycle.
// Each host's TCP check points at a listening socket of its own on loopback,
// whose accepted connections tell whether the service probed it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "console/common/MessageBox.h"
#include "console/hosteditor/HostEditorDialog.h"
#include "console/mainwindow/MainWindow.h"
#include "platform/UniqueFd.h"
#include "store/Database.h"
#include "tests/console/ConsoleFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackListener.h"

using namespace std::chrono_literals;

namespace {

// A TCP port on 127.0.0.1 that accepts every connection at once and closes it.
// It accepts on a thread of its own: a service that cycles back to back
// connects hundreds of times a second, and a full accept queue would leave its
// connects hanging until their time-out, so that its cycles slow down to that.
class Listener : public LoopbackListener {
public:
    Listener() : LoopbackListener(Kind::AcceptAndClose, {.backlog = 64}) {}
};

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

class MainWindowServiceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void addedHostIsProbedAndDeletedHostIsNot();
    void runningServiceReloadsAfterTheConsolesChange();

private:
    void AddHost(const QString& name, int port);
    void DeleteHost(const QString& name);

    std::unique_ptr<ConsoleFixture> m_fixture;
    TScannerInfo m_info;
    TOptionInfo m_options;
    TJobsInfo m_job;
    TUpdateInfo m_update;
    std::unique_ptr<TForm9> m_window;
};

void MainWindowServiceTest::init() {
    m_fixture = std::make_unique<ConsoleFixture>();
    QVERIFY(m_fixture->Ok());
    m_info = m_fixture->Info();
    m_window = std::make_unique<TForm9>(m_info, m_options, m_job, m_update);
    m_window->show();
}

void MainWindowServiceTest::cleanup() {
    MessageBox::ClearAnswers();
    m_window.reset();
    m_fixture.reset();
}

// "Add host" in the root folder with one TCP check on 127.0.0.1:port.
void MainWindowServiceTest::AddHost(const QString& name, int port) {
    QTimer::singleShot(0, this, [name, port] {
        TForm4* editor = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* e = qobject_cast<TForm4*>(w); e && e->isVisible()) editor = e;
        QVERIFY(editor != nullptr);
        editor->findChild<QCheckBox*>("cxCheckBox1")->setChecked(true);
        editor->findChild<QLineEdit*>("Host")->setText(name);
        editor->findChild<QLineEdit*>("Ip")->setText("127.0.0.1");
        editor->findChild<QCheckBox*>("cxCheckBoxTCP")->setChecked(true);
        editor->findChild<QSpinBox*>("cxSpinEditTCP")->setValue(port);
        editor->accept();
    });
    m_window->dxBarButton12Click();
}

void MainWindowServiceTest::DeleteHost(const QString& name) {
    QTreeWidget* list = m_window->cxTreeList1();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0).startsWith(name + " ")) list->setCurrentItem(list->topLevelItem(i));
    MessageBox::SetNextAnswer(MessageBox::Answer::Yes);
    m_window->dxBarButton13Click();
}

void MainWindowServiceTest::addedHostIsProbedAndDeletedHostIsNot() {
    Listener kept, deleted;
    QVERIFY(kept.Port() > 0 && deleted.Port() > 0);
    AddHost("kept", kept.Port());
    AddHost("deleted", deleted.Port());
    QCOMPARE(m_window->cxTreeList1()->topLevelItemCount(), 2);
    DeleteHost("deleted");
    QCOMPARE(m_window->cxTreeList1()->topLevelItemCount(), 1);

    const RunResult run = RunProgram({ORVANESVC_BIN, "--once"});
    QVERIFY2(run.ExitCode == 0, run.Output.c_str());
    QVERIFY2(Contains(run.Output, "cycle: 1 jobs run (jobs reloaded), 0 failures recorded"), run.Output.c_str());
    // The service has ended: its connections are queued and the listeners take them at once.
    QVERIFY(WaitUntil([&] { return kept.Accepted() > 0; }, 5s));
    std::this_thread::sleep_for(200ms);
    QCOMPARE(kept.Accepted(), 1);
    QCOMPARE(deleted.Accepted(), 0);
}

void MainWindowServiceTest::runningServiceReloadsAfterTheConsolesChange() {
    Database::Open(m_info.ODatabasePath).Execute("UPDATE 'Options' SET ScanTimeOut=0;");  // cycles back to back
    ChildProcess service({ORVANESVC_BIN, "--foreground"}, (m_fixture->Root() + "/service.out").toStdString());
    QVERIFY2(WaitUntil([&] { return Contains(service.Output(), "cycle: 0 jobs run"); }, 10s), service.Output().c_str());

    Listener host;
    AddHost("web1", host.Port());  // writes the row, then clears the change flag
    QVERIFY2(WaitUntil([&] { return Contains(service.Output(), "cycle: 1 jobs run (jobs reloaded)"); }, 10s),
             service.Output().c_str());
    QVERIFY(WaitUntil([&] { return host.Accepted() > 0; }, 5s));

    // The first cycle reloaded too (a new installation's flag is 0): look only
    // at what comes after the deletion.
    const std::size_t seen = service.Output().size();
    DeleteHost("web1");
    QVERIFY2(WaitUntil([&] { return Contains(service.Output().substr(seen), "cycle: 0 jobs run (jobs reloaded)"); },
                       10s),
             service.Output().c_str());
    service.Signal(SIGTERM);
    QCOMPARE(service.WaitFor(10s), std::optional<int>(0));
}

QTEST_MAIN(MainWindowServiceTest)
#include "tst_mainwindowservice.moc"
