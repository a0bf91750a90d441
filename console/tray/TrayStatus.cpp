/*
 * Turns TrayFacts into the TrayStatus the tray shows. The state comes from the first matching
 * case, in order: service not running, no cycle ended for too long, unacknowledged checks down,
 * only acknowledged checks down, otherwise running. The tooltip is a headline, then a counts line
 * when the store has alert tables and checks, then the mute end. ShortLocalTime formats these
 * times relative to now and is also used for the mute menu's title.
 */
#include "console/tray/TrayStatus.h"

#include <QDateTime>

#include "platform/ServiceManager.h"
#include "store/HistoryTables.h"

namespace {

// Only the start-pending, stop-pending and stopped states have their own words; every other value
// goes to the default.
QString ServiceWords(std::uint32_t state) {
    switch (static_cast<platform::ServiceState>(state)) {
        case platform::ServiceState::StartPending: return QStringLiteral("the service is starting");
        case platform::ServiceState::StopPending: return QStringLiteral("the service is stopping");
        case platform::ServiceState::Stopped: return QStringLiteral("the service is stopped");
        default: break;
    }
    // 0: no manager, no such service, or the query failed.
    return state == 0 ? QStringLiteral("the service is not installed or cannot be asked")
                      : QStringLiteral("the service is not running");
}

// Plural(1, "check", "checks") gives "1 check"; any other n takes the plural.
QString Plural(int n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
}

}  // namespace

QString ShortLocalTime(std::int64_t time, std::int64_t now) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(time);
    const QDateTime today = QDateTime::fromSecsSinceEpoch(now);
    // Counts local calendar days, not 24-hour spans, and is positive for past times. With now on a
    // Wednesday, a Monday time shows as "Mon 14:05" and a same-day time as "14:05". A mute ending
    // on Thursday (days -1) shows as "Thu 08:00". Seven or more days either way shows the full
    // date.
    const qint64 days = at.date().daysTo(today.date());
    if (days == 0) return at.toString(QStringLiteral("HH:mm"));
    if (days > -7 && days < 7) return at.toString(QStringLiteral("ddd HH:mm"));
    return at.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

TrayStatus DescribeTray(const TrayFacts& facts, std::int64_t now) {
    TrayStatus status;
    // Only the exact Running state counts as running; 0 (unknown) takes the stopped path.
    const bool running = facts.ServiceState == static_cast<std::uint32_t>(platform::ServiceState::Running);
    // The mute ends at the second MuteUntil is reached, and it never applies without the alert
    // tables.
    status.Muted = facts.AlertTables && facts.MuteUntil > now;
    // The count is taken whatever state is chosen below; it is the number of unacknowledged checks
    // down.
    status.Count = facts.DownUnacknowledged;

    QStringList lines;
    // A service that is not running outranks everything else, so its icon never shows a stale down
    // count.
    if (!running) {
        status.State = TrayState::Stopped;
        lines << QStringLiteral("Orvane: ") + ServiceWords(facts.ServiceState);
    } else if (facts.LastCycleEnd &&
               now - *facts.LastCycleEnd > NotCheckingAfterSeconds(std::int64_t{facts.PauseMinutes} * 60)) {
        // A running service that has not ended a cycle for so long is stuck or
        // cannot reach its store: what the checks said then is no longer news.
        status.State = TrayState::NotChecking;
        lines << QStringLiteral("Orvane: no check since ") + ShortLocalTime(*facts.LastCycleEnd, now);
    } else if (facts.DownUnacknowledged > 0) {
        status.State = TrayState::Down;
        lines << QStringLiteral("Orvane: ") + Plural(facts.DownUnacknowledged, "check down", "checks down");
    } else if (facts.Down > 0) {
        // Reached only when checks are down and every one of them is acknowledged.
        status.State = TrayState::Acknowledged;
        lines << QStringLiteral("Orvane: ") + Plural(facts.Down, "check down", "checks down") +
                     QStringLiteral(", all acknowledged");
    } else {
        status.State = TrayState::Running;
        lines << (facts.AlertTables ? QStringLiteral("Orvane: nothing down") : QStringLiteral("Orvane: running"));
    }
    // With 12 checks, 3 down, 1 unacknowledged and 2 unknown, this line reads "12 checks: 3 down
    // (2 acknowledged), 2 not measured".
    if (facts.AlertTables && facts.Checks > 0) {
        QString counts = Plural(facts.Checks, "check", "checks") + QStringLiteral(": ") +
                         QStringLiteral("%1 down").arg(facts.Down);
        if (facts.Down > facts.DownUnacknowledged)
            counts += QStringLiteral(" (%1 acknowledged)").arg(facts.Down - facts.DownUnacknowledged);
        if (facts.Unknown > 0) counts += QStringLiteral(", %1 not measured").arg(facts.Unknown);
        lines << counts;
    }
    if (status.Muted) lines << QStringLiteral("Alerts muted until ") + ShortLocalTime(facts.MuteUntil, now);
    // The lines are joined with newlines, so each one shows on its own row in the tooltip.
    status.ToolTip = lines.join('\n');
    return status;
}
