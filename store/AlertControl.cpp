/*
 * Each call opens the errors database, runs one query or update through the store's helpers or a
 * prepared statement, and drops the connection when the call returns. The writes report whether
 * any row matched by reading the connection's change count.
 */
#include "store/AlertControl.h"

#include <algorithm>
#include <chrono>
#include <tuple>

#include "store/Database.h"

namespace {

// A command typed by a user may wait for a service cycle's write.
constexpr BusyWait kUserWait{std::chrono::seconds(5)};

}  // namespace

AlertControl::AlertControl(std::string errorsDatabase) : m_errorsDatabase(std::move(errorsDatabase)) {}

bool AlertControl::Available() const {
    auto db = Database::Open(m_errorsDatabase, kUserWait);
    return HasAlertTables(db);
}

std::vector<CheckStateRow> AlertControl::States() const {
    auto db = Database::Open(m_errorsDatabase, kUserWait);
    auto states = LoadCheckStates(db);
    std::vector<CheckStateRow> rows;
    rows.reserve(states.size());
    for (auto& [key, row] : states) rows.push_back(std::move(row));
    // Orders by host, then check type, then port, so the listing does not depend on the loaded
    // map's order.
    std::sort(rows.begin(), rows.end(), [](const CheckStateRow& a, const CheckStateRow& b) {
        return std::tie(a.Key.Host, a.Key.ScanType, a.Key.Port) < std::tie(b.Key.Host, b.Key.ScanType, b.Key.Port);
    });
    return rows;
}

std::vector<OutageRow> AlertControl::Outages(bool openOnly) const {
    auto db = Database::Open(m_errorsDatabase, kUserWait);
    return LoadOutages(db, openOnly);
}

MonitorStateRow AlertControl::Monitor() const {
    auto db = Database::Open(m_errorsDatabase, kUserWait);
    return LoadMonitorState(db);
}

bool AlertControl::Acknowledge(const CheckKey& check, const std::string& by, const std::string& note,
                               std::optional<std::int64_t> until, std::int64_t now) const {
    auto db = Database::Open(m_errorsDatabase, kUserWait);
    // Only a check whose State is 'down' matches, so acknowledging an up or unknown check changes
    // no row and returns false.
    auto s = db.Prepare("UPDATE CheckState SET AckBy=?4, AckTime=?5, AckNote=?6, AckUntil=?7 "
                        "WHERE Host=?1 AND ScanType=?2 AND Port=?3 AND State='down';");
    s.Bind(1, check.Host);
    s.Bind(2, check.ScanType);
    s.Bind(3, check.Port);
    s.Bind(4, by);
    s.Bind(5, now);
    s.Bind(6, note);
    // With no until, AckUntil stays NULL, which means until the check recovers.
    if (until)
        s.Bind(7, *until);
    else
        s.BindNull(7);
    s.Run();
    return db.Changes() > 0;
}

bool AlertControl::Unacknowledge(const CheckKey& check) const {
    auto db = Database::Open(m_errorsDatabase, kUserWait);
    // Matches on AckTime only, so the call works whatever the check's State is, as long as its
    // acknowledgement is still set.
    auto s = db.Prepare("UPDATE CheckState SET AckBy=NULL, AckTime=NULL, AckNote=NULL, AckUntil=NULL "
                        "WHERE Host=?1 AND ScanType=?2 AND Port=?3 AND AckTime IS NOT NULL;");
    s.Bind(1, check.Host);
    s.Bind(2, check.ScanType);
    s.Bind(3, check.Port);
    s.Run();
    return db.Changes() > 0;
}

void AlertControl::Mute(std::int64_t until, const std::string& by, const std::string& note) const {
    auto db = Database::Open(m_errorsDatabase, kUserWait);
    // There is no WHERE clause, so every MonitorState row is updated, and with no row the call
    // changes nothing.
    auto s = db.Prepare("UPDATE MonitorState SET MuteUntil=?1, MutedBy=?2, MuteNote=?3;");
    s.Bind(1, until);
    s.Bind(2, by);
    s.Bind(3, note);
    s.Run();
}

void AlertControl::Unmute() const {
    auto db = Database::Open(m_errorsDatabase, kUserWait);
    // MuteUntil 0 is the not-muted value.
    db.Execute("UPDATE MonitorState SET MuteUntil=0, MutedBy=NULL, MuteNote=NULL;");
}
