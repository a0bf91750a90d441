#include "console/tray/TrayForm.h"

#include <syslog.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QDateTime>
#include <algorithm>
#include <chrono>

#include "console/common/AboutBox.h"
#include "console/common/ConsolePictures.h"
#include "console/common/MessageBox.h"
#include "console/common/ShellOpen.h"
#include "console/common/WindowFinder.h"
#include "console/mainwindow/MainWindow.h"
#include "console/problems/ProblemsWindow.h"
#include "console/settings/SettingsOpener.h"
#include "console/tray/AlertWindow.h"
#include "console/tray/FailureStore.h"
#include "console/tray/ServiceControl.h"
#include "console/tray/ServiceRequestThread.h"
#include "console/tray/ServiceStateWatcher.h"
#include "console/tray/TrayIcons.h"
#include "console/tray/TrayStore.h"
#include "store/AlertControl.h"
#include "store/Database.h"

namespace {
const QString kBoxCaption = QStringLiteral("Orvane");
const QString kTrayHint = QStringLiteral("Orvane");

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::int64_t SystemNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

constexpr auto kRunning = static_cast<std::uint32_t>(platform::ServiceState::Running);
}  // namespace

TForm1::TForm1(std::shared_ptr<const ServiceControl> control, QWidget* parent)
    : QWidget(parent), m_control(std::move(control)), m_clock(SystemNow) {
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Main"));
    setFixedSize(458, 495);

    m_imageList1 = {DrawServiceRunningIcon(), DrawServiceStoppedIcon()};

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(kPollIntervalMs);
    // The timer's polls run their store work in a thread of their own (PollInBackground).
    connect(m_timer1, &QTimer::timeout, this, &TForm1::PollInBackground);

    BuildTrayMenu();
    m_trayIcon1 = new QSystemTrayIcon(this);
    m_trayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    m_trayIcon1->setToolTip(kTrayHint);
    m_trayIcon1->setContextMenu(m_popupActionBar3);
    m_trayIcon1->setIcon(m_imageList1[m_trayImage]);
    connect(m_trayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) TrayIcon1Click();
    });

    BuildKMAlert2();
    // The answer comes on the watcher's thread; the form takes it in its own.
    m_stateWatcher = std::make_unique<ServiceStateWatcher>(m_control, kServiceName, [this](std::uint32_t state) {
        QMetaObject::invokeMethod(this, [this, state] { ServiceStateKnown(state); }, Qt::QueuedConnection);
    });
    m_timer1->start();
}

TForm1::~TForm1() {
    m_stateWatcher.reset();  // joined before anything it reports to goes
    if (m_pollThread.joinable()) m_pollThread.join();
    delete m_mainWindow;  // still open when the console ends
    for (auto& thread : m_serviceThreads) thread->Join(true);
}

