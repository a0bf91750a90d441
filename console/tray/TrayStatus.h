#pragma once
// What the tray icon tells at a glance, worked out from the service's state,
// the per-check states and the monitor's heartbeat and mute. Plain logic, no
// widgets: the tray form draws the icon and sets the tooltip from it.
#include <QString>
#include <cstdint>
#include <optional>

enum class TrayState {
    Running,       // the service runs and nothing is down
    Down,          // something is down and not acknowledged
    Acknowledged,  // everything down is acknowledged
    Stopped,       // the service does not run (or cannot be asked)
    NotChecking,   // the service runs, but its last cycle ended too long ago
};

// What one poll learned.
struct TrayFacts {
    std::uint32_t ServiceState = 0;  // as ServiceControl::QueryServiceState gives it
    bool AlertTables = false;        // the store keeps per-check states
    int Checks = 0;                  // checks with a state
    int Down = 0;
    int DownUnacknowledged = 0;
    int Unknown = 0;
    std::optional<std::int64_t> LastCycleEnd;
    std::int64_t MuteUntil = 0;
    int PauseMinutes = 1;  // the service's pause between cycles (ScanTimeOut)
};

struct TrayStatus {
    TrayState State = TrayState::Stopped;
    int Count = 0;  // the number on the icon: unacknowledged checks down
    bool Muted = false;
    QString ToolTip;
};

// now: seconds since 1970; times in the tooltip are local.
TrayStatus DescribeTray(const TrayFacts& facts, std::int64_t now);

// "10:42" today, "Mon 10:42" within a week, else "12.12.2026 10:42".
QString ShortLocalTime(std::int64_t time, std::int64_t now);
