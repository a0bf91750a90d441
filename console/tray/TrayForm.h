#pragma once
// TForm1: the console's tray form. It owns the working objects every window of
// the console shares, the tray icon with its menu, the service requests, the
// failure poll (Timer1) and the alert window KMAlert2. It is never shown itself.
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/tray/AlertFeed.h"
#include "console/tray/AlertQueue.h"
#include "console/tray/TrayStatus.h"

#include "console/update/UpdateInfo.h"
#include "store/TJobsInfo.h"
#include "store/TOptionInfo.h"
#include "store/TScannerInfo.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class ServiceControl;
class TForm9;
class TForm3;
class TKMAlert;
class TServiceThread;
class ServiceStateWatcher;
struct FailureRow;

inline constexpr const char* kStopMonitorCaption = "Stop Monitor...";
inline constexpr const char* kStartMonitorCaption = "Start Monitor...";
inline constexpr int kImageRunning = 0;
inline constexpr int kImageStopped = 1;
inline constexpr int kPollIntervalMs = 30000;
inline constexpr int kAlertCloseDelayMs = 20000;
inline constexpr const char* kMuteMenuCaption = "Mute alerts";

class TForm1 : public QWidget {
    Q_OBJECT
public:
    enum class StartResult { Run, Exit };

    explicit TForm1(std::shared_ptr<const ServiceControl> control, QWidget* parent = nullptr);
    ~TForm1() override;  // cuts pending service waits short and joins their threads

    // Start-up steps. Exit: a message has been shown and the console must end.
    StartResult FormCreate();
    void FormShow();
    bool CheckServiceInstalled();  // false: the service manager cannot be opened
    bool LoadSettings();           // false: no installation key (message shown)
    void MarkAllErrorsChecked();

    void PopupActionBar3Popup();
    void TrayIcon1Click();
    void N17Click();
    void N11Click();
    void N19Click();
    void N6Click();
    void Timer1Timer();  // one poll, its store work on the GUI thread
    // The timer's poll: the store work in a thread of its own, the result shown
    // when it is back. Nothing happens while one runs.
    void PollInBackground();
    bool PollRunning() const;
    void Image1Click();
    void sStickyLabel55Click();
    void AcknowledgeButtonClick();  // acknowledges the check the alert window shows
    // "Mute alerts": no mail and no alert program before `until` (seconds since
    // 1970); Unmute ends it at once.
    void MuteUntil(std::int64_t until);
    void Unmute();

    // The working objects, shared with the console's windows.
    TScannerInfo& ScannerInfo() { return m_scannerInfo; }
    TOptionInfo& OptionInfo() { return m_optionInfo; }
    TJobsInfo& JobsInfo() { return m_jobsInfo; }
    TUpdateInfo& UpdateInfo() { return m_updateInfo; }

    bool MonitorOn() const { return m_monitorOn; }
    int TrayImageIndex() const { return m_trayImage; }
    const QList<QIcon>& ImageList1() const { return m_imageList1; }
    QSystemTrayIcon* TrayIcon1() const { return m_trayIcon1; }
    QMenu* PopupActionBar3() const { return m_popupActionBar3; }
    TKMAlert* KMAlert2() const { return m_kmAlert2; }
    // What the icon and tooltip show since the last poll or service answer.
    const TrayStatus& Status() const { return m_trayStatus; }
    // The service's state as last learned (ServiceControl numbering, 0 unknown).
    std::uint32_t ServiceState() const { return m_serviceState; }
    const AlertQueue& Alerts() const { return m_alertQueue; }
    // Seconds since 1970; the system clock unless a test sets another.
    void SetClock(std::function<std::int64_t()> clock) { m_clock = std::move(clock); }
    std::int64_t Now() const { return m_clock(); }
    // Empty while polls succeed; otherwise what the last failed poll met.
    QString PollStatus() const { return m_pollStatus; }
    // How often a failed poll has been written to the system log.
    int PollFailuresLogged() const { return m_pollFailuresLogged; }
    bool TerminateRequested() const { return m_terminateRequested; }
    // The settings dialog opened by "Settings..." while it is open, else null.
    TForm3* SettingsDialog() const;

    // The main window opened by TrayIcon1Click, while it is open.
    TForm9* MainWindow() const;

    // Service requests whose threads have not finished yet; waiting for them.
    int PendingServiceRequests() const;
    void WaitForServiceRequests();

private:
    struct PollResult {
        std::vector<AlertItem> Items;
        TrayFacts Facts;
        std::string Error;  // empty when the poll succeeded
    };
    static PollResult RunPoll(AlertFeed* feed, const std::string& errorsDatabase, const AlertFeedOptions& options,
                              std::int64_t now);
    AlertFeedOptions FeedOptions() const;
    void BackgroundPollFinished(PollResult result);
    void ApplyPoll(PollResult result);
    void BuildTrayMenu();
    void BuildMuteMenu();
    void BuildKMAlert2();
    void ShowAlerts(std::vector<AlertItem> items);
    void ShowCurrentAlert();
    void ShowQueuePosition();
    void AlertClosing();
    void ServiceStateKnown(std::uint32_t state);
    void SetN17Caption(bool running);
    void ReadTrayFacts();
    void UpdateTray();
    void UpdateMuteMenu();
    void RequestService(const std::string& action);
    void ServiceRequestFinished();
    void SetTrayImage(int index);
    void ReportPollFailure(const std::string& what);
    void ShowStoreError(const std::exception& error);
    QString MainWindowCaption() const;

    std::shared_ptr<const ServiceControl> m_control;
    TScannerInfo m_scannerInfo;
    TOptionInfo m_optionInfo;
    TJobsInfo m_jobsInfo;
    TUpdateInfo m_updateInfo;

    QTimer* m_timer1 = nullptr;
    QSystemTrayIcon* m_trayIcon1 = nullptr;
    QList<QIcon> m_imageList1;
    QMenu* m_popupActionBar3 = nullptr;
    QAction* m_n17 = nullptr;
    bool m_n17Stops = false;  // what N17 does: the caption it shows
    QMenu* m_muteMenu = nullptr;
    QAction* m_muteOff = nullptr;
    TKMAlert* m_kmAlert2 = nullptr;
    QPointer<TForm9> m_mainWindow;  // the open main window, if any
    // Known by reference: a click in its page tree changes its caption.
    QPointer<TForm3> m_settingsDialog;

    bool m_monitorOn = false;
    int m_trayImage = kImageStopped;
    bool m_terminateRequested = false;
    QString m_pollStatus;
    std::string m_lastPollError;
    int m_pollFailuresLogged = 0;
    std::vector<std::unique_ptr<TServiceThread>> m_serviceThreads;

    std::function<std::int64_t()> m_clock;
    std::optional<AlertFeed> m_alertFeed;  // made once the installation key is read
    AlertQueue m_alertQueue;
    std::uint32_t m_serviceState = 0;
    TrayFacts m_trayFacts;
    TrayStatus m_trayStatus;
    QString m_trayIconKey;  // what the icon shown was drawn for
    std::unique_ptr<ServiceStateWatcher> m_stateWatcher;
    std::jthread m_pollThread;  // the timer's poll while it runs; joined when its result is back
};
