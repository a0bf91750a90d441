/*
 * Adds a response column and a 24-hour sparkline column to the host list and fills them from the
 * history store. Top-level items are hosts and their children are checks. Each check node is
 * mapped to its history check id, which is kept on the node. Its CheckSummary is then advanced
 * from what the node already shows and stored back for SparklineDelegate. HistoryColumnsInView
 * limits this work to the rows on screen, and it merges the refreshes asked for by scrolling,
 * expanding and resizing into one call. AddHistoryMenuItem opens the history window for the
 * focused node.
 */
#include "console/history/HostListHistory.h"

#include <QAction>
#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <utility>
#include <vector>

#include "console/history/HistoryText.h"
#include "console/history/HistoryWindow.h"
#include "console/history/SparklineDelegate.h"

void InstallHistoryColumns(QTreeWidget* list) {
    list->setColumnCount(3);
    list->setItemDelegateForColumn(kSparklineColumn, new SparklineDelegate(list));
    QHeaderView* header = list->header();
    // Column 0 takes the spare width, and the two history columns keep fixed widths; the sparkline
    // column is kSparklineWidth wide.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(kResponseColumn, QHeaderView::Fixed);
    header->setSectionResizeMode(kSparklineColumn, QHeaderView::Fixed);
    header->resizeSection(kResponseColumn, 64);
    header->resizeSection(kSparklineColumn, kSparklineWidth);
    if (QTreeWidgetItem* head = list->headerItem()) {
        head->setText(kResponseColumn, QStringLiteral("Response"));
        head->setText(kSparklineColumn, QStringLiteral("24 hours"));
    }
}

namespace {

// The history's check of each node, found once and kept on the node.
constexpr int kHistoryCheckIdRole = Qt::UserRole + 41;

}  // namespace

int FillHistoryColumns(QTreeWidget* list, const std::string& historyDatabase, int hostRole, std::int64_t now) {
    std::vector<QTreeWidgetItem*> nodes;
    // Only the second level is gathered, because the children of the host items are the check
    // nodes.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* host = list->topLevelItem(i);
        for (int j = 0; j < host->childCount(); ++j) nodes.push_back(host->child(j));
    }
    return FillHistoryColumns(nodes, historyDatabase, hostRole, now);
}

int FillHistoryColumns(const std::vector<QTreeWidgetItem*>& checkNodes, const std::string& historyDatabase,
                       int hostRole, std::int64_t now) {
    // Returns the number of nodes filled, which is 0 too when the store cannot be read.
    if (historyDatabase.empty() || checkNodes.empty()) return 0;
    // The nodes with a check in the history, and the summary each shows now.
    std::vector<std::pair<QTreeWidgetItem*, CheckSummary>> filled;
    try {
        // No busy wait is passed, so the reader uses its default BusyWait{0}.
        const HistoryReader reader(historyDatabase);
        // The nodes whose check is not known yet, looked up in one read.
        std::vector<QTreeWidgetItem*> unknown;
        std::vector<std::pair<std::string, std::string>> hostsAndTypes;
        for (QTreeWidgetItem* node : checkNodes) {
            // Host rows are skipped, and so is any node that already holds an id, so a found check
            // is looked up only once per node. The host comes from the parent's hostRole data and
            // the check type from the node's text.
            if (node->parent() == nullptr || node->data(kResponseColumn, kHistoryCheckIdRole).toLongLong() != 0)
                continue;
            unknown.push_back(node);
            hostsAndTypes.emplace_back(node->parent()->data(0, hostRole).toByteArray().toStdString(),
                                       node->text(0).toStdString());
        }
        const auto found = reader.FindChecks(hostsAndTypes);
        // found is in the same order as hostsAndTypes, so unknown[i] takes found[i]; a miss leaves
        // the id at 0.
        for (std::size_t i = 0; i < unknown.size(); ++i)
            if (found[i]) unknown[i]->setData(kResponseColumn, kHistoryCheckIdRole, QVariant::fromValue<qlonglong>(found[i]->Id));

        std::vector<std::int64_t> ids;
        for (QTreeWidgetItem* node : checkNodes) {
            const std::int64_t id = node->data(kResponseColumn, kHistoryCheckIdRole).toLongLong();
            if (node->parent() == nullptr || id == 0) continue;
            const QVariant shown = node->data(kSparklineColumn, kSparklineRole);
            // Starting from the summary the node already holds lets Advance read only the newer
            // tries. A node never filled starts empty and is read whole.
            filled.emplace_back(node, shown.isValid() ? shown.value<CheckSummary>() : CheckSummary{});
            ids.push_back(id);
        }
        std::vector<std::pair<std::int64_t, CheckSummary*>> toAdvance;
        toAdvance.reserve(filled.size());
        // The pointers into filled are taken only after filled has stopped growing, so they stay
        // valid through Advance.
        for (std::size_t i = 0; i < filled.size(); ++i) toAdvance.emplace_back(ids[i], &filled[i].second);
        reader.Advance(toAdvance, now);
    } catch (const std::exception&) {
        // On a store error no node is written, and the columns keep what they showed.
        return 0;
    }
    for (auto& [node, summary] : filled) {
        node->setText(kResponseColumn, LastResponseText(summary.Last));
        node->setTextAlignment(kResponseColumn, Qt::AlignRight | Qt::AlignVCenter);
        if (summary.Last)
            node->setToolTip(kResponseColumn, QStringLiteral("Last try: ") + PhaseText(*summary.Last));
        // The stored summary is the one the next fill starts from.
        node->setData(kSparklineColumn, kSparklineRole, QVariant::fromValue(std::move(summary)));
    }
    return static_cast<int>(filled.size());
}

