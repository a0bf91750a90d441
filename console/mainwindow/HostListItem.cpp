/*
 * Supplies a host-list node's tooltip only when it is asked for, and the node's sort order. Nodes
 * compare by their integer kSortRole values when both have one and the values differ. Otherwise
 * they compare by case-insensitive text in the sort column, and a tie falls back to the first
 * column's text.
 */
#include "console/mainwindow/HostListItem.h"

#include <QDateTime>
#include <QTreeWidget>

#include "console/mainwindow/StateTexts.h"

QVariant HostListItem::data(int column, int role) const {
    if (role == Qt::ToolTipRole && column == 0) {
        const std::int64_t now = QDateTime::currentSecsSinceEpoch();
        // A node holding a check view always gets the check tooltip, even if it also holds a host
        // summary.
        if (m_view) return CheckToolTip(text(0), *m_view, now);
        if (m_summary) return HostToolTip(text(0), m_summary->Worst, m_summary->Problems, childCount());
    }
    return QTreeWidgetItem::data(column, role);
}

bool HostListItem::operator<(const QTreeWidgetItem& other) const {
    const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
    if (column < 0) return false;  // no column chosen: the store's order
    const QVariant mine = data(column, kSortRole);
    const QVariant theirs = other.data(column, kSortRole);
    // For example, weights 3 and 1 compare as numbers, so 3 sorts after 1. Equal or missing values
    // fall through to comparing text.
    if (mine.isValid() && theirs.isValid() && mine != theirs) return mine.toLongLong() < theirs.toLongLong();
    // Without the locale's collation: a poll re-sorts thousands of nodes.
    const int byText = text(column).compare(other.text(column), Qt::CaseInsensitive);
    if (byText != 0 || column == 0) return byText < 0;
    return text(0).compare(other.text(0), Qt::CaseInsensitive) < 0;  // ties in name order
}