void TForm1::BuildTrayMenu() {
    m_popupActionBar3 = new QMenu(this);
    m_popupActionBar3->setObjectName(QStringLiteral("PopupActionBar3"));
    auto add = [this](const char* name, const QString& caption) {
        QAction* action = m_popupActionBar3->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    auto separator = [this](const char* name) {
        m_popupActionBar3->addSeparator()->setObjectName(QString::fromLatin1(name));
    };
    QAction* n19 = add("N19", QStringLiteral("Settings..."));
    QAction* tallgrove1 = add("Tallgrove1", QStringLiteral("Orvane"));
    QAction* problems = add("ProblemsItem", QStringLiteral("Problems..."));
    connect(problems, &QAction::triggered, this, [this] { ProblemsWindow::Open(m_scannerInfo.EDatabasePath); });
    separator("N18");
    m_n17 = add("N17", QString::fromLatin1(kStartMonitorCaption));
    BuildMuteMenu();
    QAction* n11 = add("N11", QStringLiteral("About the program..."));
    separator("N4");
    QAction* n6 = add("N6", QStringLiteral("Exit"));
    connect(n19, &QAction::triggered, this, &TForm1::N19Click);
    connect(tallgrove1, &QAction::triggered, this, &TForm1::TrayIcon1Click);
    connect(m_n17, &QAction::triggered, this, &TForm1::N17Click);
    connect(n11, &QAction::triggered, this, &TForm1::N11Click);
    connect(n6, &QAction::triggered, this, &TForm1::N6Click);
    connect(m_popupActionBar3, &QMenu::aboutToShow, this, &TForm1::PopupActionBar3Popup);
}

TForm1::StartResult TForm1::FormCreate() {
    if (!CheckServiceInstalled()) m_terminateRequested = true;  // the remaining steps still run
    try {
        if (!LoadSettings()) return StartResult::Exit;
        MarkAllErrorsChecked();
        m_alertFeed.emplace(m_scannerInfo.EDatabasePath);
        m_alertFeed->StartAt(Now());  // recoveries before this start are not news either
    } catch (const StoreError& error) {
        // Start-up ends at the failing step; the console stays in the tray.
        ShowStoreError(error);
        return StartResult::Run;
    }
    if (!m_control->IsServiceRunning(kServiceName)) RequestService("Start");
    SetN17Caption(m_control->IsServiceRunning(kServiceName));
    m_monitorOn = true;
    return StartResult::Run;
}

bool TForm1::CheckServiceInstalled() {
    std::unique_ptr<platform::ServiceManager> manager;
    try {
        manager = m_control->OpenManager();
    } catch (const std::exception&) {
        MessageBox::Show(this, kBoxCaption, QStringLiteral("Error open service manager"), MessageBox::Icon::Error,
                         MessageBox::Buttons::Ok);
        return false;
    }
    bool installed = false;
    try {
        installed = manager->IsInstalled(kServiceName);
    } catch (const std::exception&) {
        installed = false;
    }
    if (!installed &&
        MessageBox::Show(this, kBoxCaption, QStringLiteral("Service is not installed, install?"),
                         MessageBox::Icon::Information, MessageBox::Buttons::YesNo) == MessageBox::Answer::Yes) {
        // orvanesvc lies beside the console in a build folder, in ../sbin when installed.
        QString folder = QCoreApplication::applicationDirPath();
        if (!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("orvanesvc"))) &&
            QFileInfo::exists(QDir(folder).filePath(QStringLiteral("../sbin/orvanesvc"))))
            folder = QDir::cleanPath(QDir(folder).filePath(QStringLiteral("../sbin")));
        StartDetached(QDir(folder).filePath(QStringLiteral("orvanesvc")), {QStringLiteral("-install")}, folder);
    }
    return true;
}

bool TForm1::LoadSettings() {
    if (!ReadInstallInfo(m_scannerInfo)) {
        MessageBox::Show(this, kBoxCaption,
                         QStringLiteral("The installation key is missing: %1.\nInstall Orvane (orvane-setup) and "
                                        "start the console again.")
                             .arg(Q(DescribeInstallKey())),
                         MessageBox::Icon::Error, MessageBox::Buttons::Ok);
        return false;
    }
    ReadOptions(m_scannerInfo.ODatabasePath, m_optionInfo);
    return true;
}

void TForm1::MarkAllErrorsChecked() { FailureStore(m_scannerInfo.EDatabasePath).MarkAllErrorsChecked(); }

void TForm1::FormShow() {
    m_serviceState = m_control->QueryServiceState(kServiceName);
    SetTrayImage(m_serviceState == kRunning ? kImageRunning : kImageStopped);
    if (PendingServiceRequests() == 0) SetN17Caption(m_serviceState == kRunning);
    try {
        ReadTrayFacts();
    } catch (const std::exception& error) {
        ReportPollFailure(error.what());  // the tooltip says so; the polls try again
    }
    UpdateTray();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_trayIcon1->show();
    } else {
        // Without a tray the main window keeps the console reachable.
        TrayIcon1Click();
    }
}

void TForm1::SetTrayImage(int index) {
    m_trayImage = index;
    m_trayIcon1->setIcon(m_imageList1[index]);
}

void TForm1::PopupActionBar3Popup() {
    // The caption and what a click does are set together, from the state now.
    const bool running = m_control->IsServiceRunning(kServiceName);
    SetN17Caption(running);
    m_monitorOn = running;
    UpdateMuteMenu();
}

void TForm1::SetN17Caption(bool running) {
    m_n17Stops = running;
    m_n17->setText(QString::fromLatin1(running ? kStopMonitorCaption : kStartMonitorCaption));
}

QString TForm1::MainWindowCaption() const { return Q(m_scannerInfo.DisplayName) + ' ' + Q(m_scannerInfo.Version); }

void TForm1::TrayIcon1Click() {
    if (QWidget* open = FindTopLevelWindow(MainWindowCaption())) {
        BringToFront(open);
        return;
    }
    // Not modal, like the About box: the tray and the alert window stay usable, and
    // the caption keeps the window single. The tray form closes it when it goes.
    auto* window = new TForm9(m_scannerInfo, m_optionInfo, m_jobsInfo, m_updateInfo);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(MainWindowCaption());
    m_mainWindow = window;
    window->show();
    BringToFront(window);
}

