#pragma once
// The host list's history columns: beside each check node its last response
// time ("42 ms", "failed") and a sparkline of its last 24 hours. The host
// list's own code only makes the columns and asks for them to be filled.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QObject>

class QAction;
class QEvent;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

inline constexpr int kResponseColumn = 1;
inline constexpr int kSparklineColumn = 2;

// Gives `list` the two columns after its first, the sparkline painted by a
// SparklineDelegate.
void InstallHistoryColumns(QTreeWidget* list);

// Fills the columns of every check node (a child of a host node; the host's
// stored name in `hostRole` of the host node, the check type as the child's
// text) from `historyDatabase` as of `now`. Nodes without history, and every
// node when the file is missing or cannot be read, are left empty: the host
// list never fails for the history's sake. Returns how many nodes were filled.
int FillHistoryColumns(QTreeWidget* list, const std::string& historyDatabase, int hostRole, std::int64_t now);

// The same for the given check nodes; a node filled before is brought up to
// date by the tries since (HistoryReader::Advance), not read again.
int FillHistoryColumns(const std::vector<QTreeWidgetItem*>& checkNodes, const std::string& historyDatabase,
                       int hostRole, std::int64_t now);

// Keeps the columns of the check nodes in view filled: a node is read when it
// comes into view (the list filled, scrolled, a host expanded, the list made
// taller) and brought up to date at each Refresh. Nodes out of view are not
// read: with a try every minute, a day of one check is 1,440 samples, and a
// folder of thousands of checks would hold the window for seconds.
class HistoryColumnsInView : public QObject {
public:
    HistoryColumnsInView(QTreeWidget* list, int hostRole, std::function<std::string()> historyDatabase);

    // Fills or brings up to date the check nodes in view, as of now (or `now`).
    // Returns how many were filled.
    int Refresh();
    int Refresh(std::int64_t now);

    // The check nodes (of expanded hosts) that the list shows now, whole or in part.
    static std::vector<QTreeWidgetItem*> CheckNodesInView(QTreeWidget* list);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RefreshSoon();

    QTreeWidget* m_list;
    QObject* m_viewport = nullptr;  // only compared with, never called
    int m_hostRole;
    std::function<std::string()> m_historyDatabase;
    bool m_pending = false;
};

// Adds "History..." (HistoryItem) to the list's menu: visible while a node
// of the list is focused, it opens the history window on the focused node's host (the host's
// stored name in `hostRole`) and, for a check node, on that check type.
QAction* AddHistoryMenuItem(QMenu* menu, QTreeWidget* list, int hostRole,
                            std::function<std::string()> historyDatabase);
