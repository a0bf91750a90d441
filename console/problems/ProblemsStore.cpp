#include "console/problems/ProblemsStore.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "store/AlertControl.h"
#include "store/CheckState.h"
#include "store/Database.h"

namespace {

// The open outages (newest first) and then those that ended since ?1 (latest
// end first), in one pass over the table. Only an open outage takes the
// check's state row: once ended, that row tells of the check's present.
constexpr const char* kListSql =
    "SELECT o.Id, o.Host, o.IPAddress, o.ScanType, o.Port, o.Started, o.Ended, o.FailedChecks, o.LastMessage, "
    "c.State, c.LastMessage, c.AckBy, c.AckTime, c.AckNote, c.AckUntil "
    "FROM Outages o LEFT JOIN CheckState c ON o.Ended IS NULL AND c.Host=o.Host AND c.ScanType=o.ScanType "
    "AND c.Port=o.Port WHERE o.Ended IS NULL OR o.Ended >= ?1 "
    "ORDER BY o.Ended IS NOT NULL, coalesce(o.Ended, o.Started) DESC, o.Id DESC;";

std::optional<std::int64_t> OptionalInt(const Statement& q, int i) {
    if (q.ColumnIsNull(i)) return std::nullopt;
    return q.ColumnInt64(i);
}

ProblemRow OutageColumns(const Statement& q) {
    ProblemRow r;
    r.OutageId = q.ColumnInt64(0);
    r.Key = {q.ColumnText(1), q.ColumnText(3), q.ColumnText(4)};
    r.IPAddress = q.ColumnText(2);
    r.Started = q.ColumnInt64(5);
    r.Ended = OptionalInt(q, 6);
    r.FailedChecks = q.ColumnInt(7);
    r.LastMessage = q.ColumnText(8);
    return r;
}

}  // namespace

std::optional<ProblemList> ProblemsStore::List(std::int64_t now, std::int64_t recoveredWithin) const {
    auto db = Database::Open(m_file, m_busyWait);
    if (!HasAlertTables(db)) return std::nullopt;
    ProblemList list;
    auto q = db.Prepare(kListSql);
    q.Bind(1, now - recoveredWithin);
    while (q.Step()) {
        ProblemRow r = OutageColumns(q);
        if (r.Ended) {
            r.State = "recovered";
            list.Recovered.push_back(std::move(r));
            continue;
        }
        r.State = q.ColumnText(9) == kStateUnknown ? kStateUnknown : kStateDown;
        if (std::string latest = q.ColumnText(10); !latest.empty()) r.LastMessage = std::move(latest);
        CheckStateRow ack;
        ack.AckTime = OptionalInt(q, 12);
        ack.AckUntil = OptionalInt(q, 14);
        // As the service reads it: an acknowledgement that ran out no longer holds.
        if (ack.Acknowledged(now)) {
            r.Acknowledged = true;
            r.AckBy = q.ColumnText(11);
            r.AckNote = q.ColumnText(13);
            r.AckUntil = ack.AckUntil;
        }
        list.Open.push_back(std::move(r));
    }
    return list;
}

bool ProblemsStore::Acknowledge(const CheckKey& check, const std::string& by, const std::string& note,
                                std::optional<std::int64_t> until, std::int64_t now) const {
    return AlertControl(m_file).Acknowledge(check, by, note, until, now);
}

bool ProblemsStore::Unacknowledge(const CheckKey& check) const { return AlertControl(m_file).Unacknowledge(check); }

std::string ProblemsStore::CurrentUser() {
    // The account the console runs as; $USER only where it has no name.
    std::string buffer(4096, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr)
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user != nullptr ? user : "";
}