void TForm1::N17Click() {
    // The command is the one the caption offers (the caption follows the service's
    // real state at every poll and when the menu opens); icon, flag and caption
    // change at once, before the request has ended.
    if (m_n17Stops) {
        RequestService("Stop");
        SetTrayImage(kImageStopped);
        m_monitorOn = false;
    } else {
        RequestService("Start");
        SetTrayImage(kImageRunning);
        m_monitorOn = true;
    }
    SetN17Caption(m_monitorOn);
}

void TForm1::N11Click() {
    TForm8::Open(Q(m_scannerInfo.DisplayName), Q(m_scannerInfo.Version), Q(m_scannerInfo.WebSite));
}

TForm3* TForm1::SettingsDialog() const { return m_settingsDialog.data(); }

void TForm1::N19Click() {
    if (m_settingsDialog) {
        BringToFront(m_settingsDialog);
        return;
    }
    // No owner: the tray form is never shown, and the dialog has a task-bar entry of its own.
    OpenSettingsDialog(nullptr, m_optionInfo, m_scannerInfo.ODatabasePath, std::nullopt, &m_settingsDialog);
}

void TForm1::N6Click() {
    // Ends the console; the service keeps its state. Pending service waits are cut
    // short when the form is destroyed.
    QCoreApplication::exit(0);
}

// What one poll reads from the store; runs on the GUI thread (Timer1Timer) or
// on the poll thread (PollInBackground), never on both at once.
TForm1::PollResult TForm1::RunPoll(AlertFeed* feed, const std::string& errorsDatabase,
                                   const AlertFeedOptions& options, std::int64_t now) {
    PollResult result;
    try {
        if (feed != nullptr) {
            result.Items = feed->Poll(options);
        } else {
            // Start-up did not get as far as the feed: the failures as before.
            FailureStore(errorsDatabase).PollNewFailures([&](const FailureRow& row) {
                result.Items.push_back({AlertKind::Failure, row});
            });
        }
        TrayStore(errorsDatabase).Read(result.Facts, now);
    } catch (const std::exception& error) {
        result.Error = error.what();
        if (result.Error.empty()) result.Error = "unknown error";
    }
    return result;
}

AlertFeedOptions TForm1::FeedOptions() const {
    AlertFeedOptions options;
    options.NotifyOnChange = m_optionInfo.AlertMode == 1;
    options.Reminders = m_optionInfo.RemindMinutes > 0;
    options.RecoveryNotice = m_optionInfo.RecoveryNotice == 1;
    return options;
}

void TForm1::Timer1Timer() {
    m_timer1->stop();
    if (m_pollThread.joinable()) m_pollThread.join();  // a poll of the timer still running ends first
    m_stateWatcher->Request();  // the answer updates the icon and the menu when it comes
    ApplyPoll(RunPoll(m_alertFeed ? &*m_alertFeed : nullptr, m_scannerInfo.EDatabasePath, FeedOptions(), Now()));
    m_timer1->start();  // a failed poll does not end the polling
}

void TForm1::PollInBackground() {
    if (m_pollThread.joinable()) return;  // one poll at a time
    m_timer1->stop();
    m_stateWatcher->Request();
    // After an outage the reads and the marks of thousands of rows, and the
    // commit's wait for the disk, would freeze the tray and the alert window.
    AlertFeed* feed = m_alertFeed ? &*m_alertFeed : nullptr;
    m_pollThread = std::jthread([this, feed, file = m_scannerInfo.EDatabasePath, options = FeedOptions(),
                                 now = Now()] {
        auto result = std::make_shared<PollResult>(RunPoll(feed, file, options, now));
        QMetaObject::invokeMethod(
            this, [this, result] { BackgroundPollFinished(std::move(*result)); }, Qt::QueuedConnection);
    });
}

void TForm1::BackgroundPollFinished(PollResult result) {
    if (m_pollThread.joinable()) m_pollThread.join();  // it has handed its result on: at its end
    ApplyPoll(std::move(result));
    m_timer1->start();
}

bool TForm1::PollRunning() const { return m_pollThread.joinable(); }

void TForm1::ApplyPoll(PollResult result) {
    if (!result.Error.empty()) {
        ReportPollFailure(result.Error);
    } else {
        const std::uint32_t serviceState = m_trayFacts.ServiceState;
        m_trayFacts = result.Facts;
        m_trayFacts.ServiceState = serviceState;
        ShowAlerts(std::move(result.Items));
        if (!m_lastPollError.empty()) {
            m_lastPollError.clear();
            m_pollStatus.clear();
        }
    }
    UpdateTray();
}

