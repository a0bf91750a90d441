#include "console/history/HostListHistory.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>
#include <map>
#include <utility>
#include <vector>

#include "console/history/HistoryText.h"
#include "console/history/HistoryWindow.h"
#include "console/history/SparklineDelegate.h"

void InstallHistoryColumns(QTreeWidget* list) {
    list->setColumnCount(3);
    list->setItemDelegateForColumn(kSparklineColumn, new SparklineDelegate(list));
    QHeaderView* header = list->header();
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

int FillHistoryColumns(QTreeWidget* list, const std::string& historyDatabase, int hostRole, std::int64_t now) {
    if (historyDatabase.empty()) return 0;
    // The check nodes and the history's check of each (host, type).
    std::vector<std::pair<QTreeWidgetItem*, std::int64_t>> nodes;
    std::vector<std::int64_t> ids;
    std::vector<CheckSummary> summaries;
    try {
        const HistoryReader reader(historyDatabase);
        std::map<std::pair<std::string, std::string>, std::int64_t> checks;
        for (const HistoryCheck& check : reader.LastSampledChecks())
            checks.emplace(std::pair(check.Host, check.ScanType), check.Id);
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* host = list->topLevelItem(i);
            const std::string name = host->data(0, hostRole).toByteArray().toStdString();
            for (int j = 0; j < host->childCount(); ++j) {
                QTreeWidgetItem* node = host->child(j);
                const auto found = checks.find({name, node->text(0).toStdString()});
                if (found == checks.end()) continue;
                nodes.emplace_back(node, found->second);
                ids.push_back(found->second);
            }
        }
        summaries = reader.Summaries(ids, now);
    } catch (const std::exception&) {
        return 0;
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        QTreeWidgetItem* node = nodes[i].first;
        const CheckSummary& summary = summaries[i];
        node->setText(kResponseColumn, LastResponseText(summary.Last));
        node->setTextAlignment(kResponseColumn, Qt::AlignRight | Qt::AlignVCenter);
        node->setData(kSparklineColumn, kSparklineRole, QVariant::fromValue(summary));
        if (summary.Last)
            node->setToolTip(kResponseColumn, QStringLiteral("Last try: ") + PhaseText(*summary.Last));
    }
    return static_cast<int>(nodes.size());
}

QAction* AddHistoryMenuItem(QMenu* menu, QTreeWidget* list, int hostRole,
                            std::function<std::string()> historyDatabase) {
    QAction* item = menu->addAction(QStringLiteral("History..."));
    item->setObjectName(QStringLiteral("HistoryItem"));
    // Shown exactly while a node is focused, as the list's other node commands.
    item->setVisible(list->currentItem() != nullptr);
    QObject::connect(list, &QTreeWidget::currentItemChanged, item,
                     [item](QTreeWidgetItem* current) { item->setVisible(current != nullptr); });
    QObject::connect(item, &QAction::triggered, list, [list, hostRole, historyDatabase = std::move(historyDatabase)] {
        const QTreeWidgetItem* node = list->currentItem();
        if (node == nullptr) return;
        const std::string host = node->data(0, hostRole).toByteArray().toStdString();
        const std::string scanType = node->parent() != nullptr ? node->text(0).toStdString() : std::string();
        HistoryWindow::Open(list->window(), historyDatabase(), host, scanType);
    });
    return item;
}
