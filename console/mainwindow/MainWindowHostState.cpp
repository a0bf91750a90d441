// The checks' state in the main window: the host list's pictures, columns and
// tooltips, the down count of every folder, the search field and "Only
// problems", the count line, and the monitor line (mute, service not checking).
// All of it follows the store at every poll.
#include <QCheckBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <unordered_map>

#include "console/mainwindow/CheckStateStore.h"
#include "console/mainwindow/FolderStore.h"
#include "console/mainwindow/HostListItem.h"
#include "console/mainwindow/MainWindow.h"
#include "console/mainwindow/StatePictures.h"
#include "console/mainwindow/StateTexts.h"
#include "store/HistoryTables.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// TimeText of one refresh: the local time of a moment is slow to work out, and
// thousands of checks share the cycle's time and a few starts of outages.
class TimeTexts {
public:
    explicit TimeTexts(std::int64_t now) : m_now(now) {}
    const QString& operator()(std::int64_t at) {
        auto [it, added] = m_texts.try_emplace(at);
        if (added) it->second = StateTimeText(at, m_now);
        return it->second;
    }

private:
    std::int64_t m_now;
    std::unordered_map<std::int64_t, QString> m_texts;
};

void SetTimeColumn(QTreeWidgetItem* node, int column, std::optional<std::int64_t> at, TimeTexts& times) {
    node->setData(column, Qt::DisplayRole, at ? times(*at) : QString());
    node->setData(column, HostListItem::kSortRole, QVariant::fromValue<qlonglong>(at ? *at : 0));
}

void SetStateColumns(QTreeWidgetItem* node, CheckDisplayState state, std::optional<std::int64_t> since,
                     std::optional<std::int64_t> lastCheck, TimeTexts& times) {
    node->setData(TForm9::kStateColumn, Qt::DisplayRole, QString::fromLatin1(CheckDisplayStateName(state)));
    node->setData(TForm9::kStateColumn, HostListItem::kSortRole, static_cast<int>(state));
    SetTimeColumn(node, TForm9::kSinceColumn, since, times);
    SetTimeColumn(node, TForm9::kLastCheckColumn, lastCheck, times);
}

std::string RowKey(const std::string& host, const std::string& ip, const std::string& checkType) {
    return host + '\n' + ip + '\n' + checkType;
}

// The checks the list shows and those the rows name, in any order: the same
// when nothing was added or removed since the list was filled.
bool SameChecks(const QTreeWidget* list, const std::vector<HostRow>& rows) {
    std::vector<std::string> shown, stored;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* host = list->topLevelItem(i);
        const std::string hostName = host->data(0, TForm9::kHostNameRole).toByteArray().toStdString();
        const std::string ip = host->data(0, TForm9::kHostAddressRole).toByteArray().toStdString();
        for (int c = 0; c < host->childCount(); ++c)
            shown.push_back(RowKey(hostName, ip, host->child(c)->text(0).toStdString()));
    }
    if (shown.size() != rows.size()) return false;
    stored.reserve(rows.size());
    for (const HostRow& row : rows) stored.push_back(RowKey(row.Host, row.IP, row.CheckType));
    if (shown == stored) return true;  // the store's order, no column chosen
    std::sort(shown.begin(), shown.end());
    std::sort(stored.begin(), stored.end());
    return shown == stored;
}

// The same checks in the same order.
bool SameRowKeys(const std::vector<HostRow>& a, const std::vector<HostRow>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const HostRow& x, const HostRow& y) {
        return x.Host == y.Host && x.IP == y.IP && x.CheckType == y.CheckType;
    });
}

void ShowCheck(HostListItem* check, const CheckView& view, StatePictures& pictures, TimeTexts& times) {
    const bool since = HasProblemSince(view.State) && view.Since > 0;
    check->setIcon(0, pictures.Icon(view.State));
    check->setData(0, TForm9::kCheckStateRole, static_cast<int>(view.State));
    SetStateColumns(check, view.State, since ? std::optional(view.Since) : std::nullopt,
                    view.LastCheck, times);
    check->SetView(view);
}

