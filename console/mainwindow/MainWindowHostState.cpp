// The checks' state in the main window: the host list's pictures, columns and
// tooltips, the down count of every folder, the search field and "Only
// problems", the count line, and the monitor line (mute, service not checking).
// All of it follows the store at every poll.
#include <QCheckBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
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
#include "store/HistoryTables.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString TimeText(std::int64_t at, std::int64_t now) {
    const QDateTime time = QDateTime::fromSecsSinceEpoch(at);
    if (time.date() == QDateTime::fromSecsSinceEpoch(now).date()) return time.toString(QStringLiteral("HH:mm"));
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString DurationText(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);
    const std::int64_t days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60;
    if (days > 0) return QStringLiteral("%1 d %2 h").arg(days).arg(hours);
    if (hours > 0) return QStringLiteral("%1 h %2 min").arg(hours).arg(minutes);
    if (minutes > 0) return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 s").arg(seconds);
}

QString Plural(int count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromLatin1(count == 1 ? one : many));
}

// Sets a value only where it changed: a refresh that changes nothing costs no
// repaint and no re-sort.
void Set(QTreeWidgetItem* node, int column, int role, const QVariant& value) {
    if (node->data(column, role) != value) node->setData(column, role, value);
}

void SetTimeColumn(QTreeWidgetItem* node, int column, std::optional<std::int64_t> at, std::int64_t now) {
    Set(node, column, Qt::DisplayRole, at ? TimeText(*at, now) : QString());
    Set(node, column, HostListItem::kSortRole, QVariant::fromValue<qlonglong>(at ? *at : 0));
}

QString CheckToolTip(const QString& checkType, const CheckView& view, std::int64_t now) {
    QString tip = checkType + QStringLiteral(": ") + QString::fromLatin1(CheckDisplayStateName(view.State));
    if (view.State == CheckDisplayState::NotChecked) {
        tip += view.LastCheck ? QString() : QStringLiteral(" (its host's \"Enable check\" is off, or it has not run yet)");
        return tip;
    }
    if (view.State != CheckDisplayState::Up && view.Since > 0)
        tip += QStringLiteral(" since ") + TimeText(view.Since, now) + QStringLiteral(" (") +
               DurationText(now - view.Since) + ')';
    if (view.State == CheckDisplayState::Failing) tip += QStringLiteral(", %1 failed").arg(Plural(view.FailCount, "try", "tries"));
    if (view.LastCheck) tip += QStringLiteral("\nLast check: ") + TimeText(*view.LastCheck, now);
    if (view.State != CheckDisplayState::Up && !view.LastMessage.empty())
        tip += QStringLiteral("\nLast message: ") + Q(view.LastMessage);
    if (view.State == CheckDisplayState::Acknowledged) {
        tip += QStringLiteral("\nAcknowledged by ") + Q(view.AckBy);
        if (view.AckUntil) tip += QStringLiteral(" until ") + TimeText(*view.AckUntil, now);
        if (!view.AckNote.empty()) tip += QStringLiteral(": ") + Q(view.AckNote);
    }
    return tip;
}

// The rows of one host node (text "host (ip)") by check type, in table order.
using RowsByNode = std::unordered_map<std::string, std::vector<const HostRow*>>;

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
    std::sort(shown.begin(), shown.end());
    std::sort(stored.begin(), stored.end());
    return shown == stored;
}

}  // namespace

void TForm9::SetStatePollInterval(int ms) { m_statePoll->setInterval(ms); }

