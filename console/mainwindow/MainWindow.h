#pragma once
// TForm9: the console's main window. A ribbon chooses the page below it: the
// Monitor page (folder tree and the host list of the selected folder), Update,
// Reports and Support. It uses the tray form's working objects and owns none of
// them. Its handlers are spread over files by subject:
//   MainWindow.cpp         frame, ribbon, pages, page buttons, About, keys
//   MainWindowMemory.cpp   its size and splitter kept between runs
//   MainWindowFolders.cpp  the folder tree and its commands
//   MainWindowHosts.cpp    the host list, delete, add and edit host
//   MainWindowHostState.cpp the checks' state in the host list and the folder
//                          tree, the list's filter and counts, the monitor line
//   MainWindowOpeners.cpp  the settings openers and the report window opener
//   MainWindowUpdate.cpp   the update check and download
#include <QDialog>
#include <QHash>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/common/StoreBusyWait.h"
#include "console/mainwindow/FolderStore.h"
#include "console/update/UpdateInfo.h"
#include "store/TJobsInfo.h"
#include "store/TOptionInfo.h"
#include "store/TScannerInfo.h"

class CheckStateStore;
struct CheckView;
class HistoryColumnsInView;
class CountryLookup;
class FlagImages;
class FolderStore;
class QAction;
class QCheckBox;
class QLineEdit;
class QTimer;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class Ribbon;
class HostListItem;
class StatePictures;
class UpdateCommands;

inline constexpr const char* kMainWindowDesignCaption = "Orvane 2.02";

class TForm9 : public QDialog {
    Q_OBJECT
public:
    // Item data roles of the host list, readable by tests and the host commands.
    static constexpr int kImageIndexRole = Qt::UserRole + 1;  // index in cxImageList5
    // Host of the node's rows, as the stored bytes (QByteArray): a name that is
    // not UTF-8 must still find its rows.
    static constexpr int kHostNameRole = Qt::UserRole + 2;
    // Of a folder node: its caption as the stored bytes (QByteArray), where they
    // are not the UTF-8 of the caption shown.
    static constexpr int kStoredCaptionRole = Qt::UserRole + 3;
    // Of a folder node: the path its row is stored under (QByteArray), where that
    // is not the path of its place in the tree (a path stored without the root's
    // name). Its hosts and the folders below it are filed under this path.
    static constexpr int kStoredPathRole = Qt::UserRole + 4;
    // Of a host or check node while the store keeps state: the node's state (its
    // checks' heaviest, for a host) as a CheckDisplayState.
    static constexpr int kCheckStateRole = Qt::UserRole + 5;
    // Of a folder node: how many checks filed in it or below it are down
    // (acknowledged ones included).
    static constexpr int kFolderDownRole = Qt::UserRole + 6;
    // Of a host node: its address as stored (QByteArray).
    static constexpr int kHostAddressRole = Qt::UserRole + 8;
    // The host list's columns while the store keeps state: after the name and
    // the history's two (response time and 24 hours, console/history), shown
    // with State beside the name.
    enum HostColumn { kNameColumn = 0, kStateColumn = 3, kSinceColumn, kLastCheckColumn, kHostColumnCount };
    // How often the host list and the monitor line follow the store: the tray's poll.
    static constexpr int kStatePollMs = 30000;

    // The designed size, which is also the least: the window can grow and maximise.
    static constexpr QSize kDesignSize{642, 568};

    TForm9(TScannerInfo& scannerInfo, TOptionInfo& optionInfo, TJobsInfo& jobsInfo, TUpdateInfo& updateInfo,
           QWidget* parent = nullptr);
    ~TForm9() override;

    // The working objects of the tray form.
    TScannerInfo& ScannerInfo() { return m_scannerInfo; }
    TOptionInfo& OptionInfo() { return m_optionInfo; }
    TJobsInfo& JobsInfo() { return m_jobsInfo; }
    TUpdateInfo& UpdateInfo() { return m_updateInfo; }

    // Window and keys (MainWindow.cpp). FormShow runs when the window is first shown.
    void FormShow();
    // Esc ends the window with Cancel; Enter is swallowed and leaves it open.
    // True when the key was one of them.
    bool FormKeyPress(int key);
    // Every way of closing ends here: the size and splitter are kept for the next run.
    void done(int result) override;

