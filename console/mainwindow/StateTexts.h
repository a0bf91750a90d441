#pragma once
// The words of the host list and the monitor line for times, durations and
// counts, and the tooltips of a check and of a host.
#include <QString>
#include <cstdint>

#include "console/mainwindow/CheckStateStore.h"

// "10:42" on the day of `now`, "2026-12-12 10:42" on another day (local time).
QString StateTimeText(std::int64_t at, std::int64_t now);
// "40 s", "12 min", "1 h 5 min", "2 d 3 h".
QString StateDurationText(std::int64_t seconds);
// "1 host", "3 hosts".
QString StatePlural(int count, const char* one, const char* many);

// "HTTP: down since 10:42 (1 h 5 min)", the last check, the last message and
// the acknowledgement, each on a line of its own.
QString CheckToolTip(const QString& checkType, const CheckView& view, std::int64_t now);
// "web1 (10.0.0.1): down (2 of 3 checks)".
QString HostToolTip(const QString& hostText, CheckDisplayState worst, int problems, int checks);
