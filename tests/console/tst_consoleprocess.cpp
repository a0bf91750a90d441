// The real programs: a second orvane, a crashed one, a missing installation key,
// and service control against the real orvanesvc through the built-in service
// manager.
#include <signal.h>

#include <QProcess>
#include <QSystemTrayIcon>
#include <QtTest>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "console/common/MessageBox.h"
#include "console/common/AboutBox.h"
#include "console/common/WindowFinder.h"
#include "console/mainwindow/MainWindow.h"
#include "console/tray/InstanceChannel.h"
#include "console/tray/ServiceControl.h"
#include "console/tray/SingleInstance.h"
#include "console/tray/TrayForm.h"
#include "tests/console/ConsoleFixture.h"

namespace {

using platform::ServiceState;

// The real manager, with a gate in front of Start and Stop: a request blocks
// until the test opens the gate, so a test can look at the console while the
// request is still under way.
class GatedManager : public platform::ServiceManager {
public:
    // Gate is shared by the test and every GatedManager made from it. Open lets requests through,
    // and Waiting counts how many requests reached the gate since the test last reset it. Both
    // fields are guarded by Mutex.
    struct Gate {
        std::mutex Mutex;
        std::condition_variable Opened;
        bool Open = false;
        int Waiting = 0;
        // Open is set under the lock before notifying, so a waiter cannot miss it between checking
        // Open and going to sleep.
        void Release() {
            std::lock_guard lock(Mutex);
            Open = true;
            Opened.notify_all();
        }
    };
    // Wraps the platform's real manager. Every call except Start and Stop passes straight through.
    explicit GatedManager(std::shared_ptr<Gate> gate) : m_real(platform::OpenServiceManager()), m_gate(std::move(gate)) {}
    std::string Kind() const override { return m_real->Kind(); }
    bool IsInstalled(const std::string& n) override { return m_real->IsInstalled(n); }
    void Install(const platform::ServiceConfig& c) override { m_real->Install(c); }
    void Uninstall(const std::string& n) override { m_real->Uninstall(n); }
    platform::ServiceStatus Query(const std::string& n) override { return m_real->Query(n); }
    // Waits at the gate first, so the request's thread is held before the real start while the
    // test inspects the console.
    void Start(const std::string& n) override {
        Pass();
        m_real->Start(n);
    }
    void Stop(const std::string& n) override {
        Pass();
        m_real->Stop(n);
    }

private:
    // Counts the arrival under the lock, then waits until Open. The predicate covers an already
    // open gate and spurious wake-ups. After 20 s the request goes on anyway, so a gate that is
    // never released does not hold the request forever.
    void Pass() {
        std::unique_lock lock(m_gate->Mutex);
        ++m_gate->Waiting;
        m_gate->Opened.wait_for(lock, std::chrono::seconds(20), [this] { return m_gate->Open; });
    }
    std::unique_ptr<platform::ServiceManager> m_real;
    std::shared_ptr<Gate> m_gate;
};

// Converts a state to the unsigned value that QueryServiceState returns.
std::uint32_t State(ServiceState s) { return static_cast<std::uint32_t>(s); }

}  // namespace

class ConsoleProcessTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void secondConsoleSaysProgramIsRunningAndLeavesTheFirst();
    void secondStartBringsTheRunningMainWindowToTheFront();
    void missingInstallKeyEndsTheProgram();
    void serviceControlMovesTheRealService();
    void trayStartAndStopFollowTheRealService();
    void n17ClickTogglesBeforeTheRequestEnds();

private:
    QProcessEnvironment ConsoleEnvironment(const QString& answer) const;
    bool InstallService();
    std::unique_ptr<ConsoleFixture> m_fixture;
};

void ConsoleProcessTest::init() {
    m_fixture = std::make_unique<ConsoleFixture>();
    QVERIFY(m_fixture->Ok());
}

void ConsoleProcessTest::cleanup() {
    // Leave no service running behind a failed test.
    if (m_fixture) {
        try {
            auto manager = platform::OpenServiceManager();
            if (manager->IsInstalled(kServiceName)) {
                ServiceControl control;
                if (control.QueryServiceState(kServiceName) != State(ServiceState::Stopped))
                    control.StopServiceAndWait(kServiceName);
                const auto status = manager->Query(kServiceName);
                if (status.Pid > 0) ::kill(status.Pid, SIGKILL);
            }
        } catch (const std::exception& e) {
            qWarning("cleanup: %s", e.what());
        }
    }
    m_fixture.reset();
}