    // How long the folder and host commands wait out a database held by the
    // service (kStoreBusyWait; tests of a lasting lock shorten it).
    void SetStoreBusyWait(BusyWait wait) { m_storeBusyWait = wait; }
    // The change flag: the service reloads its jobs at its next cycle.
    void ClearChangeFlag();

    // The checks' state (MainWindowHostState.cpp): reads the store, brings the
    // host list, the folder counts and the monitor line up to date, keeping the
    // selection and the expanded hosts. Runs every kStatePollMs.
    void RefreshHostState();
    void SetStatePollInterval(int ms);
    // Whether the service runs (asked only when its heartbeat is late); tests give their own.
    void SetServiceRunningQuery(std::function<bool()> query) { m_serviceRunning = std::move(query); }
    // The search field and "Only problems" applied to the host list.
    void ApplyHostFilter();

    // Ribbon and pages (MainWindow.cpp).
    void dxBarLargeButton3Click();   // Monitor page
    void dxBarLargeButton5Click();   // Update page
    void dxBarLargeButton11Click();  // Reports page
    void dxBarLargeButton13Click();  // Support page
    void dxBarLargeButton17Click();  // web site
    void dxBarLargeButton18Click();  // mail to support
    void dxBarLargeButton19Click();  // About box
    void cxButton5Click();           // mail to support
    void cxButton6Click();           // web site

    // Folder tree (MainWindowFolders.cpp).
    void sTreeView1Click();  // fills the host list of the selected folder
    void N12Click();         // add folder
    void N13Click();         // delete folder
    void N15Click();         // collapse
    void N16Click();         // expand

    // Host list (MainWindowHosts.cpp).
    void PopupActionBar2Popup();
    void dxBarButton12Click();  // add host
    void dxBarButton13Click();  // delete host
    void dxBarButton14Click();  // edit host

    // Reports and settings (MainWindowOpeners.cpp).
    void N5Click();                  // report of the focused host
    void dxBarLargeButton20Click();  // settings: Monitor
    void dxBarLargeButton21Click();  // settings: Update
    void dxBarLargeButton22Click();  // settings: Proxy-server
    void dxBarLargeButton23Click();  // settings: Reports
    void dxBarLargeButton24Click();  // settings: Service
    void dxBarLargeButton25Click();  // settings: Mail Server Settings
    void cxButton7Click();           // settings: Reports

    // Update page (MainWindowUpdate.cpp).
    void cxButton1Click();  // version check
    void cxButton2Click();  // download and install

    // Widgets the commands work on.
    Ribbon* RibbonBar() const { return m_ribbon; }
    QStackedWidget* cxPageControl1() const { return m_cxPageControl1; }
    QTreeWidget* sTreeView1() const { return m_sTreeView1; }
    QTreeWidget* cxTreeList1() const { return m_cxTreeList1; }
    QLineEdit* SearchEdit() const { return m_searchEdit; }
    QCheckBox* OnlyProblemsCheck() const { return m_onlyProblemsCheck; }
    QLabel* CountLabel() const { return m_countLabel; }
    QLabel* MonitorStateLabel() const { return m_monitorStateLabel; }
    QMenu* PopupActionBar1() const { return m_popupActionBar1; }
    QMenu* PopupActionBar2() const { return m_popupActionBar2; }

    // The folder path of a node as stored: its caption and those of its
    // ancestors up to the root, joined by backslashes (Folders\Office\Servers);
    // empty for no node.
    static std::string FolderPath(const QTreeWidgetItem* node);
    // The image of a country code in cxImageList5 (243 for any unknown text).
    static int CountryFlagIndex(const std::string& code);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildRibbon();
    void BuildMonitorPage();
    void BuildUpdatePage();
    void BuildReportsPage();
    void BuildSupportPage();
    QWidget* AddPage(const char* name);
    QPushButton* AddPageButton(QWidget* page, const char* name, const QString& caption, const QRect& geometry);
    QLabel* AddValuePanel(QWidget* page, const QString& caption, const char* valueName, const QRect& geometry);
    void ShowPage(const char* name);
    void ShowStoreError(const std::exception& error);
    // Asks before the downloaded installer is started: its version, size and
    // origin, with a warning when it came over plain http.
    bool AskToStartInstaller(const std::string& installerPath);

