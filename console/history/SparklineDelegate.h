#pragma once
// Paints a check's last 24 hours in a host list cell: its healthy response
// times as a small line scaled to the cell, and each failure as a red tick
// across the cell's height. The cell's data (kSparklineRole) is a CheckSummary.
#include <QMetaType>
#include <QStyledItemDelegate>

#include "console/history/HistoryReader.h"

Q_DECLARE_METATYPE(CheckSummary)

inline constexpr int kSparklineRole = Qt::UserRole + 40;
inline constexpr int kSparklineWidth = 84;

class SparklineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the line's points fall in `area`: time across, response time up
    // (the day's slowest at the top).
    static QPolygonF Line(const CheckSummary& summary, const QRectF& area);
};
