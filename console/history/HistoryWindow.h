#pragma once
// HistoryWindow: one check's response time charted over 24 hours, 7 days, 30
// days or a year, with the median-to-95th-percentile band, the failures marked,
// the spans the service was not checking shaded as such, and the range's
// availability below. Opened for a host (and a check type) from the host list
// and from the reports window; it reads the history database only through
// HistoryReader.
#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/history/HistoryReader.h"

class QButtonGroup;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QPushButton;

inline constexpr const char* kHistoryCaption = "History";

class HistoryWindow : public QDialog {
    Q_OBJECT
public:
    // An empty `historyDatabase` (an installation without history) shows a
    // line saying so in place of the chart.
    HistoryWindow(std::string historyDatabase, std::string host, QWidget* parent = nullptr);

    // The opener of "History...": the window for `host`, on `scanType` when it
    // has history, shown modally and freed.
    static void Open(QWidget* owner, const std::string& historyDatabase, const std::string& host,
                     const std::string& scanType = {});

    // The time the ranges end at (now unless set).
    void SetClock(std::function<std::int64_t()> now) { m_now = std::move(now); }

    // Chooses the check (by its type, then by the first of the host) and charts it.
    bool SelectCheck(const std::string& scanType);
    void ShowRange(HistoryRange range);

    const std::vector<HistoryCheck>& Checks() const { return m_checks; }
    std::optional<HistoryCheck> CurrentCheck() const;
    HistoryRange CurrentRange() const { return m_range; }
    // What the chart shows now, as read.
    const HistorySeries& Series() const { return m_series; }
    QChart* Chart() const;

private:
    void BuildControls();
    void LoadChecks();
    void Redraw();
    void ShowMessage(const QString& text);

    std::string m_file;
    std::string m_host;
    std::function<std::int64_t()> m_now;
    std::vector<HistoryCheck> m_checks;
    HistoryRange m_range = HistoryRange::Day;
    HistorySeries m_series;

    QComboBox* m_checkCombo = nullptr;
    QButtonGroup* m_ranges = nullptr;
    QChartView* m_chartView = nullptr;
    QLabel* m_availability = nullptr;
    QLabel* m_message = nullptr;
};