HistoryColumnsInView::HistoryColumnsInView(QTreeWidget* list, int hostRole,
                                           std::function<std::string()> historyDatabase)
    : QObject(list), m_list(list), m_hostRole(hostRole), m_historyDatabase(std::move(historyDatabase)) {
    setObjectName(QStringLiteral("HistoryColumnsInView"));
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { RefreshSoon(); });
    connect(list, &QTreeWidget::itemExpanded, this, [this] { RefreshSoon(); });
    m_viewport = list->viewport();
    m_viewport->installEventFilter(this);
}

bool HistoryColumnsInView::eventFilter(QObject* watched, QEvent* event) {
    // The type first, and the list not asked: the viewport also sends events
    // while the list is being destroyed.
    if (event->type() == QEvent::Resize && watched == m_viewport) RefreshSoon();
    return QObject::eventFilter(watched, event);
}

void HistoryColumnsInView::RefreshSoon() {
    // A scroll moves the bar many times a second: the nodes are read once,
    // when the events of the moment have been handled.
    if (m_pending) return;
    m_pending = true;
    // A zero-delay timer runs after the queued events. m_pending is cleared before Refresh, so a
    // request made during Refresh schedules another.
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        Refresh();
    });
}

int HistoryColumnsInView::Refresh() { return Refresh(QDateTime::currentSecsSinceEpoch()); }

int HistoryColumnsInView::Refresh(std::int64_t now) {
    // The path is asked for on each refresh, so a changed setting takes effect on the next one.
    return FillHistoryColumns(CheckNodesInView(m_list), m_historyDatabase(), m_hostRole, now);
}

std::vector<QTreeWidgetItem*> HistoryColumnsInView::CheckNodesInView(QTreeWidget* list) {
    std::vector<QTreeWidgetItem*> nodes;
    const int height = list->viewport()->height();
    // The walk starts at the row at the top of the viewport and follows itemBelow, which passes
    // only shown rows. It stops at the first row whose top is below the viewport, and host rows
    // are passed over.
    for (QTreeWidgetItem* node = list->itemAt(0, 0); node != nullptr; node = list->itemBelow(node)) {
        if (list->visualItemRect(node).top() >= height) break;
        if (node->parent() != nullptr) nodes.push_back(node);
    }
    return nodes;
}

QAction* AddHistoryMenuItem(QMenu* menu, QTreeWidget* list, int hostRole,
                            std::function<std::string()> historyDatabase) {
    QAction* item = menu->addAction(QStringLiteral("History..."));
    item->setObjectName(QStringLiteral("HistoryItem"));
    // Shown exactly while a node is focused, as the list's other node commands.
    item->setVisible(list->currentItem() != nullptr);
    QObject::connect(list, &QTreeWidget::currentItemChanged, item,
                     [item](QTreeWidgetItem* current) { item->setVisible(current != nullptr); });
    // The path function is moved into the slot and called each time the item is used, so it gives
    // the current store.
    QObject::connect(item, &QAction::triggered, list, [list, hostRole, historyDatabase = std::move(historyDatabase)] {
        const QTreeWidgetItem* node = list->currentItem();
        if (node == nullptr) return;
        const std::string host = node->data(0, hostRole).toByteArray().toStdString();
        // A host node passes an empty check type, and SelectCheck then falls back to the host's
        // first check when that type finds nothing.
        const std::string scanType = node->parent() != nullptr ? node->text(0).toStdString() : std::string();
        HistoryWindow::Open(list->window(), historyDatabase(), host, scanType);
    });
    return item;
}
