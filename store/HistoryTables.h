#pragma once
// The history database (its file name is the key's "HDatabasePath", beside the
// four others): what every check measured, kept compactly. A file of its own so
// that the cycle's sample writes never hold the files the console polls.
// The installer creates it; an installation without it runs without history.
//
// Times are seconds since 1970-01-01 UTC; durations are whole milliseconds,
// NULL where the phase did not exist (no name to resolve, no TLS, no reply).
// Result: 0 healthy, 1 failed, 2 unknown (could not be measured).

#include <array>

inline constexpr const char* kHistoryDatabaseFile = "history.db";

// One row per check ever sampled; Samples and the rollups refer to Id, so the
// host's name is not repeated in every row.
inline constexpr const char* kHistoryChecksTable =
    "CREATE TABLE IF NOT EXISTS Checks (Id INTEGER PRIMARY KEY, Host TEXT NOT NULL, ScanType TEXT NOT NULL, "
    "Port TEXT NOT NULL, UNIQUE (Host, ScanType, Port));";

// One row per job and cycle, kept HistoryRawDays. In key order (WITHOUT ROWID):
// the key is the only index.
inline constexpr const char* kHistorySamplesTable =
    "CREATE TABLE IF NOT EXISTS Samples (CheckId INTEGER NOT NULL, Time INTEGER NOT NULL, Result INTEGER NOT NULL, "
    "TotalMs INTEGER, ResolveMs INTEGER, ConnectMs INTEGER, TlsMs INTEGER, FirstByteMs INTEGER, "
    "PRIMARY KEY (CheckId, Time)) WITHOUT ROWID;";

// The latest samples, until the housekeeping moves each check's closed hours
// into Samples at once: in time order, so that a cycle appends its samples at
// the end of one b-tree instead of changing a page of every check's (Samples
// is in check order). Same columns as Samples. Read the two together
// (HistoryStore.h does): a check's rows here are found through the Cycles
// rows of the same Time; a row may for a moment be in both, with the same values.
inline constexpr const char* kHistoryRecentSamplesTable =
    "CREATE TABLE IF NOT EXISTS RecentSamples (Time INTEGER NOT NULL, CheckId INTEGER NOT NULL, "
    "Result INTEGER NOT NULL, TotalMs INTEGER, ResolveMs INTEGER, ConnectMs INTEGER, TlsMs INTEGER, "
    "FirstByteMs INTEGER, PRIMARY KEY (Time, CheckId)) WITHOUT ROWID;";

// Samples and RecentSamples as one: every sample, each once. A reader's
// "WHERE CheckId=? AND Time..." reaches both tables' keys through it (the
// recent rows through the cycles' rows), so it reads like Samples alone.
inline constexpr const char* kHistoryAllSamplesView =
    "CREATE VIEW IF NOT EXISTS AllSamples AS "
    "SELECT CheckId, Time, Result, TotalMs, ResolveMs, ConnectMs, TlsMs, FirstByteMs FROM Samples "
    "WHERE Time < IFNULL((SELECT MIN(Time) FROM RecentSamples), 9223372036854775807) "
    "UNION ALL SELECT r.CheckId, r.Time, r.Result, r.TotalMs, r.ResolveMs, r.ConnectMs, r.TlsMs, r.FirstByteMs "
    "FROM Cycles c CROSS JOIN RecentSamples r ON r.Time = c.Start "
    "WHERE c.Start >= (SELECT MIN(Time) FROM RecentSamples);";

// What a failing or unmeasurable try saw (reply line, banner, status line or
// the error in words), kept as long as its sample.
inline constexpr const char* kHistoryEvidenceTable =
    "CREATE TABLE IF NOT EXISTS Evidence (CheckId INTEGER NOT NULL, Time INTEGER NOT NULL, Text TEXT NOT NULL, "
    "PRIMARY KEY (CheckId, Time)) WITHOUT ROWID;";

// Rollups computed from the raw samples before they go. Start: the first second
// of the UTC hour (Hourly, kept HistoryHourlyDays) or UTC day (Daily, kept for
// good). Count: samples; Failures and Unknown among them; the *Ms columns are
// over the healthy samples that have a total time (NULL when none).
inline constexpr const char* kHistoryHourlyTable =
    "CREATE TABLE IF NOT EXISTS Hourly (CheckId INTEGER NOT NULL, Start INTEGER NOT NULL, Count INTEGER NOT NULL, "
    "Failures INTEGER NOT NULL, Unknown INTEGER NOT NULL, MinMs INTEGER, AvgMs INTEGER, MaxMs INTEGER, "
    "P50Ms INTEGER, P95Ms INTEGER, PRIMARY KEY (CheckId, Start)) WITHOUT ROWID;";
inline constexpr const char* kHistoryDailyTable =
    "CREATE TABLE IF NOT EXISTS Daily (CheckId INTEGER NOT NULL, Start INTEGER NOT NULL, Count INTEGER NOT NULL, "
    "Failures INTEGER NOT NULL, Unknown INTEGER NOT NULL, MinMs INTEGER, AvgMs INTEGER, MaxMs INTEGER, "
    "P50Ms INTEGER, P95Ms INTEGER, PRIMARY KEY (CheckId, Start)) WITHOUT ROWID;";

// The service's heartbeat history: one row per cycle. A span longer than
// twice PauseSeconds plus a minute between one cycle's End and the next one's
// Start (or from the last End to now) is time the service was not checking:
// shown as not monitored, never as up or down. Kept HistoryHourlyDays.
inline constexpr const char* kHistoryCyclesTable =
    "CREATE TABLE IF NOT EXISTS Cycles (Start INTEGER PRIMARY KEY, End INTEGER NOT NULL, Jobs INTEGER NOT NULL, "
    "PauseSeconds INTEGER NOT NULL);";

// Every table and view of the history database, in the order they are made.
inline constexpr std::array<const char*, 8> kHistorySchema = {
    kHistoryChecksTable, kHistorySamplesTable, kHistoryRecentSamplesTable, kHistoryEvidenceTable,
    kHistoryHourlyTable, kHistoryDailyTable,   kHistoryCyclesTable,        kHistoryAllSamplesView};

// The rule above, shared by the tray, the reports and the history window.
inline constexpr long long NotCheckingAfterSeconds(long long pauseSeconds) { return 2 * pauseSeconds + 60; }
