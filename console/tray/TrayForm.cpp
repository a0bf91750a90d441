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
#include <algorithm>

#include "console/common/AboutBox.h"
#include "console/common/ConsolePictures.h"
#include "console/common/MessageBox.h"
#include "console/common/ShellOpen.h"
#include "console/common/WindowFinder.h"
#include "console/history/AlertEvidence.h"
#include "console/history/HistoryDatabasePath.h"
#include "console/mainwindow/MainWindow.h"
#include "console/problems/ProblemsWindow.h"
#include "console/settings/SettingsOpener.h"
#include "console/tray/AlertWindow.h"
#include "console/tray/FailureStore.h"
#include "console/tray/ServiceControl.h"
#include "console/tray/ServiceRequestThread.h"
#include "store/Database.h"

namespace {
const QString kBoxCaption = QStringLiteral("Orvane");
const QString kTrayHint = QStringLiteral("Orvane");
// The alert window's size, and where its evidence lines start when it has them.
constexpr QSize kAlertSize(310, 153);
constexpr int kEvidenceTop = 146;

QString Q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

TForm1::TForm1(std::shared_ptr<const ServiceControl> control, QWidget* parent)
    : QWidget(parent), m_control(std::move(control)) {
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Main"));
    setFixedSize(458, 495);

    m_imageList1 = {DrawServiceRunningIcon(), DrawServiceStoppedIcon()};

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(kPollIntervalMs);
    connect(m_timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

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
    m_timer1->start();
}

TForm1::~TForm1() {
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
    } catch (const StoreError& error) {
        // Start-up ends at the failing step; the console stays in the tray.
        ShowStoreError(error);
        return StartResult::Run;
    }
    if (!m_control->IsServiceRunning(kServiceName)) RequestService("Start");
    m_n17->setText(QString::fromLatin1(m_control->IsServiceRunning(kServiceName) ? kStopMonitorCaption
                                                                                 : kStartMonitorCaption));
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
    SetTrayImage(m_control->IsServiceRunning(kServiceName) ? kImageRunning : kImageStopped);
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
    m_n17->setText(QString::fromLatin1(m_control->IsServiceRunning(kServiceName) ? kStopMonitorCaption
                                                                                 : kStartMonitorCaption));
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
    // The command follows MonitorOn, not the caption; icon and flag change at once.
    if (m_monitorOn) {
        RequestService("Stop");
        SetTrayImage(kImageStopped);
        m_monitorOn = false;
    } else {
        RequestService("Start");
        SetTrayImage(kImageRunning);
        m_monitorOn = true;
    }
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

void TForm1::Timer1Timer() {
    m_timer1->stop();
    try {
        FailureStore(m_scannerInfo.EDatabasePath).PollNewFailures([this](const FailureRow& row) { ShowFailure(row); });
        if (!m_lastPollError.empty()) {
            m_lastPollError.clear();
            m_pollStatus.clear();
            m_trayIcon1->setToolTip(kTrayHint);
        }
    } catch (const std::exception& error) {
        ReportPollFailure(error.what());
    }
    m_timer1->start();  // a failed poll does not end the polling
}

void TForm1::ShowFailure(const FailureRow& row) {
    auto set = [this](const char* name, const std::string& text) {
        if (auto* label = m_kmAlert2->findChild<QLabel*>(QString::fromLatin1(name))) label->setText(Q(text));
    };
    set("sStickyLabel45", row.Host);
    set("sStickyLabel51", row.IPAddress);
    set("sStickyLabel53", row.Port);
    set("sStickyLabel23", "RMA / Port :");
    set("sStickyLabel54", row.ScanType);
    set("sStickyLabel57", row.ErrorDate);
    // The title has the header's width; a longer message ends in "..." and shows whole as a tool tip.
    if (auto* title = m_kmAlert2->findChild<QLabel*>(QStringLiteral("sStickyLabel22"))) {
        title->setText(title->fontMetrics().elidedText(Q(row.ErrorText), Qt::ElideRight, title->width()));
        title->setToolTip(Q(row.ErrorText));
    }
    // What the failing try saw and the check's last results, below the rows and
    // the "Next..." label, when the history has them.
    const int evidence = ShowAlertEvidence(
        m_kmAlert2->Face(), kEvidenceTop, kAlertSize.width(),
        ReadAlertEvidence(HistoryDatabasePath(m_scannerInfo), row.Host, row.ScanType, row.Port, row.ErrorDate));
    m_kmAlert2->SetAlertSize(evidence > 0 ? QSize(kAlertSize.width(), kEvidenceTop + evidence + 8) : kAlertSize);
    m_kmAlert2->SetCloseDelay(kAlertCloseDelayMs);
    m_kmAlert2->ShowAlert();
}

void TForm1::ReportPollFailure(const std::string& what) {
    m_pollStatus = QStringLiteral("The failure poll failed: ") + Q(what);
    m_trayIcon1->setToolTip(kTrayHint + '\n' + m_pollStatus);
    if (what == m_lastPollError) return;  // reported once until a poll succeeds or the error changes
    m_lastPollError = what;
    ++m_pollFailuresLogged;
    syslog(LOG_USER | LOG_ERR, "orvane: the failure poll failed: %s", what.c_str());
}

void TForm1::ShowStoreError(const std::exception& error) {
    MessageBox::Show(this, kBoxCaption, Q(error.what()), MessageBox::Icon::Error, MessageBox::Buttons::Ok);
}

void TForm1::Image1Click() { m_kmAlert2->HideAlert(); }

void TForm1::sStickyLabel55Click() { m_kmAlert2->HideAlert(); }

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
    const bool running = m_control->IsServiceRunning(kServiceName);
    SetTrayImage(running ? kImageRunning : kImageStopped);
    m_monitorOn = running;
}

int TForm1::PendingServiceRequests() const {
    return static_cast<int>(std::count_if(m_serviceThreads.begin(), m_serviceThreads.end(),
                                          [](const auto& thread) { return !thread->Finished(); }));
}

void TForm1::WaitForServiceRequests() {
    for (auto& thread : m_serviceThreads) thread->Join(false);
}

TForm9* TForm1::MainWindow() const { return m_mainWindow; }
