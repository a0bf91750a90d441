#pragma once
// The rows of the problems list: the open outages first, then the recovered
// ones (greyed), each with its columns as text. A table model so that ten
// thousand outages fill the list at once, without an item object per cell.
#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <optional>

#include "console/problems/ProblemsStore.h"

class ProblemsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Host, Check, State, Since, Duration, Failures, LastMessage, AcknowledgedBy, Note, ColumnCount };

    explicit ProblemsModel(QObject* parent = nullptr);

    // Replaces every row; durations of open outages are counted to `now`.
    void SetRows(ProblemList list, std::int64_t now);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const ProblemRow& Row(int row) const;
    bool IsRecovered(int row) const { return row >= static_cast<int>(m_list.Open.size()); }
    int OpenCount() const { return static_cast<int>(m_list.Open.size()); }
    int RecoveredCount() const { return static_cast<int>(m_list.Recovered.size()); }
    int AcknowledgedCount() const;
    // The row of an outage, or -1.
    int RowOfOutage(std::int64_t outageId) const;

    // "45 s", "12 min", "3 h 05 min", "2 d 4 h".
    static QString FormatDuration(std::int64_t seconds);
    // Local time to the minute: yyyy-MM-dd HH:mm.
    static QString FormatTime(std::int64_t secondsSince1970);
    // The text of a column for a row (what the list shows).
    static QString CellText(const ProblemRow& row, int column, std::int64_t now);

private:
    ProblemList m_list;
    std::int64_t m_now = 0;
};