// A host shows the heaviest state of its checks, since the earliest start
// among the checks in that state, and its latest check.
void ShowHost(HostListItem* host, bool always, StatePictures& pictures, TimeTexts& times) {
    HostListItem::Summary summary;
    for (int c = 0; c < host->childCount(); ++c) {
        const auto* check = dynamic_cast<const HostListItem*>(host->child(c));
        if (check == nullptr || !check->View()) continue;
        const CheckView& view = *check->View();
        const bool problem = IsProblem(view.State);
        summary.Problems += problem ? 1 : 0;
        if (view.LastCheck && (!summary.LastCheck || *view.LastCheck > *summary.LastCheck))
            summary.LastCheck = view.LastCheck;
        if (view.State > summary.Worst) {
            summary.Worst = view.State;
            summary.Since.reset();
        }
        if (view.State == summary.Worst && HasProblemSince(view.State) && view.Since > 0 &&
            (!summary.Since || view.Since < *summary.Since))
            summary.Since = view.Since;
    }
    if (!always && host->HostSummary() == summary) return;
    host->setIcon(TForm9::kStateColumn, pictures.Icon(summary.Worst));
    host->setData(0, TForm9::kCheckStateRole, static_cast<int>(summary.Worst));
    SetStateColumns(host, summary.Worst, summary.Since, summary.LastCheck, times);
    host->SetHostSummary(summary);
}

}  // namespace

void TForm9::SetStatePollInterval(int ms) { m_statePoll->setInterval(ms); }

void TForm9::ShowHostColumns(bool withState) {
    QTreeWidget* list = m_cxTreeList1;
    if (withState == (list->columnCount() == kHostColumnCount)) return;
    QHeaderView* header = list->header();
    if (withState) {
        list->setColumnCount(kHostColumnCount);
        QTreeWidgetItem* head = list->headerItem();
        head->setText(kNameColumn, QStringLiteral("Host"));
        head->setText(kStateColumn, QStringLiteral("State"));
        head->setText(kSinceColumn, QStringLiteral("Since"));
        head->setText(kLastCheckColumn, QStringLiteral("Last check"));
        list->setHeaderHidden(false);
        // Widths from the longest texts, not from the rows: measuring thousands of
        // rows at every poll would cost more than the poll. The last column takes
        // what a wide window leaves; a narrow one scrolls.
        const QFontMetrics metrics(list->font());
        const int icon = list->iconSize().isValid() ? list->iconSize().width() : 16;
        header->setSectionResizeMode(kNameColumn, QHeaderView::Interactive);
        header->resizeSection(kNameColumn, metrics.horizontalAdvance(QStringLiteral("mail-server-01 (192.168.100.200)")) + 48);
        header->resizeSection(kStateColumn, metrics.horizontalAdvance(QStringLiteral("acknowledged")) + icon + 24);
        for (int c : {kSinceColumn, kLastCheckColumn})
            header->resizeSection(c, metrics.horizontalAdvance(QStringLiteral("2026-12-31 23:59")) + 16);
        header->setStretchLastSection(true);
        header->moveSection(header->visualIndex(kStateColumn), 1);  // the state beside the name
        // Rows stay in the store's order until the user picks a column.
        header->setSortIndicator(-1, Qt::AscendingOrder);
        list->setSortingEnabled(true);
    } else {
        list->setSortingEnabled(false);
        list->setColumnCount(kStateColumn);  // the name and the history's columns
        header->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
        header->setStretchLastSection(false);
        list->setHeaderHidden(true);
    }
}

void TForm9::RefreshHostState() {
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    m_stateError.clear();
    bool available = false;
    try {
        available = m_checkStates->Load();
    } catch (const std::exception& error) {
        // A busy moment of the service or a missing file: shown in the monitor
        // line, and the next poll tries again.
        m_stateError = QString::fromUtf8(error.what());
    }
    QTreeWidgetItem* folder = m_sTreeView1->currentItem();
    const std::string path = folder != nullptr ? FolderPath(folder) + '\\' : std::string();
    std::vector<HostRow> all;
    try {
        // The poll never waits long for a busy database: the next one comes soon.
        all = FolderStore(m_scannerInfo.DatabasePath, BusyWait{0}).CheckRows();
    } catch (const std::exception& error) {
        if (m_stateError.isEmpty()) m_stateError = QString::fromUtf8(error.what());
        UpdateMonitorStateLabel(now);
        return;
    }
    // One pass over every check: the down count of each folder, and the state of
    // the selected folder's checks.
    std::vector<HostRow> rows;
    std::vector<CheckView> views;
    std::unordered_map<std::string, int> downByFolder;
    for (HostRow& row : all) {
        const CheckView view = available ? m_checkStates->StateOf(row, now) : CheckView{};
        if (view.State == CheckDisplayState::Down || view.State == CheckDisplayState::Acknowledged)
            ++downByFolder[row.Folder];
        if (row.Folder != path) continue;
        rows.push_back(std::move(row));
        views.push_back(view);
    }
    // Hosts added, edited or removed since the list was filled (here or by
    // another console) bring a refill, which keeps the selection and expansion.
    // The rows the list was last brought up to date with, untouched since: no
    // need to compare the list with them.
    const bool listUnchanged = !m_rowItems.empty() && SameRowKeys(rows, m_lastRows);
    if (!listUnchanged && !SameChecks(m_cxTreeList1, rows)) FillHostList(rows);
    // A state that could not be read leaves the last one shown until the next poll.
    if (m_stateError.isEmpty()) {
        ApplyHostState(rows, views, now);
        UpdateFolderCounts(downByFolder);
    }
    UpdateMonitorStateLabel(now);
}