// Environment for a spawned console. The offscreen platform means it needs no display. The second
// variable carries the answer its message boxes take, which the tests read back from its standard
// error.
QProcessEnvironment ConsoleProcessTest::ConsoleEnvironment(const QString& answer) const {
    QProcessEnvironment env = m_fixture->Environment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ORVANE_MESSAGEBOX_ANSWER", answer);
    return env;
}

// Same install step as in the tray test: exit code 0 within 20 s, then the manager must see the
// service.
bool ConsoleProcessTest::InstallService() {
    QProcess install;
    install.setProcessEnvironment(m_fixture->Environment());
    install.start(ORVANESVC_BIN, {"-install"});
    if (!install.waitForFinished(20000) || install.exitCode() != 0) {
        qWarning("orvanesvc -install: %s", install.readAll().constData());
        return false;
    }
    return platform::OpenServiceManager()->IsInstalled(kServiceName);
}

void ConsoleProcessTest::secondConsoleSaysProgramIsRunningAndLeavesTheFirst() {
    QProcess first;
    // With "No" as its answer, the first console stays running after declining the install, as
    // checked further down.
    first.setProcessEnvironment(ConsoleEnvironment("No"));
    first.start(ORVANE_BIN, {});
    QVERIFY(first.waitForStarted(10000));
    // The first console holds the lock before it asks about the service.
    QByteArray firstErr;
    // readAllStandardError drains the buffer, so each poll appends to firstErr instead of
    // replacing it.
    QTRY_VERIFY_WITH_TIMEOUT((firstErr += first.readAllStandardError()).contains("Service is not installed, install?"),
                             15000);
    // Inserted once the first console holds the lock. The count below shows the second start left
    // this row unchanged.
    m_fixture->InsertFailure("web1", "HTTP", "12.12.2026 13:00:00", "HTTP Server Error");

    QProcess second;
    second.setProcessEnvironment(ConsoleEnvironment("Ok"));
    second.start(ORVANE_BIN, {});
    // The second console ends by itself with exit code 1, before reaching the install question.
    QVERIFY(second.waitForFinished(15000));
    const QByteArray secondErr = second.readAllStandardError();
    QVERIFY2(secondErr.contains("message box: Orvane: Program is running."), secondErr.constData());
    QVERIFY2(!secondErr.contains("install?"), secondErr.constData());  // it ended before anything else
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(m_fixture->CountChecked("0"), 1);  // the second one marked nothing

    QCOMPARE(first.state(), QProcess::Running);
    // A probe in this test process finds the lock held by the first console.
    SingleInstance probe;
    QCOMPARE(probe.TryAcquire(), SingleInstance::Result::HeldElsewhere);

    // A crashed console leaves no lock behind.
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    QVERIFY(first.waitForFinished(10000));
    // After SIGKILL the probe gets the lock, so the lock does not outlive its process. Its file
    // lies under XDG_RUNTIME_DIR.
    QCOMPARE(probe.TryAcquire(), SingleInstance::Result::Acquired);
    QVERIFY2(QString::fromStdString(probe.LockFile()).startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")),
             probe.LockFile().c_str());
}

