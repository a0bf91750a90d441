#pragma once
// TForm3: the settings dialog. Edits the console's options record (shared by
// every window) page by page; OK and "Apply" copy the controls into the record
// and store the whole Options row (OptionsStore) and the autostart entry.
// "Check settings..." tests the mail server in the SMTP-server box. Options the
// service reads only at its start say so when changed; once stored, the dialog
// offers to restart a running service (through ServiceControl).
#include <QDialog>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "store/TOptionInfo.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class ServiceControl;

// Notebook pages.
enum class SettingsPage {
    Monitor = 0,
    Update = 1,
    Reports = 2,
    Service = 3,
    ProxyServer = 4,
    MailServer = 5,
    Alerting = 6,
};

inline constexpr const char* kSettingsCaptionPrefix = "Settings: ";
inline constexpr const char* kTraySettingsCaption = "Settings: Orvane";

class TForm3 : public QDialog {
    Q_OBJECT
public:
    TForm3(TOptionInfo& options, std::string optionsDatabase, QWidget* parent = nullptr);
    ~TForm3() override;

    // The service control that the restart offer uses; by default the
    // platform's service manager.
    void SetServiceControl(std::shared_ptr<const ServiceControl> control);

    // Shows `page` and captions the dialog after its node, as a click on that
    // node of the page tree does.
    void SelectPage(SettingsPage page);
    SettingsPage CurrentPage() const;

    // Controls := the options record; then the proxy and mail rules. The
    // alerting page is enabled only where the store has its columns.
    void LoadOptions();
    // The options as the controls now hold them.
    TOptionInfo ControlValues() const;
    // The record := the controls; then the row and the autostart entry are
    // stored. A failure is shown in a message box; false then. When an option
    // the service reads at its start changed and the service runs, asks
    // whether to restart it, and does.
    bool Save();

    void sTreeView1Click();
    void cxCheckBox2Click();
    void cxRadioButton1Click();
    void cxRadioButton2Click();
    void cxCheckBox3Click();
    void cxCheckBox7Click();
    void cxButton3Click();  // "Apply": store without closing
    void cxButton4Click();  // "Check settings..."
    void SendTestMailClick();  // "Send test mail": a real mail to "Mail To"

private:
    QWidget* BuildPage(SettingsPage page, const QString& title);
    void BuildMonitorPage();
    void BuildUpdatePage();
    void BuildReportsPage();
    void BuildServicePage();
    void BuildProxyPage();
    void BuildMailPage();
    void BuildAlertingPage();
    QTreeWidgetItem* NodeOfPage(SettingsPage page) const;
    // Names, under the buttons, the start-time options changed since loading.
    void UpdateRestartNote();
    void OfferServiceRestart(const std::vector<std::string>& changed);
    // Stops and starts the service on a thread of its own while this one keeps
    // painting; true when it runs again.
    bool RestartService();

    TOptionInfo& m_options;
    std::string m_optionsDatabase;
    TOptionInfo m_loaded;  // the record as the controls were loaded with it
    std::shared_ptr<const ServiceControl> m_serviceControl;

    QTreeWidget* m_sTreeView1 = nullptr;
    QStackedWidget* m_notebook1 = nullptr;
    QPushButton* m_cxButton1 = nullptr;
    QPushButton* m_cxButton2 = nullptr;
    QPushButton* m_cxButton3 = nullptr;

    QCheckBox* m_cxCheckBox1 = nullptr;      // MonitorStatus
    QSpinBox* m_cxSpinEdit4 = nullptr;       // ScanTimeOut
    QRadioButton* m_cxRadioButton3 = nullptr;  // AutoUpdate
    QRadioButton* m_cxRadioButton4 = nullptr;  // ManualUpdate
    QCheckBox* m_cxCheckBox4 = nullptr;      // DeleteReport
    QSpinBox* m_cxSpinEdit2 = nullptr;       // DaysDeleteReport
    QCheckBox* m_cxCheckBox5 = nullptr;      // RunService
    QCheckBox* m_cxCheckBox2 = nullptr;      // UserProxy
    QRadioButton* m_cxRadioButton1 = nullptr;  // AutoProxy
    QRadioButton* m_cxRadioButton2 = nullptr;  // ManualProxy
    QLineEdit* m_cxTextEdit1 = nullptr;      // ProxyAddress
    QSpinBox* m_cxSpinEdit1 = nullptr;       // ProxyPort
    QCheckBox* m_cxCheckBox3 = nullptr;      // ProxyAuth
    QLineEdit* m_cxTextEdit2 = nullptr;      // ProxyUser
    QLineEdit* m_cxTextEdit3 = nullptr;      // ProxyPass
    QLineEdit* m_cxTextEdit7 = nullptr;      // SMTPServer
    QCheckBox* m_cxCheckBox7 = nullptr;      // SMTPAuth
    QLineEdit* m_cxTextEdit8 = nullptr;      // SMTPUser
    QLineEdit* m_cxTextEdit9 = nullptr;      // SMTPPasswd
    QLineEdit* m_cxTextEdit4 = nullptr;      // SMTPFrom
    QLineEdit* m_cxTextEdit5 = nullptr;      // SMTPTo
    QSpinBox* m_cxSpinEdit3 = nullptr;       // SMTPTimeOut
    QPushButton* m_cxButton4 = nullptr;      // "Check settings..."
    QPushButton* m_sendTestMail = nullptr;   // "Send test mail"

    QWidget* m_alertingControls = nullptr;
    QCheckBox* m_alertModeCheck = nullptr;       // AlertMode
    QSpinBox* m_alertRetriesSpin = nullptr;      // AlertRetries
    QSpinBox* m_alertRetryDelaySpin = nullptr;   // AlertRetryDelay
    QSpinBox* m_remindMinutesSpin = nullptr;     // RemindMinutes
    QCheckBox* m_recoveryNoticeCheck = nullptr;  // RecoveryNotice
    QCheckBox* m_groupMailCheck = nullptr;       // GroupMail
    QSpinBox* m_unknownAfterSpin = nullptr;      // UnknownAfter
    QLineEdit* m_connectivityHostEdit = nullptr; // ConnectivityHost
    QLabel* m_alertingStoreNote = nullptr;
    QLabel* m_restartNote = nullptr;
};
