#pragma once
// Draws a folder of the folder tree with, after its caption, how many checks
// below it are down (TForm9::kFolderDownRole), in red. The caption itself stays
// the node's text: the folder's path is made of the captions.
#include <QStyledItemDelegate>

class FolderCountDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QString BadgeText(int down);  // "3 down"

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
