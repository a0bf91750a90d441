#pragma once
// A node of the host list that sorts by what its column means: by the value
// of kSortRole where the column has one (a state's weight, a time), else by
// its text as the user's locale orders words.
#include <QTreeWidgetItem>

class HostListItem : public QTreeWidgetItem {
public:
    static constexpr int kSortRole = Qt::UserRole + 7;
    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem& other) const override;
};
