#pragma once
// TForm7: the reports window. Lists the failures of one host between two days
// (sListView1: host under "Check type", date, error; each item keeps its row's
// rowid) and deletes the listed or the ticked ones. The opener sets the errors
// database and the host; the window reads the store only through ReportStore.
#include <QDialog>
#include <QString>
#include <string>
#include <vector>

#include "console/reports/ReportStore.h"

class QDateEdit;
class QMenu;
class QPushButton;
class QTreeWidget;

inline constexpr const char* kReportsCaption = "Reports";
inline constexpr const char* kDateFormat = "yyyy-MM-dd";

class TForm7 : public QDialog {
    Q_OBJECT
public:
    explicit TForm7(QWidget* parent = nullptr);

    void SetErrorsDatabase(std::string file) { m_errorsDatabase = std::move(file); }
    void SetHost(std::string host) { m_host = std::move(host); }
    // The history database the "History..." button opens (empty: none kept).
    void SetHistoryDatabase(std::string file) { m_historyDatabase = std::move(file); }
    const std::string& Host() const { return m_host; }

    // The opener of "Report...": the window for `host`, shown modally and freed.
    static void Open(QWidget* owner, const std::string& errorsDatabase, const std::string& host,
                     const std::string& historyDatabase = {});

    // The listing query for the two dates now set; a store error is shown and
    // leaves the list empty.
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
    bool Confirm(const QString& question);
    bool DeleteRows(const std::vector<ReportRow>& rows);
    void ShowStoreError(const std::exception& error);

    std::string m_errorsDatabase;
    std::string m_host;
    std::string m_historyDatabase;
    QDateEdit* m_sDateEdit1 = nullptr;
    QDateEdit* m_sDateEdit2 = nullptr;
    QPushButton* m_cxButton1 = nullptr;
    QMenu* m_popupActionBar1 = nullptr;
    QTreeWidget* m_sListView1 = nullptr;
    QPushButton* m_cxButton2 = nullptr;
    QPushButton* m_cxButton3 = nullptr;
};
