/*
 * Maps the alert tables to rows and back. The loaders read every row into structs and turn NULL
 * columns into empty optionals. CheckStateWriter prepares its statements once, on construction,
 * and for each write it resets, rebinds and runs one of them. The writer keeps a reference to the
 * Database it was given, so that connection must outlive it, and OpenOutage reads the new id from
 * it right after its insert.
 */
#include "store/CheckState.h"

#include <functional>

#include "store/Database.h"

std::size_t CheckKeyHash::operator()(const CheckKey& k) const {
    const std::hash<std::string> h;
    // Multiplying two of the hashes by different factors keeps swapped fields apart: Host "a" with
    // ScanType "b" and Host "b" with ScanType "a" would give the same plain XOR.
    return h(k.Host) ^ (h(k.ScanType) * 31) ^ (h(k.Port) * 1009);
}

namespace {

std::optional<std::int64_t> OptionalInt(const Statement& q, int i) {
    // A NULL column becomes an empty optional rather than zero, so a time of 0 and no time stay
    // distinct.
    if (q.ColumnIsNull(i)) return std::nullopt;
    return q.ColumnInt64(i);
}

void BindOptional(Statement& s, int index, const std::optional<std::int64_t>& value) {
    if (value)
        s.Bind(index, *value);
    else
        s.BindNull(index);
}

// There is no closing semicolon, so Statements can end the statement either plainly or with the
// clause that also clears the Ack columns; the plain form leaves an existing acknowledgement
// untouched.
constexpr const char* kUpsertColumns =
    "INSERT INTO CheckState (Host, IPAddress, ScanType, Port, State, Since, FailCount, LastResult, LastMessage, "
    "LastNotice, OutageId, UnknownCount) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
    "ON CONFLICT (Host, ScanType, Port) DO UPDATE SET IPAddress=excluded.IPAddress, State=excluded.State, "
    "Since=excluded.Since, FailCount=excluded.FailCount, LastResult=excluded.LastResult, "
    "LastMessage=excluded.LastMessage, LastNotice=excluded.LastNotice, OutageId=excluded.OutageId, "
    "UnknownCount=excluded.UnknownCount";

}  // namespace

bool HasAlertTables(Database& errors) {
    auto q = errors.Prepare(
        "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN ('CheckState','Outages','MonitorState');");
    // Counts the matching table names, so the result is true only when all three tables exist.
    return q.Step() && q.ColumnInt(0) == 3;
}

CheckStates LoadCheckStates(Database& errors) {
    CheckStates states;
    auto q = errors.Prepare(
        "SELECT Host, IPAddress, ScanType, Port, State, Since, FailCount, LastResult, LastMessage, LastNotice, "
        "OutageId, UnknownCount, AckBy, AckTime, AckNote, AckUntil FROM CheckState;");
    while (q.Step()) {
        CheckStateRow r;
        // The key takes columns 0, 2 and 3, since IPAddress sits at 1, between Host and ScanType.
        r.Key = {q.ColumnText(0), q.ColumnText(2), q.ColumnText(3)};
        r.IPAddress = q.ColumnText(1);
        r.State = q.ColumnText(4);
        r.Since = q.ColumnInt64(5);
        r.FailCount = q.ColumnInt(6);
        r.LastResult = q.ColumnInt(7);
        r.LastMessage = q.ColumnText(8);
        r.LastNotice = OptionalInt(q, 9);
        r.OutageId = OptionalInt(q, 10);
        r.UnknownCount = q.ColumnInt(11);
        r.AckBy = q.ColumnText(12);
        r.AckTime = OptionalInt(q, 13);
        r.AckNote = q.ColumnText(14);
        r.AckUntil = OptionalInt(q, 15);
        // The key is copied before r is moved into the map, so it never reads from a moved-from
        // row.
        auto key = r.Key;
        states.emplace(std::move(key), std::move(r));
    }
    return states;
}

MonitorStateRow LoadMonitorState(Database& errors) {
    MonitorStateRow m;
    auto q = errors.Prepare(
        "SELECT MuteUntil, MutedBy, MuteNote, LastCycleEnd, LastCycleJobs, LastCycleFailed, LastCycleMs, Isolated "
        "FROM MonitorState LIMIT 1;");
    // With no MonitorState row, the defaults of MonitorStateRow are returned.
    if (q.Step()) {
        m.MuteUntil = q.ColumnInt64(0);
        m.MutedBy = q.ColumnText(1);
        m.MuteNote = q.ColumnText(2);
        // LastCycleEnd stays empty until a heartbeat has been written, because the column has no
        // default.
        m.LastCycleEnd = OptionalInt(q, 3);
        m.LastCycleJobs = q.ColumnInt64(4);
        m.LastCycleFailed = q.ColumnInt64(5);
        m.LastCycleMs = q.ColumnInt64(6);
        m.Isolated = q.ColumnInt(7) != 0;
    }
    return m;
}

