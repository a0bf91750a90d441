#include "console/mainwindow/HostListItem.h"

#include <QTreeWidget>

bool HostListItem::operator<(const QTreeWidgetItem& other) const {
    const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
    if (column < 0) return false;  // no column chosen: the store's order
    const QVariant mine = data(column, kSortRole);
    const QVariant theirs = other.data(column, kSortRole);
    if (mine.isValid() && theirs.isValid() && mine != theirs) return mine.toLongLong() < theirs.toLongLong();
    const int byText = QString::localeAwareCompare(text(column), other.text(column));
    if (byText != 0 || column == 0) return byText < 0;
    return QString::localeAwareCompare(text(0), other.text(0)) < 0;  // ties in name order
}