void TForm9::ShowHostColumns(bool withState) {
    QTreeWidget* list = m_cxTreeList1;
    if (withState == (list->columnCount() == kHostColumnCount)) return;
    if (withState) {
        list->setColumnCount(kHostColumnCount);
        list->setHeaderLabels({QStringLiteral("Host"), QStringLiteral("State"), QStringLiteral("Since"),
                               QStringLiteral("Last check")});
        list->setHeaderHidden(false);
        QHeaderView* header = list->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
        for (int c = kStateColumn; c < kHostColumnCount; ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
        // Rows stay in the store's order until the user picks a column.
        header->setSortIndicator(-1, Qt::AscendingOrder);
        list->setSortingEnabled(true);
    } else {
        list->setSortingEnabled(false);
        list->setColumnCount(1);
        list->setHeaderHidden(true);
        list->header()->setStretchLastSection(true);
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
        all = Folders().CheckRows();
    } catch (const std::exception& error) {
        if (m_stateError.isEmpty()) m_stateError = QString::fromUtf8(error.what());
        UpdateMonitorStateLabel(now);
        return;
    }
    std::vector<HostRow> rows;
    for (const HostRow& row : all)
        if (row.Folder == path) rows.push_back(row);
    // Hosts added, edited or removed since the list was filled (here or by
    // another console) bring a refill, which keeps the selection and expansion.
    if (!SameChecks(m_cxTreeList1, rows)) FillHostList(rows);
    if (available || m_stateError.isEmpty()) ApplyHostState(rows, now);
    UpdateFolderCounts(available ? all : std::vector<HostRow>{});
    UpdateMonitorStateLabel(now);
}

void TForm9::ApplyHostState(const std::vector<HostRow>& rows, std::int64_t now) {
    const bool withState = m_checkStates->Available();
    QTreeWidget* list = m_cxTreeList1;
    ShowHostColumns(withState);
    list->setSortingEnabled(false);  // sorted once at the end, not at every change
    if (withState) {
        RowsByNode byNode;
        for (const HostRow& row : rows) byNode[RowKey(row.Host, row.IP, row.CheckType)].push_back(&row);
        std::unordered_map<std::string, std::size_t> used;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* host = list->topLevelItem(i);
            const std::string hostName = StoredHost(host);
            const QString hostText = host->text(0);
            const std::string ip = host->data(0, kHostAddressRole).toByteArray().toStdString();
            CheckDisplayState worst = CheckDisplayState::NotChecked;
            std::optional<std::int64_t> worstSince, lastCheck;
            int problems = 0;
            for (int c = 0; c < host->childCount(); ++c) {
                QTreeWidgetItem* check = host->child(c);
                const std::string key = RowKey(hostName, ip, check->text(0).toStdString());
                const auto found = byNode.find(key);
                std::size_t& n = used[key];
                HostRow fallback;
                fallback.Host = hostName;
                fallback.CheckType = check->text(0).toStdString();
                fallback.IP = ip;
                const HostRow& row =
                    found != byNode.end() && n < found->second.size() ? *found->second[n++] : fallback;
                const CheckView view = m_checkStates->StateOf(row, now);
                const auto weight = static_cast<int>(view.State);
                if (check->data(0, kCheckStateRole) != weight) {
                    check->setIcon(0, m_statePictures->Icon(view.State));
                    check->setData(0, kCheckStateRole, weight);
                }
                Set(check, kStateColumn, Qt::DisplayRole, QString::fromLatin1(CheckDisplayStateName(view.State)));
                Set(check, kStateColumn, HostListItem::kSortRole, weight);
                const bool problem = IsProblem(view.State);
                SetTimeColumn(check, kSinceColumn, problem && view.Since > 0 ? std::optional(view.Since) : std::nullopt,
                              now);
                SetTimeColumn(check, kLastCheckColumn, view.LastCheck, now);
                Set(check, kNameColumn, Qt::ToolTipRole, CheckToolTip(check->text(0), view, now));
                problems += problem ? 1 : 0;
                if (view.LastCheck && (!lastCheck || *view.LastCheck > *lastCheck)) lastCheck = view.LastCheck;
                if (view.State > worst) {
                    worst = view.State;
                    worstSince.reset();
                }
                if (view.State == worst && problem && view.Since > 0 && (!worstSince || view.Since < *worstSince))
                    worstSince = view.Since;
            }
            const auto weight = static_cast<int>(worst);
            if (host->data(kStateColumn, kCheckStateRole) != weight) {
                host->setIcon(kStateColumn, m_statePictures->Icon(worst));
                host->setData(kStateColumn, kCheckStateRole, weight);
            }
            Set(host, kNameColumn, kCheckStateRole, weight);
            Set(host, kStateColumn, Qt::DisplayRole, QString::fromLatin1(CheckDisplayStateName(worst)));
            Set(host, kStateColumn, HostListItem::kSortRole, weight);
            SetTimeColumn(host, kSinceColumn, worstSince, now);
            SetTimeColumn(host, kLastCheckColumn, lastCheck, now);
            Set(host, kNameColumn, Qt::ToolTipRole,
                hostText + QStringLiteral(": ") + QString::fromLatin1(CheckDisplayStateName(worst)) +
                    (problems > 0 ? QStringLiteral(" (%1 of %2)").arg(problems).arg(
                                        Plural(host->childCount(), "check", "checks"))
                                  : QString()));
        }
    }
    list->setSortingEnabled(withState);
    ApplyHostFilter();
}

