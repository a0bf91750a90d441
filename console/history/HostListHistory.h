#pragma once
// The host list's history columns: beside each check node its last response
// time ("42 ms", "failed") and a sparkline of its last 24 hours. The host
// list's own code only makes the columns and asks for them to be filled.
#include <cstdint>
#include <functional>
#include <string>

class QAction;
class QMenu;
class QTreeWidget;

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

// Adds "History..." (HistoryItem) to the list's menu: visible while a node
// of the list is focused, it opens the history window on the focused node's host (the host's
// stored name in `hostRole`) and, for a check node, on that check type.
QAction* AddHistoryMenuItem(QMenu* menu, QTreeWidget* list, int hostRole,
                            std::function<std::string()> historyDatabase);
