/*
 * Turns what HistoryReader returns into the short texts that the windows and the host list show.
 * Every function here is a pure formatter of its arguments, and AvailabilityText builds on
 * HistoryDurationText and RangeName.
 */
#include "console/history/HistoryText.h"

#include <QStringList>

// Shows at most two units, the larger first, and truncates the rest. For example, 7500 s is 125
// min and 2 h, so it gives "2 h 5 min"; 93600 s is 26 h and 1 d, so it gives "1 d 2 h". A negative
// count stays below 60 and prints in seconds.
QString HistoryDurationText(std::int64_t seconds) {
    const std::int64_t minutes = seconds / 60, hours = minutes / 60, days = hours / 24;
    if (seconds < 60) return QStringLiteral("%1 s").arg(seconds);
    if (minutes < 60) return QStringLiteral("%1 min").arg(minutes);
    if (hours < 24)
        return minutes % 60 != 0 ? QStringLiteral("%1 h %2 min").arg(hours).arg(minutes % 60)
                                 : QStringLiteral("%1 h").arg(hours);
    return hours % 24 != 0 ? QStringLiteral("%1 d %2 h").arg(days).arg(hours % 24) : QStringLiteral("%1 d").arg(days);
}

QString RangeName(HistoryRange range) {
    switch (range) {
        case HistoryRange::Day: return QStringLiteral("Last 24 hours");
        case HistoryRange::Week: return QStringLiteral("Last 7 days");
        case HistoryRange::Month: return QStringLiteral("Last 30 days");
        case HistoryRange::Year: return QStringLiteral("Last year");
    }
    return {};
}

QString AvailabilityText(HistoryRange range, const Availability& a) {
    const double up = a.UpPercent();
    // A negative UpPercent means no up or down time was measured, and it shows as a dash.
    const QString upText = up < 0 ? QStringLiteral("up -") : QStringLiteral("up %1 %").arg(up, 0, 'f', 2);
    const std::int64_t tries = a.UpTries + a.DownTries + a.UnknownTries;
    return QStringLiteral("%1: %2, down %3, unknown %4, not monitored %5 (%6 tries, %7 failed)")
        .arg(RangeName(range), upText, HistoryDurationText(a.DownSeconds), HistoryDurationText(a.UnknownSeconds),
             HistoryDurationText(a.NotMonitoredSeconds))
        .arg(tries)
        .arg(a.DownTries);
}

QString PhaseText(const SampleResult& r) {
    QStringList parts;
    const struct {
        const char* Name;
        const std::optional<int>& Ms;
    } phases[] = {{"resolve", r.ResolveMs},      {"connect", r.ConnectMs}, {"TLS", r.TlsMs},
                  {"first byte", r.FirstByteMs}, {"total", r.TotalMs}};
    for (const auto& phase : phases)
        if (phase.Ms) parts << QStringLiteral("%1 %2 ms").arg(QLatin1String(phase.Name)).arg(*phase.Ms);
    return parts.join(QStringLiteral(", "));
}

QString ResultsLine(const std::vector<SampleResult>& newestFirst) {
    QString line;
    // Walks backwards so the line reads oldest first; any Result other than 0 or 1 shows as '?'.
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
        line += it->Result == 0 ? QChar(0x2713) : it->Result == 1 ? QChar(0x2717) : QChar('?');
    return line;
}

QString LastResponseText(const std::optional<SampleResult>& last) {
    if (!last) return {};
    if (last->Result == 1) return QStringLiteral("failed");
    if (last->Result != 0) return QStringLiteral("unknown");
    // A healthy try that has no total time still shows as "up".
    return last->TotalMs ? QStringLiteral("%1 ms").arg(*last->TotalMs) : QStringLiteral("up");
}
