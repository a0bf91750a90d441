/*
 * Presents a ProblemList as a flat table: rows 0 to Open-1 are the open outages and the rows after
 * them the recovered ones, with no per-cell item objects. SetRows swaps in a whole list through a
 * model reset and stores the time that open durations run to. data derives the text, tooltip,
 * colours and alignment of each cell from CellText and from whether the row is recovered. Row and
 * RowOfOutage let the window map between row numbers and outage ids across refreshes.
 */
#include "console/problems/ProblemsModel.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <algorithm>

#include "console/reports/OutageReport.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Indexed by Column, so the order must match the enum; the array's size ties it to ColumnCount.
const char* const kHeaders[ProblemsModel::ColumnCount] = {
    "Host", "Check", "State", "Since", "Duration", "Failures", "Last message", "Acknowledged by", "Note"};

// Down and not acknowledged stands out; acknowledged is known and quieter.
const QColor kDownBackground(0xfd, 0xe2, 0xe2);
const QColor kAcknowledgedBackground(0xff, 0xf4, 0xd6);
// Unknown has a background of its own, so a check that could not be measured looks different from
// one confirmed down.
const QColor kUnknownBackground(0xe8, 0xec, 0xf4);
const QColor kRecoveredText(0x8c, 0x8c, 0x8c);

}  // namespace

ProblemsModel::ProblemsModel(QObject* parent) : QAbstractTableModel(parent) {}

void ProblemsModel::SetRows(ProblemList list, std::int64_t now) {
    // A reset rather than row inserts, so views drop their selection and current index;
    // ProblemsWindow saves both by outage id before calling this.
    beginResetModel();
    m_list = std::move(list);
    m_now = now;
    endResetModel();
}

int ProblemsModel::rowCount(const QModelIndex& parent) const {
    // A flat table: any valid parent has no child rows.
    return parent.isValid() ? 0 : static_cast<int>(m_list.Open.size() + m_list.Recovered.size());
}

int ProblemsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

const ProblemRow& ProblemsModel::Row(int row) const {
    const auto open = m_list.Open.size();
    const auto at = static_cast<std::size_t>(row);
    // There is no bounds check, so row must be in 0 to rowCount()-1. For example, with 3 open and
    // 2 recovered rows, row 4 maps to Recovered[1].
    return at < open ? m_list.Open[at] : m_list.Recovered[at - open];
}

// Counts open rows only, since ProblemsStore::List never sets Acknowledged on a recovered row.
int ProblemsModel::AcknowledgedCount() const {
    return static_cast<int>(
        std::count_if(m_list.Open.begin(), m_list.Open.end(), [](const ProblemRow& r) { return r.Acknowledged; }));
}

int ProblemsModel::RowOfOutage(std::int64_t outageId) const {
    // A linear scan in which the first match wins. It returns -1 when the outage has left the
    // list.
    for (int row = 0; row < rowCount(); ++row)
        if (Row(row).OutageId == outageId) return row;
    return -1;
}

QString ProblemsModel::FormatDuration(std::int64_t seconds) {
    // As the reports window writes an outage's duration.
    return QString::fromStdString(OutageDurationText(seconds));
}

QString ProblemsModel::FormatTime(std::int64_t secondsSince1970) {
    return QDateTime::fromSecsSinceEpoch(secondsSince1970).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString ProblemsModel::CellText(const ProblemRow& row, int column, std::int64_t now) {
    switch (column) {
        case Host: return Q(row.Key.Host);
        case Check: return Q(row.Key.ScanType) + ' ' + Q(row.Key.Port);
        // The acknowledgement replaces the state text, so an acknowledged unknown check reads the
        // same as an acknowledged down one.
        case State: return row.Acknowledged ? QStringLiteral("acknowledged") : Q(row.State);
        case Since: return FormatTime(row.Started);
        // An open outage runs to the model's now: started at 09:00 with now at 10:05, that gives
        // 3900 s.
        case Duration: return FormatDuration(row.Ended.value_or(now) - row.Started);
        case Failures: return QString::number(row.FailedChecks);
        case LastMessage: return Q(row.LastMessage);
        case AcknowledgedBy:
            if (!row.Acknowledged) return {};
            // An empty AckUntil means the acknowledgement holds until recovery.
            return row.AckUntil ? Q(row.AckBy) + QStringLiteral(", until ") + FormatTime(*row.AckUntil)
                                : Q(row.AckBy) + QStringLiteral(", until recovery");
        case Note: return Q(row.AckNote);
        default: return {};
    }
}

QVariant ProblemsModel::data(const QModelIndex& index, int role) const {
    // Rows past the end give an empty variant rather than reaching Row, which has no check.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ProblemRow& row = Row(index.row());
    const bool recovered = IsRecovered(index.row());
    switch (role) {
        case Qt::DisplayRole: return CellText(row, index.column(), m_now);
        case Qt::ToolTipRole:
            if (index.column() == Host) return Q(row.Key.Host) + QStringLiteral(" (") + Q(row.IPAddress) + ')';
            if (recovered && index.column() == Duration)
                return QStringLiteral("Recovered at ") + FormatTime(row.Ended.value_or(0));
            return CellText(row, index.column(), m_now);
        case Qt::ForegroundRole:
            if (recovered) return QBrush(kRecoveredText);
            return {};
        case Qt::BackgroundRole:
            // Recovered rows keep the view's own background and are marked by grey text alone.
            if (recovered) return {};
            if (row.Acknowledged) return QBrush(kAcknowledgedBackground);
            // For open rows, acknowledged comes first, then unknown; anything else counts as down.
            return QBrush(row.State == kStateUnknown ? kUnknownBackground : kDownBackground);
        case Qt::TextAlignmentRole:
            if (index.column() == Failures) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        default: return {};
    }
}

QVariant ProblemsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display text is given; the range test keeps section inside kHeaders.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) return {};
    return QString::fromLatin1(kHeaders[section]);
}