std::vector<OutageRow> LoadOutages(Database& errors, bool openOnly) {
    std::vector<OutageRow> outages;
    auto q = errors.Prepare(std::string("SELECT Id, Host, IPAddress, ScanType, Port, Started, Confirmed, Ended, "
                                        "FailedChecks, FirstMessage, LastMessage FROM Outages") +
                            (openOnly ? " WHERE Ended IS NULL" : "") + " ORDER BY Id;");
    while (q.Step()) {
        OutageRow o;
        o.Id = q.ColumnInt64(0);
        o.Key = {q.ColumnText(1), q.ColumnText(3), q.ColumnText(4)};
        o.IPAddress = q.ColumnText(2);
        o.Started = q.ColumnInt64(5);
        o.Confirmed = q.ColumnInt64(6);
        o.Ended = OptionalInt(q, 7);
        o.FailedChecks = q.ColumnInt(8);
        o.FirstMessage = q.ColumnText(9);
        o.LastMessage = q.ColumnText(10);
        outages.push_back(std::move(o));
    }
    return outages;
}

struct CheckStateWriter::Statements {
    explicit Statements(Database& db)
        : upsert(db.Prepare(kUpsertColumns + std::string(";"))),
          upsertClearingAck(db.Prepare(kUpsertColumns +
                                       std::string(", AckBy=NULL, AckTime=NULL, AckNote=NULL, AckUntil=NULL;"))),
          openOutage(db.Prepare("INSERT INTO Outages (Host, IPAddress, ScanType, Port, Started, Confirmed, Ended, "
                                "FailedChecks, FirstMessage, LastMessage) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7, "
                                "?8, ?9);")),
          countFailure(db.Prepare("UPDATE Outages SET FailedChecks=FailedChecks+1, LastMessage=?2 WHERE Id=?1;")),
          closeOutage(db.Prepare("UPDATE Outages SET Ended=?2 WHERE Id=?1;")) {}
    Statement upsert;
    Statement upsertClearingAck;
    Statement openOutage;
    Statement countFailure;
    Statement closeOutage;
};

CheckStateWriter::CheckStateWriter(Database& errors)
    : m_db(errors), m_statements(std::make_unique<Statements>(errors)) {}

CheckStateWriter::~CheckStateWriter() = default;

void CheckStateWriter::Write(const CheckStateRow& r, bool clearAck) {
    // Both variants bind the same twelve parameters and differ only in their SET list.
    Statement& s = clearAck ? m_statements->upsertClearingAck : m_statements->upsert;
    // Reset readies the reused statement for a new run before its parameters are bound again.
    s.Reset();
    s.Bind(1, r.Key.Host);
    s.Bind(2, r.IPAddress);
    s.Bind(3, r.Key.ScanType);
    s.Bind(4, r.Key.Port);
    s.Bind(5, r.State);
    s.Bind(6, r.Since);
    s.Bind(7, std::int64_t{r.FailCount});
    s.Bind(8, std::int64_t{r.LastResult});
    s.Bind(9, r.LastMessage);
    BindOptional(s, 10, r.LastNotice);
    BindOptional(s, 11, r.OutageId);
    s.Bind(12, std::int64_t{r.UnknownCount});
    s.Run();
}

std::int64_t CheckStateWriter::OpenOutage(const OutageRow& o) {
    Statement& s = m_statements->openOutage;
    s.Reset();
    s.Bind(1, o.Key.Host);
    s.Bind(2, o.IPAddress);
    s.Bind(3, o.Key.ScanType);
    s.Bind(4, o.Key.Port);
    s.Bind(5, o.Started);
    s.Bind(6, o.Confirmed);
    s.Bind(7, std::int64_t{o.FailedChecks});
    s.Bind(8, o.FirstMessage);
    s.Bind(9, o.LastMessage);
    s.Run();
    // Id is the table's INTEGER PRIMARY KEY, so the connection's last insert rowid is the new
    // outage's Id.
    return m_db.LastInsertRowId();
}

void CheckStateWriter::CountOutageFailure(std::int64_t id, const std::string& lastMessage) {
    Statement& s = m_statements->countFailure;
    // The count is raised inside SQL, so no read is needed; an unknown id updates no row.
    s.Reset();
    s.Bind(1, id);
    s.Bind(2, lastMessage);
    s.Run();
}

void CheckStateWriter::CloseOutage(std::int64_t id, std::int64_t ended) {
    Statement& s = m_statements->closeOutage;
    s.Reset();
    s.Bind(1, id);
    // Once Ended is set, LoadOutages with openOnly no longer returns this outage.
    s.Bind(2, ended);
    s.Run();
}

void CheckStateWriter::WriteHeartbeat(const CycleHeartbeat& b) {
    // Prepared on each call rather than kept in Statements; with no WHERE clause it updates every
    // MonitorState row, and none when the table is empty.
    auto s = m_db.Prepare("UPDATE MonitorState SET LastCycleEnd=?1, LastCycleJobs=?2, LastCycleFailed=?3, "
                          "LastCycleMs=?4, Isolated=?5;");
    s.Bind(1, b.End);
    s.Bind(2, b.Jobs);
    s.Bind(3, b.Failed);
    s.Bind(4, b.Milliseconds);
    s.Bind(5, std::int64_t{b.Isolated ? 1 : 0});
    s.Run();
}