void TForm1::ReadTrayFacts() { TrayStore(m_scannerInfo.EDatabasePath).Read(m_trayFacts, Now()); }

void TForm1::ServiceStateKnown(std::uint32_t state) {
    m_serviceState = state;
    // While a request of this console runs, its end decides (ServiceRequestFinished).
    if (PendingServiceRequests() == 0) {
        m_monitorOn = state == kRunning;
        SetN17Caption(m_monitorOn);
    }
    UpdateTray();
}

void TForm1::UpdateTray() {
    m_trayFacts.ServiceState = m_serviceState;
    m_trayFacts.PauseMinutes = std::max(m_optionInfo.ScanTimeOut, 1);
    m_trayStatus = DescribeTray(m_trayFacts, Now());
    const TrayStatus& status = m_trayStatus;
    // The two pictures of old while they say it all; drawn ones for the rest.
    const bool plain = !status.Muted && (status.State == TrayState::Running || status.State == TrayState::Stopped);
    if (plain) {
        SetTrayImage(status.State == TrayState::Running ? kImageRunning : kImageStopped);
        m_trayIconKey.clear();
    } else {
        m_trayImage = status.State == TrayState::Stopped ? kImageStopped : kImageRunning;
        const QString key = QStringLiteral("%1/%2/%3")
                                .arg(static_cast<int>(status.State))
                                .arg(status.State == TrayState::Down ? status.Count : 0)
                                .arg(status.Muted);
        if (key != m_trayIconKey) {
            m_trayIconKey = key;
            m_trayIcon1->setIcon(DrawTrayIcon(status.State, status.Count, status.Muted));
        }
    }
    QString tip = status.ToolTip;
    if (!m_alertQueue.Empty() && !m_alertQueue.AtLast())
        tip += QStringLiteral("\n%1 alerts not read yet").arg(m_alertQueue.Size() - m_alertQueue.Position());
    if (!m_pollStatus.isEmpty()) tip += '\n' + m_pollStatus;
    m_trayIcon1->setToolTip(tip);
    UpdateMuteMenu();
}

void TForm1::ReportPollFailure(const std::string& what) {
    m_pollStatus = QStringLiteral("The failure poll failed: ") + Q(what);  // the tooltip shows it
    if (what == m_lastPollError) return;  // reported once until a poll succeeds or the error changes
    m_lastPollError = what;
    ++m_pollFailuresLogged;
    syslog(LOG_USER | LOG_ERR, "orvane: the failure poll failed: %s", what.c_str());
}

void TForm1::ShowStoreError(const std::exception& error) {
    MessageBox::Show(this, kBoxCaption, Q(error.what()), MessageBox::Icon::Error, MessageBox::Buttons::Ok);
}


void TForm1::RequestService(const std::string& action) {
    // Finished requests are joined here; the running ones at destruction.
    std::erase_if(m_serviceThreads, [](const auto& thread) {
        if (!thread->Finished()) return false;
        thread->Join(false);
        return true;
    });
    auto thread = std::make_unique<TServiceThread>(m_control, kServiceName);
    thread->Action = action;
    // The tray icon otherwise keeps what was set before the request ended (at
    // start-up: usually while the start was still pending, so a running service
    // would show as stopped). The form outlives its requests: it joins them.
    thread->OnFinished = [this] {
        QMetaObject::invokeMethod(this, [this] { ServiceRequestFinished(); }, Qt::QueuedConnection);
    };
    thread->Start();
    m_serviceThreads.push_back(std::move(thread));
}

void TForm1::ServiceRequestFinished() {
    // Only the last of several overlapping requests decides.
    if (PendingServiceRequests() > 0) return;
    m_serviceState = m_control->QueryServiceState(kServiceName);
    const bool running = m_serviceState == kRunning;
    SetTrayImage(running ? kImageRunning : kImageStopped);
    m_monitorOn = running;
    SetN17Caption(running);
    UpdateTray();
}

int TForm1::PendingServiceRequests() const {
    return static_cast<int>(std::count_if(m_serviceThreads.begin(), m_serviceThreads.end(),
                                          [](const auto& thread) { return !thread->Finished(); }));
}

void TForm1::WaitForServiceRequests() {
    for (auto& thread : m_serviceThreads) thread->Join(false);
}

TForm9* TForm1::MainWindow() const { return m_mainWindow; }
