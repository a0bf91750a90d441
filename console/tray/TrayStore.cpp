#include "console/tray/TrayStore.h"

#include "store/CheckState.h"
#include "store/Database.h"

void TrayStore::Read(TrayFacts& facts, std::int64_t now) const {
    auto db = Database::Open(m_file);
    facts.AlertTables = HasAlertTables(db);
    facts.Checks = facts.Down = facts.DownUnacknowledged = facts.Unknown = 0;
    facts.LastCycleEnd.reset();
    facts.MuteUntil = 0;
    if (!facts.AlertTables) return;
    // Counted in the database: a store of ten thousand checks is not read row by row.
    // An acknowledgement holds while AckUntil is NULL (until the recovery) or later than now.
    auto counts = db.Prepare(
        "SELECT COUNT(*), "
        "COALESCE(SUM(State='down'), 0), "
        "COALESCE(SUM(State='down' AND NOT (AckTime IS NOT NULL AND (AckUntil IS NULL OR AckUntil > ?1))), 0), "
        "COALESCE(SUM(State='unknown'), 0) FROM CheckState;");
    counts.Bind(1, now);
    if (counts.Step()) {
        facts.Checks = counts.ColumnInt(0);
        facts.Down = counts.ColumnInt(1);
        facts.DownUnacknowledged = counts.ColumnInt(2);
        facts.Unknown = counts.ColumnInt(3);
    }
    const MonitorStateRow monitor = LoadMonitorState(db);
    facts.LastCycleEnd = monitor.LastCycleEnd;
    facts.MuteUntil = monitor.MuteUntil;
}
