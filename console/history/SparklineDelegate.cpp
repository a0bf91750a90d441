/*
 * Draws a CheckSummary into a host list cell. paint lets the base delegate draw the background,
 * selection and focus first. Over the cell, inset by 3 pixels on each side, it then draws a red
 * vertical tick at each failure time, and on top of those the polyline that Line computes.
 * sizeHint fixes the width at kSparklineWidth and keeps the base height.
 */
#include "console/history/SparklineDelegate.h"

#include <QPainter>
#include <algorithm>

QPolygonF SparklineDelegate::Line(const CheckSummary& summary, const QRectF& area) {
    QPolygonF line;
    // Clamped to at least 1 so that a summary whose To is not after its From cannot divide by
    // zero.
    const double span = static_cast<double>(std::max<std::int64_t>(1, summary.To - summary.From));
    int top = 1;
    // Starting at 1 keeps the divisor non-zero when every response is 0 ms; the slowest point
    // lands on the top edge. With a 14-pixel-high area and top 200, a 50 ms point sits 3.5 pixels
    // above the bottom.
    for (const ResponsePoint& p : summary.Points) top = std::max(top, p.Ms);
    line.reserve(static_cast<qsizetype>(summary.Points.size()));
    for (const ResponsePoint& p : summary.Points) {
        const double x = area.left() + area.width() * static_cast<double>(p.Time - summary.From) / span;
        const double y = area.bottom() - area.height() * static_cast<double>(p.Ms) / top;
        line << QPointF(x, y);
    }
    return line;
}

void SparklineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);  // selection and focus as the other cells
    const QVariant data = index.data(kSparklineRole);
    if (!data.canConvert<CheckSummary>()) return;
    const auto summary = data.value<CheckSummary>();
    // With an 84x20 cell this gives a 78x14 drawing area.
    const QRectF area = QRectF(option.rect).adjusted(3, 3, -3, -3);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const double span = static_cast<double>(std::max<std::int64_t>(1, summary.To - summary.From));
    painter->setPen(QPen(QColor(0xd0, 0x20, 0x20), 1.5));
    // Ticks use the same time-to-x mapping as Line and are drawn before it, so the response line
    // stays on top of them.
    for (const std::int64_t failure : summary.Failures) {
        const double x = area.left() + area.width() * static_cast<double>(failure - summary.From) / span;
        painter->drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    // On a selected row the line takes the palette's highlighted-text colour, so it stays visible
    // against the selection background.
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(QPen(selected ? option.palette.highlightedText().color() : QColor(0x1f, 0x6f, 0xb4), 1));
    painter->drawPolyline(Line(summary, area));
    painter->restore();
}

QSize SparklineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return QSize(kSparklineWidth, QStyledItemDelegate::sizeHint(option, index).height());
}
