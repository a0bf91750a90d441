#pragma once
// TForm7: the reports window, titled after its host. Lists the failures of one
// host between two days (sListView1: check type, date, error; each item keeps
// its row's rowid, host and date) and deletes the listed or the ticked ones.
// Below, the host's outages in those days (OutagesList) and the availability of
// each of its checks (AvailabilityList). Every column sorts by a click on its
// header. The opener sets the errors database and the host; the window reads
// the store only through ReportStore and OutageReport.
#include <QDialog>
#include <QString>
#include <string>
#include <vector>

#include "console/reports/ReportStore.h"

class QDateEdit;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;

inline constexpr const char* kReportsCaption = "Reports";
inline constexpr const char* kDateFormat = "yyyy-MM-dd";

class TForm7 : public QDialog {
    Q_OBJECT
public:
    explicit TForm7(QWidget* parent = nullptr);

    // Also sets the history database, when none was set, to the history file
    // beside it.
    void SetErrorsDatabase(std::string file);
    void SetHistoryDatabase(std::string file) { m_historyDatabase = std::move(file); }
    // Also titles the window after the host.
    void SetHost(std::string host);
    const std::string& Host() const { return m_host; }

    // The opener of "Report...": the window for `host`, shown modally and freed.
    // `historyDatabase`, when given, is the one its "History..." button opens and
    // its availability reads.
    static void Open(QWidget* owner, const std::string& errorsDatabase, const std::string& host,
                     const std::string& historyDatabase = {});

    // The listing query for the two dates now set, and the outages and
    // availability of those days; a store error is shown and leaves the list
    // empty.
    void RefreshList();
    void N1Click();  // "Refresh"
    void N2Click();  // "Clear all..."
    void N4Click();  // "Delete checked..."

    // The rows behind the list items, in list order.
    std::vector<ReportRow> ListedRows() const;
    std::vector<ReportRow> CheckedRows() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildPanel2();
    void BuildPanel1();
    void BuildOutagePanel();
    void RefreshOutages();
    bool Confirm(const QString& question);
    bool DeleteRows(const std::vector<ReportRow>& rows);
    void ShowStoreError(const std::exception& error);

    std::string m_errorsDatabase;
    std::string m_historyDatabase;
    std::string m_host;
    QDateEdit* m_sDateEdit1 = nullptr;
    QDateEdit* m_sDateEdit2 = nullptr;
    QPushButton* m_cxButton1 = nullptr;
    QMenu* m_popupActionBar1 = nullptr;
    QTreeWidget* m_sListView1 = nullptr;
    QPushButton* m_cxButton2 = nullptr;
    QPushButton* m_cxButton3 = nullptr;
    QTreeWidget* m_outagesList = nullptr;
    QTreeWidget* m_availabilityList = nullptr;
    QLabel* m_outagesNote = nullptr;
};