// The running console is this test process with the tray form, the lock and its
// channel, as the program sets them up; the later start is the real program.
void ConsoleProcessTest::secondStartBringsTheRunningMainWindowToTheFront() {
    // The queued "No" answers the install question that FormCreate asks while the service is not
    // installed.
    TForm1 form(std::make_shared<ServiceControl>());
    MessageBox::SetNextAnswer(MessageBox::Answer::No);  // "Service is not installed, install?"
    QCOMPARE(form.FormCreate(), TForm1::StartResult::Run);
    SingleInstance lock;
    QCOMPARE(lock.TryAcquire(), SingleInstance::Result::Acquired);
    InstanceChannel channel;
    // A raise request from a later start is handled like a click on the tray icon.
    QObject::connect(&channel, &InstanceChannel::RaiseRequested, &form, &TForm1::TrayIcon1Click);
    // Listens under the name derived from the lock. On failure the channel's error text is shown.
    QVERIFY2(channel.Listen(InstanceChannel::NameFor(lock)), qPrintable(channel.Error()));

    // Returns the visible TForm9 top-level window, or nullptr; a hidden one counts as none.
    auto mainWindow = []() -> TForm9* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* main = qobject_cast<TForm9*>(w); main && main->isVisible()) return main;
        return nullptr;
    };
    // Spawns the real program. QTRY keeps this process's event loop running while it waits, so the
    // channel can answer. The second start must report that the program is running and exit with
    // 1.
    auto startSecond = [this] {
        QProcess second;
        second.setProcessEnvironment(ConsoleEnvironment("Ok"));
        second.start(ORVANE_BIN, {});
        QVERIFY(second.waitForStarted(10000));
        // Waiting with the event loop running: this console must answer meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 15000);
        const QByteArray err = second.readAllStandardError();
        QVERIFY2(err.contains("message box: Orvane: Program is running."), err.constData());
        QCOMPARE(second.exitCode(), 1);
    };

    // No main window open: the second start opens it, in front.
    QVERIFY(mainWindow() == nullptr);
    startSecond();
    // The window opens asynchronously after the channel request, so this is polled.
    QTRY_VERIFY(mainWindow() != nullptr);
    TForm9* window = mainWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(window));

    // Minimised behind another window: the same window comes back to the front.
    window->showMinimized();
    // An About window is opened over the minimised main window and must become active first.
    TForm8::Open("Orvane", "1.00", "https://www.orvane.example");
    QTRY_VERIFY(qobject_cast<TForm8*>(QApplication::activeWindow()) != nullptr);
    startSecond();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(window));
    QVERIFY(!window->isMinimized());
    // The existing window is restored, not replaced by a second one.
    QCOMPARE(mainWindow(), window);

    // The About box deletes itself when closed.
    QPointer<TForm8> about = qobject_cast<TForm8*>(FindTopLevelWindow(QString::fromLatin1(kAboutCaption)));
    QVERIFY(about != nullptr);
    about->close();
    // The QPointer becomes null only once the box is deleted, which happens later in the event
    // loop, so this is polled.
    QTRY_VERIFY(about.isNull());
}

// Without the installation key the console ends by itself, normally and with exit code 1. Its
// message names the missing key and the values file under the fixture's empty registry folder.
void ConsoleProcessTest::missingInstallKeyEndsTheProgram() {
    m_fixture->RemoveInstallKey();
    QProcess console;
    console.setProcessEnvironment(ConsoleEnvironment("No"));
    console.start(ORVANE_BIN, {});
    QVERIFY(console.waitForFinished(15000));
    const QByteArray err = console.readAllStandardError();
    QVERIFY2(err.contains("The installation key is missing: HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrane\\Orvane\\"),
             err.constData());
    QVERIFY2(err.contains("empty-registry/HKEY_LOCAL_MACHINE/SOFTWARE/Kestrane/Orvane/values"), err.constData());
    QCOMPARE(console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(console.exitCode(), 1);
}

void ConsoleProcessTest::serviceControlMovesTheRealService() {
    ServiceControl control;
    // Before installation the query returns 0 and a start is refused.
    QCOMPARE(control.QueryServiceState(kServiceName), 0u);  // not installed: the query fails
    QVERIFY(!control.StartServiceAndWait(kServiceName));
    QVERIFY(InstallService());
    QCOMPARE(control.QueryServiceState(kServiceName), State(ServiceState::Stopped));
    QVERIFY(!control.IsServiceRunning(kServiceName));

    QVERIFY(control.StartServiceAndWait(kServiceName));
    QCOMPARE(control.QueryServiceState(kServiceName), State(ServiceState::Running));
    // The pid comes from the manager directly. Signal 0 sends nothing, so kill only confirms that
    // the process exists.
    const pid_t pid = platform::OpenServiceManager()->Query(kServiceName).Pid;
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid, 0), 0);  // a real process

    QVERIFY(control.StopServiceAndWait(kServiceName));
    QCOMPARE(control.QueryServiceState(kServiceName), State(ServiceState::Stopped));
    QVERIFY(!control.StopServiceAndWait(kServiceName));  // already stopped: refused
}

