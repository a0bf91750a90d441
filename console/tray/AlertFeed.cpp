#include "console/tray/AlertFeed.h"

#include <QDateTime>
#include <algorithm>
#include <unordered_set>

#include "store/CheckState.h"
#include "store/Database.h"

void AlertFeed::StartAt(std::int64_t now) {
    m_lastEnded = now;
    m_idsAtLast.clear();
}

namespace {

// A down notice and a reminder write the same Errors row; the check's state
// tells them apart: the first failed cycle of an outage is the down notice.
// (A down notice held back by a mute that has ended reads as a reminder.)
// One read of the checks down for all the rows: after a large outage a lookup
// per row held the window too long.
void MarkReminders(Database& db, std::vector<AlertItem>& items) {
    std::unordered_set<CheckKey, CheckKeyHash> later;
    auto q = db.Prepare("SELECT Host, ScanType, Port FROM CheckState WHERE State='down' AND FailCount > 1;");
    while (q.Step()) later.insert({q.ColumnText(0), q.ColumnText(1), q.ColumnText(2)});
    for (AlertItem& item : items) {
        const bool reminder = later.count({item.Row.Host, item.Row.ScanType, item.Row.Port}) > 0;
        item.Kind = reminder ? AlertKind::Reminder : AlertKind::Down;
    }
}

}  // namespace

std::vector<AlertItem> AlertFeed::Poll(const AlertFeedOptions& options) {
    std::vector<AlertItem> items;
    FailureStore(m_file).PollNewFailures([&](const FailureRow& row) { items.push_back({AlertKind::Failure, row}); });
    if (!options.NotifyOnChange) return items;

    auto db = Database::Open(m_file);
    if (!HasAlertTables(db)) return items;
    if (options.Reminders) MarkReminders(db, items);
    else
        for (AlertItem& item : items) item.Kind = AlertKind::Down;
    if (!options.RecoveryNotice) return items;

    // The service sends no recovery notice while muted.
    const std::int64_t muteUntil = LoadMonitorState(db).MuteUntil;
    auto q = db.Prepare(
        "SELECT Id, Host, IPAddress, ScanType, Port, Started, Ended, FailedChecks, LastMessage FROM Outages "
        "WHERE Ended IS NOT NULL AND Ended >= ?1 ORDER BY Ended, Id;");
    q.Bind(1, m_lastEnded);
    while (q.Step()) {
        const std::int64_t id = q.ColumnInt64(0);
        const std::int64_t ended = q.ColumnInt64(6);
        if (ended == m_lastEnded && std::find(m_idsAtLast.begin(), m_idsAtLast.end(), id) != m_idsAtLast.end())
            continue;
        if (ended != m_lastEnded) {
            m_lastEnded = ended;
            m_idsAtLast.clear();
        }
        m_idsAtLast.push_back(id);
        if (muteUntil > ended) continue;
        AlertItem item;
        item.Kind = AlertKind::Recovery;
        item.Row.Host = q.ColumnText(1);
        item.Row.IPAddress = q.ColumnText(2);
        item.Row.ScanType = q.ColumnText(3);
        item.Row.Port = q.ColumnText(4);
        item.Row.ErrorText = q.ColumnText(8);
        item.Row.ErrorDate =
            QDateTime::fromSecsSinceEpoch(ended).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
        item.DownSeconds = std::max<std::int64_t>(0, ended - q.ColumnInt64(5));
        item.FailedChecks = q.ColumnInt(7);
        items.push_back(std::move(item));
    }
    return items;
}