void TForm9::ApplyHostState(const std::vector<HostRow>& rows, const std::vector<CheckView>& views,
                            std::int64_t now) {
    const bool withState = m_checkStates->Available();
    QTreeWidget* list = m_cxTreeList1;
    ShowHostColumns(withState);
    bool changed = false;
    // A new day: every time is written anew ("10:42" becomes "2026-12-12 10:42").
    const qint64 day = QDateTime::fromSecsSinceEpoch(now).date().toJulianDay();
    const bool newDay = day != m_stateDay;
    m_stateDay = day;
    if (withState) {
        // Thousands of changed values are told to the view once, at the end, not
        // one signal each (the view would look each item up in its rows, and
        // re-sort the list at each).
        const QSignalBlocker quiet(list->model());
        TimeTexts times(now);
        if (!newDay && !m_rowItems.empty() && SameRowKeys(rows, m_lastRows)) {
            // The usual poll: the same checks; only those whose state changed,
            // and their hosts, are touched.
            std::vector<HostListItem*> hosts;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                HostListItem* check = m_rowItems[r];
                if (check == nullptr || (check->View() && *check->View() == views[r])) continue;
                ShowCheck(check, views[r], *m_statePictures, times);
                changed = true;
                if (auto* host = dynamic_cast<HostListItem*>(check->parent())) hosts.push_back(host);
            }
            std::sort(hosts.begin(), hosts.end());
            hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
            for (HostListItem* host : hosts) ShowHost(host, false, *m_statePictures, times);
        } else {
            // Every node found by its host, address and check type (the list may be
            // sorted), each one remembered by its row for the polls to come.
            std::unordered_map<std::string, std::vector<std::size_t>> byNode;
            for (std::size_t r = 0; r < rows.size(); ++r)
                byNode[RowKey(rows[r].Host, rows[r].IP, rows[r].CheckType)].push_back(r);
            std::unordered_map<std::string, std::size_t> used;
            m_rowItems.assign(rows.size(), nullptr);
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                auto* host = dynamic_cast<HostListItem*>(list->topLevelItem(i));
                if (host == nullptr) continue;
                const std::string hostName = StoredHost(host);
                const std::string ip = host->data(0, kHostAddressRole).toByteArray().toStdString();
                for (int c = 0; c < host->childCount(); ++c) {
                    auto* check = dynamic_cast<HostListItem*>(host->child(c));
                    if (check == nullptr) continue;
                    const std::string key = RowKey(hostName, ip, check->text(0).toStdString());
                    const auto found = byNode.find(key);
                    std::size_t& n = used[key];
                    CheckView view;
                    if (found != byNode.end() && n < found->second.size()) {
                        const std::size_t r = found->second[n++];
                        m_rowItems[r] = check;
                        view = views[r];
                    }
                    if (newDay || !check->View() || *check->View() != view)
                        ShowCheck(check, view, *m_statePictures, times);
                }
                ShowHost(host, newDay, *m_statePictures, times);
            }
            m_lastRows = rows;
            changed = true;
        }
    }
    list->viewport()->update();
    // With the model's signals held back, no change re-sorted the list: it is
    // sorted once here, by the column the user chose, if anything changed.
    if (changed && list->isSortingEnabled() && list->header()->sortIndicatorSection() >= 0)
        list->sortByColumn(list->header()->sortIndicatorSection(), list->header()->sortIndicatorOrder());
    ApplyHostFilter();
}

void TForm9::UpdateFolderCounts(const std::unordered_map<std::string, int>& downByFolder) {
    // A folder counts the checks filed in it and in every folder whose path
    // begins with its path.
    for (QTreeWidgetItemIterator it(m_sTreeView1); *it != nullptr; ++it) {
        const std::string prefix = FolderPath(*it) + '\\';
        int down = 0;
        for (const auto& [folder, count] : downByFolder)
            if (folder.compare(0, prefix.size(), prefix) == 0) down += count;
        if ((*it)->data(0, kFolderDownRole).toInt() == down && (*it)->data(0, kFolderDownRole).isValid()) continue;
        (*it)->setData(0, kFolderDownRole, down);
        (*it)->setData(0, Qt::ToolTipRole, down > 0 ? StatePlural(down, "check down", "checks down") +
                                                          QStringLiteral(" in this folder and below")
                                                    : QVariant());
    }
}

