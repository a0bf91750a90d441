#pragma once
// A node of the host list. It sorts by what its column means: by the value of
// kSortRole where the column has one (a state's weight, a time), else by its
// text, ignoring case. It keeps the state it shows, so that
// a poll that brings nothing new changes nothing, and its tooltip is written
// when asked for (it tells for how long a check has been down).
#include <QTreeWidgetItem>
#include <optional>

#include "console/mainwindow/CheckStateStore.h"

class HostListItem : public QTreeWidgetItem {
public:
    static constexpr int kSortRole = Qt::UserRole + 7;
    using QTreeWidgetItem::QTreeWidgetItem;

    // Of a check node.
    const std::optional<CheckView>& View() const { return m_view; }
    void SetView(const CheckView& view) { m_view = view; }

    // Of a host node: its checks' heaviest state and how many are problems.
    struct Summary {
        CheckDisplayState Worst = CheckDisplayState::NotChecked;
        int Problems = 0;
        std::optional<std::int64_t> Since;
        std::optional<std::int64_t> LastCheck;
        bool operator==(const Summary&) const = default;
    };
    const std::optional<Summary>& HostSummary() const { return m_summary; }
    void SetHostSummary(const Summary& summary) { m_summary = summary; }

    QVariant data(int column, int role) const override;
    bool operator<(const QTreeWidgetItem& other) const override;

private:
    std::optional<CheckView> m_view;
    std::optional<Summary> m_summary;
};