    // Folder tree and host list helpers (MainWindowFolders.cpp, MainWindowHosts.cpp).
    void BuildFolderTree();
    QTreeWidgetItem* AddHostNode(const std::string& host, const std::string& ip, CountryLookup& lookup);
    // Fills the host list from these rows of the selected folder.
    void FillHostList(const std::vector<HostRow>& rows);
    // Puts the last read state on the host list's nodes (MainWindowHostState.cpp).
    void ApplyHostState(const std::vector<HostRow>& rows, const std::vector<CheckView>& views, std::int64_t now);
    void ShowHostColumns(bool withState);
    // Down checks by the Jobs.Folder they are filed in.
    void UpdateFolderCounts(const std::unordered_map<std::string, int>& downByFolder);
    void UpdateCountLabel();
    void UpdateMonitorStateLabel(std::int64_t now);
    void AddCheckNode(QTreeWidgetItem* hostNode, const std::string& checkType);
    QTreeWidgetItem* FocusedHostNode() const;
    // The first folder in the tree (the root included) with this caption, or nullptr.
    QTreeWidgetItem* FolderNamed(const QString& name) const;
    // Why a new folder cannot have this name, or empty.
    QString FolderNameRefusal(const QString& name);
    // The jobs database's folder and host commands, with this window's busy wait.
    FolderStore Folders() const;
    // The host a host-list node stands for, as stored (kHostNameRole).
    static std::string StoredHost(const QTreeWidgetItem* node);

    TScannerInfo& m_scannerInfo;
    TOptionInfo& m_optionInfo;
    TJobsInfo& m_jobsInfo;
    TUpdateInfo& m_updateInfo;
    bool m_shown = false;
    QObject* m_keys = nullptr;  // the window's key rule (MainWindow.cpp)
    BusyWait m_storeBusyWait = kStoreBusyWait;

    Ribbon* m_ribbon = nullptr;
    QStackedWidget* m_cxPageControl1 = nullptr;
    QStatusBar* m_dxRibbonStatusBar1 = nullptr;

    // Monitor page.
    QSplitter* m_monitorSplitter = nullptr;
    QTreeWidget* m_sTreeView1 = nullptr;
    QTreeWidget* m_cxTreeList1 = nullptr;
    std::unique_ptr<FlagImages> m_cxImageList5;
    QMenu* m_popupActionBar1 = nullptr;
    QAction* m_n15 = nullptr;
    QAction* m_n16 = nullptr;
    QMenu* m_popupActionBar2 = nullptr;
    QAction* m_n1 = nullptr;
    QAction* m_n3 = nullptr;
    QAction* m_n5 = nullptr;
    QLineEdit* m_searchEdit = nullptr;
    QCheckBox* m_onlyProblemsCheck = nullptr;
    QLabel* m_countLabel = nullptr;
    QLabel* m_monitorStateLabel = nullptr;
    QTimer* m_statePoll = nullptr;
    HistoryColumnsInView* m_historyColumns = nullptr;  // owned by the host list
    std::unique_ptr<CheckStateStore> m_checkStates;
    std::unique_ptr<StatePictures> m_statePictures;
    std::function<bool()> m_serviceRunning;
    QString m_stateError;  // why the state could not be read at the last poll
    qint64 m_stateDay = 0;  // the day of the last poll (Julian day)
    // The rows the host list's state was last put on from, and the check node of
    // each. Emptied whenever nodes are made or removed.
    std::vector<HostRow> m_lastRows;
    std::vector<HostListItem*> m_rowItems;

    // Update page.
    QLabel* m_sStickyLabel17 = nullptr;  // current version
    QLabel* m_sStickyLabel19 = nullptr;  // new version
    QPushButton* m_cxButton1 = nullptr;  // "Check new version"
    QPushButton* m_cxButton2 = nullptr;  // "Update to the current version"
    std::int64_t m_offeredSize = 0;            // installer size from the last version check
    std::string m_offeredVersion;              // and its version
    UpdateCommands* m_updateCommand = nullptr;  // the check or download under way, if any

    // Support page.
    QLabel* m_sStickyLabel37 = nullptr;  // application version
    QLabel* m_sStickyLabel38 = nullptr;  // operating system
};