void TForm9::ApplyHostFilter() {
    const QString text = m_searchEdit->text().trimmed();
    const bool onlyProblems = m_onlyProblemsCheck->isChecked();
    auto matches = [&text](const QString& value) { return text.isEmpty() || value.contains(text, Qt::CaseInsensitive); };
    auto problem = [](const QTreeWidgetItem* check) {
        const QVariant state = check->data(0, kCheckStateRole);
        return state.isValid() && IsProblem(static_cast<CheckDisplayState>(state.toInt()));
    };
    for (int i = 0; i < m_cxTreeList1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* host = m_cxTreeList1->topLevelItem(i);
        const bool hostMatches = matches(host->text(0));  // name and address
        bool anyShown = false;
        for (int c = 0; c < host->childCount(); ++c) {
            QTreeWidgetItem* check = host->child(c);
            const bool shown = (hostMatches || matches(check->text(0))) && (!onlyProblems || problem(check));
            if (check->isHidden() == shown) check->setHidden(!shown);
            anyShown = anyShown || shown;
        }
        const bool shown = anyShown || (host->childCount() == 0 && hostMatches && !onlyProblems);
        if (host->isHidden() == shown) host->setHidden(!shown);
    }
    UpdateCountLabel();
}

void TForm9::UpdateCountLabel() {
    int hosts = 0, checks = 0, shownHosts = 0, shownChecks = 0;
    std::array<int, kCheckDisplayStateCount> byState{};
    bool withState = false;
    for (int i = 0; i < m_cxTreeList1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* host = m_cxTreeList1->topLevelItem(i);
        ++hosts;
        shownHosts += host->isHidden() ? 0 : 1;
        for (int c = 0; c < host->childCount(); ++c) {
            const QTreeWidgetItem* check = host->child(c);
            ++checks;
            shownChecks += !host->isHidden() && !check->isHidden() ? 1 : 0;
            if (const QVariant state = check->data(0, kCheckStateRole); state.isValid()) {
                withState = true;
                ++byState[static_cast<std::size_t>(state.toInt())];
            }
        }
    }
    QString text = StatePlural(hosts, "host", "hosts") + QStringLiteral(", ") + StatePlural(checks, "check", "checks");
    if (withState) {
        QStringList problems;
        for (CheckDisplayState state : {CheckDisplayState::Down, CheckDisplayState::Failing,
                                        CheckDisplayState::Acknowledged, CheckDisplayState::Unknown})
            if (const int n = byState[static_cast<std::size_t>(state)]; n > 0)
                problems << QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(CheckDisplayStateName(state)));
        if (!problems.isEmpty()) text += QStringLiteral(": ") + problems.join(QStringLiteral(", "));
    }
    if (shownHosts != hosts || shownChecks != checks)
        text += QStringLiteral(" (showing %1, %2)").arg(StatePlural(shownHosts, "host", "hosts"),
                                                        StatePlural(shownChecks, "check", "checks"));
    m_countLabel->setText(text);
}

void TForm9::UpdateMonitorStateLabel(std::int64_t now) {
    QStringList parts;
    bool warn = false;
    if (m_checkStates->Available()) {
        const MonitorStateRow& monitor = m_checkStates->Monitor();
        if (monitor.Muted(now)) {
            QString muted = QStringLiteral("Alerts muted until ") + StateTimeText(monitor.MuteUntil, now);
            if (!monitor.MutedBy.empty()) muted += QStringLiteral(" by ") + Q(monitor.MutedBy);
            parts << muted;
        }
        const std::int64_t pause = std::int64_t{std::max(m_optionInfo.ScanTimeOut, 1)} * 60;
        if (monitor.LastCycleEnd && now - *monitor.LastCycleEnd > NotCheckingAfterSeconds(pause)) {
            // Late: the service stopped, or runs and does not get through its cycles.
            const bool running = m_serviceRunning ? m_serviceRunning() : false;
            parts << (running ? QStringLiteral("Not checking: no check since ")
                              : QStringLiteral("Service stopped: no check since ")) +
                         StateTimeText(*monitor.LastCycleEnd, now);
            warn = true;
        }
        if (monitor.Isolated) {
            parts << QStringLiteral("No network: the last check could not reach the connectivity address");
            warn = true;
        }
    }
    if (!m_stateError.isEmpty()) {
        parts << QStringLiteral("State not read: ") + m_stateError;
        warn = true;
    }
    const QString text = parts.join(QStringLiteral("  \u00b7  "));
    m_monitorStateLabel->setText(text);
    m_monitorStateLabel->setVisible(!text.isEmpty());
    m_monitorStateLabel->setStyleSheet(text.isEmpty() ? QString()
                                       : warn ? QStringLiteral("QLabel { background: #fde2c4; color: #7a3300; padding: 1px 6px; }")
                                              : QStringLiteral("QLabel { background: #dce8f8; color: #1f3f73; padding: 1px 6px; }"));
}
