/*
 * Paints a folder row as usual, then draws a bold red "N down" badge after its caption when the
 * model's down count is positive. sizeHint widens the row by the same gap and badge width, so the
 * badge fits the space the view gives it.
 */
#include "console/mainwindow/FolderCountDelegate.h"

#include <QApplication>
#include <QPainter>

#include "console/mainwindow/MainWindow.h"

namespace {

constexpr int kGap = 6;

int DownOf(const QModelIndex& index) { return index.data(TForm9::kFolderDownRole).toInt(); }

QFont BadgeFont(const QFont& base) {
    QFont font = base;
    font.setBold(true);
    return font;
}

}  // namespace

QString FolderCountDelegate::BadgeText(int down) { return QStringLiteral("%1 down").arg(down); }

void FolderCountDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // The standard item is painted first, so the badge lands on top of it.
    QStyledItemDelegate::paint(painter, option, index);
    const int down = DownOf(index);
    // Zero or a negative count, including a missing role value, draws no badge.
    if (down <= 0) return;
    QStyleOptionViewItem opt = option;
    // Fills the copy with the index's text and font, which the badge position is measured from.
    initStyleOption(&opt, index);
    const QStyle* style = opt.widget != nullptr ? opt.widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    // The badge starts after the caption's own drawn width plus the gap, not at the right edge.
    const int left = textRect.left() + opt.fontMetrics.horizontalAdvance(opt.text) + kGap;
    painter->save();
    painter->setFont(BadgeFont(opt.font));
    painter->setPen(QColor(0xc6, 0x28, 0x28));
    painter->drawText(QRect(left, opt.rect.top(), opt.rect.right() - left, opt.rect.height()),
                      Qt::AlignVCenter | Qt::AlignLeft, BadgeText(down));
    painter->restore();
}

QSize FolderCountDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (const int down = DownOf(index); down > 0)
        size.rwidth() += kGap + QFontMetrics(BadgeFont(option.font)).horizontalAdvance(BadgeText(down));
    return size;
}