void TForm9::UpdateFolderCounts(const std::vector<HostRow>& allRows) {
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    // Down checks by the folder they are filed in; a node counts its own and
    // those of every folder whose path begins with its path.
    std::unordered_map<std::string, int> downByFolder;
    for (const HostRow& row : allRows) {
        const CheckDisplayState state = m_checkStates->StateOf(row, now).State;
        if (state == CheckDisplayState::Down || state == CheckDisplayState::Acknowledged) ++downByFolder[row.Folder];
    }
    for (QTreeWidgetItemIterator it(m_sTreeView1); *it != nullptr; ++it) {
        const std::string prefix = FolderPath(*it) + '\\';
        int down = 0;
        for (const auto& [folder, count] : downByFolder)
            if (folder.compare(0, prefix.size(), prefix) == 0) down += count;
        Set(*it, 0, kFolderDownRole, down);
        Set(*it, 0, Qt::ToolTipRole, down > 0 ? Plural(down, "check down", "checks down") + QStringLiteral(" in this folder and below")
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
    QString text = Plural(hosts, "host", "hosts") + QStringLiteral(", ") + Plural(checks, "check", "checks");
    if (withState) {
        QStringList problems;
        for (CheckDisplayState state : {CheckDisplayState::Down, CheckDisplayState::Failing,
                                        CheckDisplayState::Acknowledged, CheckDisplayState::Unknown})
            if (const int n = byState[static_cast<std::size_t>(state)]; n > 0)
                problems << QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(CheckDisplayStateName(state)));
        if (!problems.isEmpty()) text += QStringLiteral(": ") + problems.join(QStringLiteral(", "));
    }
    if (shownHosts != hosts || shownChecks != checks)
        text += QStringLiteral(" (showing %1, %2)").arg(Plural(shownHosts, "host", "hosts"),
                                                        Plural(shownChecks, "check", "checks"));
    m_countLabel->setText(text);
}

void TForm9::UpdateMonitorStateLabel(std::int64_t now) {
    QStringList parts;
    bool warn = false;
    if (m_checkStates->Available()) {
        const MonitorStateRow& monitor = m_checkStates->Monitor();
        if (monitor.Muted(now)) {
            QString muted = QStringLiteral("Alerts muted until ") + TimeText(monitor.MuteUntil, now);
            if (!monitor.MutedBy.empty()) muted += QStringLiteral(" by ") + Q(monitor.MutedBy);
            parts << muted;
        }
        const std::int64_t pause = std::int64_t{std::max(m_optionInfo.ScanTimeOut, 1)} * 60;
        if (monitor.LastCycleEnd && now - *monitor.LastCycleEnd > NotCheckingAfterSeconds(pause)) {
            // Late: the service stopped, or runs and does not get through its cycles.
            const bool running = m_serviceRunning ? m_serviceRunning() : false;
            parts << (running ? QStringLiteral("Not checking: no check since ")
                              : QStringLiteral("Service stopped: no check since ")) +
                         TimeText(*monitor.LastCycleEnd, now);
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