void ConsoleProcessTest::trayStartAndStopFollowTheRealService() {
    QVERIFY(InstallService());
    auto control = std::make_shared<ServiceControl>();
    TForm1 form(control);
    // Start-up finds the service stopped and requests a start.
    QCOMPARE(form.FormCreate(), TForm1::StartResult::Run);
    form.FormShow();
    QVERIFY(form.MonitorOn());
    form.WaitForServiceRequests();
    QCOMPARE(control->QueryServiceState(kServiceName), State(ServiceState::Running));
    // The icon was set while the start was pending; it follows once the start has ended.
    QTRY_COMPARE_WITH_TIMEOUT(form.TrayImageIndex(), kImageRunning, 5000);
    QAction* n17 = form.findChild<QAction*>("N17");
    // Opening the popup refreshes the N17 caption, so the caption is checked after each call.
    form.PopupActionBar3Popup();
    QCOMPARE(n17->text(), QString("Stop Monitor..."));

    // The click flips MonitorOn and the icon at once, before the stop ends. The wait then lets the
    // real state be checked.
    n17->trigger();
    QVERIFY(!form.MonitorOn());
    QCOMPARE(form.TrayImageIndex(), kImageStopped);
    form.WaitForServiceRequests();
    QCOMPARE(control->QueryServiceState(kServiceName), State(ServiceState::Stopped));
    form.PopupActionBar3Popup();
    QCOMPARE(n17->text(), QString("Start Monitor..."));

    n17->trigger();
    QVERIFY(form.MonitorOn());
    QCOMPARE(form.TrayImageIndex(), kImageRunning);
    form.WaitForServiceRequests();
    QCOMPARE(control->QueryServiceState(kServiceName), State(ServiceState::Running));
    form.PopupActionBar3Popup();
    QCOMPARE(n17->text(), QString("Stop Monitor..."));
}

void ConsoleProcessTest::n17ClickTogglesBeforeTheRequestEnds() {
    QVERIFY(InstallService());
    auto gate = std::make_shared<GatedManager::Gate>();
    // The gate is open at first, so the start requested at start-up passes straight through.
    gate->Open = true;
    // ServiceControl makes its managers through this factory, so every manager it makes shares the
    // gate.
    auto control = std::make_shared<ServiceControl>([gate] { return std::make_unique<GatedManager>(gate); });
    TForm1 form(control);
    QCOMPARE(form.FormCreate(), TForm1::StartResult::Run);
    form.WaitForServiceRequests();  // the start requested at start-up
    form.FormShow();
    QCOMPARE(control->QueryServiceState(kServiceName), State(ServiceState::Running));
    QCOMPARE(form.TrayImageIndex(), kImageRunning);
    QVERIFY(form.MonitorOn());

    const struct {
        bool MonitorOnAfter;
        int ImageAfter;
        ServiceState Before;
        ServiceState After;
    } clicks[] = {
        {false, kImageStopped, ServiceState::Running, ServiceState::Stopped},
        {true, kImageRunning, ServiceState::Stopped, ServiceState::Running},
    };
    // Each click first closes the gate and resets Waiting under the lock. The click then flips the
    // flag and icon while its request is held.
    for (const auto& click : clicks) {
        {
            std::lock_guard lock(gate->Mutex);
            gate->Open = false;
            gate->Waiting = 0;
        }
        form.N17Click();
        // Flag and icon have changed while the request still waits at the gate.
        QCOMPARE(form.MonitorOn(), click.MonitorOnAfter);
        QCOMPARE(form.TrayImageIndex(), click.ImageAfter);
        // The icon shown must be the very image at that index of ImageList1, compared by cache
        // key.
        QCOMPARE(form.TrayIcon1()->icon().cacheKey(), form.ImageList1()[click.ImageAfter].cacheKey());
        // Exactly one request reaches the gate, one request is pending, and the service is still
        // in its earlier state.
        QTRY_COMPARE_WITH_TIMEOUT(([&] { std::lock_guard l(gate->Mutex); return gate->Waiting; })(), 1, 5000);
        QCOMPARE(form.PendingServiceRequests(), 1);
        QCOMPARE(control->QueryServiceState(kServiceName), State(click.Before));

        // After the release and the wait, no request is pending and the service has reached the
        // new state.
        gate->Release();
        form.WaitForServiceRequests();
        QCOMPARE(form.PendingServiceRequests(), 0);
        QCOMPARE(control->QueryServiceState(kServiceName), State(click.After));
    }
}

QTEST_MAIN(ConsoleProcessTest)
#include "tst_consoleprocess.moc"
