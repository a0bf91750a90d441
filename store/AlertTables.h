#pragma once
// The tables of the errors database that keep what the service knows of each
// check between cycles and restarts: its state, its outages, and the monitor's
// own state (the heartbeat of its cycles and the mute). Made by the installer;
// a store without them runs without state (the service then alerts as before).
//
// Times are seconds since 1970-01-01 UTC.

// One row per check (Host, ScanType, Port as the check's Errors rows carry them).
// State: 'up', 'down' (failed, confirmed by the retries), 'unknown' (could not
// be measured). LastNotice is NULL while the outage has had no notice.
// Kept in its key's order (WITHOUT ROWID): one b-tree to write, not a table and
// an index. Ack*: set by an acknowledgement, cleared when the check recovers; AckUntil
// NULL means until the recovery.
inline constexpr const char* kCheckStateTable =
    "CREATE TABLE IF NOT EXISTS CheckState (Host TEXT NOT NULL, IPAddress TEXT, ScanType TEXT NOT NULL, "
    "Port TEXT NOT NULL, State TEXT NOT NULL, Since INTEGER, FailCount INTEGER DEFAULT 0, LastResult INTEGER, "
    "LastMessage TEXT, LastNotice INTEGER, OutageId INTEGER, UnknownCount INTEGER DEFAULT 0, AckBy TEXT, "
    "AckTime INTEGER, AckNote TEXT, AckUntil INTEGER, PRIMARY KEY (Host, ScanType, Port)) WITHOUT ROWID;";

// One row per outage: Ended is NULL while it lasts.
inline constexpr const char* kOutagesTable =
    "CREATE TABLE IF NOT EXISTS Outages (Id INTEGER PRIMARY KEY, Host TEXT, IPAddress TEXT, ScanType TEXT, "
    "Port TEXT, Started INTEGER, Confirmed INTEGER, Ended INTEGER, FailedChecks INTEGER, FirstMessage TEXT, "
    "LastMessage TEXT);";

// Exactly one row. MuteUntil: no mail and no alert program before this time
// (0: not muted). LastCycle*: the heartbeat written at the end of every cycle.
// Isolated: 1 while the last cycle could not reach ConnectivityHost.
inline constexpr const char* kMonitorStateTable =
    "CREATE TABLE IF NOT EXISTS MonitorState (MuteUntil INTEGER DEFAULT 0, MutedBy TEXT, MuteNote TEXT, "
    "LastCycleEnd INTEGER, LastCycleJobs INTEGER, LastCycleFailed INTEGER, LastCycleMs INTEGER, "
    "Isolated INTEGER DEFAULT 0);";
inline constexpr const char* kMonitorStateFirstRow = "INSERT INTO MonitorState (MuteUntil, Isolated) VALUES (0, 0);";
