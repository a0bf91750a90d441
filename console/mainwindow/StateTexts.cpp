/*
 * Turns times, durations and counts into the short texts of the host list and the monitor line,
 * and builds a check's and a host's tooltip from them. CheckToolTip adds its parts in a fixed
 * order, each only when the view holds it: state, since when and for how long, failed tries, last
 * check, last message, acknowledgement.
 */
#include "console/mainwindow/StateTexts.h"

#include <QDateTime>
#include <algorithm>

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

QString StateTimeText(std::int64_t at, std::int64_t now) {
    const QDateTime time = QDateTime::fromSecsSinceEpoch(at);
    // Compares local calendar days rather than a 24-hour span: a time of 23:50 yesterday keeps its
    // date even when now is only ten minutes later.
    if (time.date() == QDateTime::fromSecsSinceEpoch(now).date()) return time.toString(QStringLiteral("HH:mm"));
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString StateDurationText(std::int64_t seconds) {
    // A negative span, such as a start later than now, is shown as "0 s".
    seconds = std::max<std::int64_t>(seconds, 0);
    // Only the largest non-zero unit and the next one are shown. For example, 93900 s is 1 day, 2
    // h and 5 min, which gives "1 d 2 h".
    const std::int64_t days = seconds / 86400, hours = seconds % 86400 / 3600, minutes = seconds % 3600 / 60;
    if (days > 0) return QStringLiteral("%1 d %2 h").arg(days).arg(hours);
    if (hours > 0) return QStringLiteral("%1 h %2 min").arg(hours).arg(minutes);
    if (minutes > 0) return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 s").arg(seconds);
}

// Only a count of exactly 1 takes the singular, so 0 gives "0 tries".
QString StatePlural(int count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromLatin1(count == 1 ? one : many));
}

QString CheckToolTip(const QString& checkType, const CheckView& view, std::int64_t now) {
    QString tip = checkType + QStringLiteral(": ") + QString::fromLatin1(CheckDisplayStateName(view.State));
    if (view.State == CheckDisplayState::NotChecked) {
        // A NotChecked check gets no further parts. The reason is added only when it has never
        // been checked.
        if (!view.LastCheck) tip += QStringLiteral(" (its host's \"Enable check\" is off, or it has not run yet)");
        return tip;
    }
    // A Since of 0 counts as unset and leaves out both the time and the duration.
    if (HasProblemSince(view.State) && view.Since > 0)
        tip += QStringLiteral(" since ") + StateTimeText(view.Since, now) + QStringLiteral(" (") +
               StateDurationText(now - view.Since) + ')';
    if (view.State == CheckDisplayState::Failing)
        tip += QStringLiteral(", %1 failed").arg(StatePlural(view.FailCount, "try", "tries"));
    if (view.LastCheck) tip += QStringLiteral("\nLast check: ") + StateTimeText(*view.LastCheck, now);
    // An Up check's message is left out even when one is stored.
    if (view.State != CheckDisplayState::Up && !view.LastMessage.empty())
        tip += QStringLiteral("\nLast message: ") + Q(view.LastMessage);
    if (view.State == CheckDisplayState::Acknowledged) {
        tip += QStringLiteral("\nAcknowledged by ") + Q(view.AckBy);
        if (view.AckUntil) tip += QStringLiteral(" until ") + StateTimeText(*view.AckUntil, now);
        if (!view.AckNote.empty()) tip += QStringLiteral(": ") + Q(view.AckNote);
    }
    return tip;
}

QString HostToolTip(const QString& hostText, CheckDisplayState worst, int problems, int checks) {
    QString tip = hostText + QStringLiteral(": ") + QString::fromLatin1(CheckDisplayStateName(worst));
    if (problems > 0) tip += QStringLiteral(" (%1 of %2)").arg(problems).arg(StatePlural(checks, "check", "checks"));
    return tip;
}
