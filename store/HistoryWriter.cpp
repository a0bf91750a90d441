#include "store/HistoryWriter.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include "store/Database.h"

namespace {

void BindOptional(Statement& s, int index, const std::optional<std::int64_t>& value) {
    if (value)
        s.Bind(index, *value);
    else
        s.BindNull(index);
}

// The Checks row count and highest Id.
std::pair<std::int64_t, std::int64_t> ChecksShape(Database& history) {
    auto q = history.Prepare("SELECT COUNT(*), IFNULL(MAX(Id), 0) FROM Checks;");
    q.Step();
    return {q.ColumnInt64(0), q.ColumnInt64(1)};
}

}  // namespace

void HistoryWriter::LoadIds(Database& history) {
    const auto [rows, maxId] = ChecksShape(history);
    if (history.FileName() == m_file && rows == m_rows && maxId == m_maxId) return;
    m_ids.clear();
    auto q = history.Prepare("SELECT Id, Host, ScanType, Port FROM Checks;");
    while (q.Step()) m_ids[{q.ColumnText(1), q.ColumnText(2), q.ColumnText(3)}] = q.ColumnInt64(0);
    m_file = history.FileName();
    m_rows = rows;
    m_maxId = maxId;
}

std::int64_t HistoryWriter::IdOf(Database& history, std::optional<Statement>& insert, const CheckKey& key) {
    if (const auto found = m_ids.find(key); found != m_ids.end()) return found->second;
    // The Ids were read in this transaction, so the row is new; should it be
    // there all the same, its Id is read.
    if (!insert) insert = history.Prepare("INSERT OR IGNORE INTO Checks (Host, ScanType, Port) VALUES (?1, ?2, ?3);");
    insert->Bind(1, key.Host);
    insert->Bind(2, key.ScanType);
    insert->Bind(3, key.Port);
    insert->Run();
    insert->Reset();
    std::int64_t id = history.LastInsertRowId();
    if (history.Changes() == 0) {
        const auto found = FindHistoryCheck(history, key);
        if (!found) throw StoreError("no Id for the check " + key.Host);
        id = *found;
    }
    m_ids.emplace(key, id);
    return id;
}

void HistoryWriter::WriteCycle(Database& history, const std::vector<HistoryEntry>& entries,
                               const HistoryCycle& cycle) {
    const std::int64_t time = cycle.Start;
    history.Execute("BEGIN IMMEDIATE;");
    try {
        // Read inside the transaction: no other writer adds a check meanwhile.
        LoadIds(history);
        const std::size_t known = m_ids.size();
        auto sample = history.Prepare(
            "INSERT OR REPLACE INTO RecentSamples (CheckId, Time, Result, TotalMs, ResolveMs, ConnectMs, TlsMs, "
            "FirstByteMs) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);");
        auto evidence = history.Prepare("INSERT OR REPLACE INTO Evidence (CheckId, Time, Text) VALUES (?1, ?2, ?3);");
        auto noEvidence = history.Prepare("DELETE FROM Evidence WHERE CheckId=?1 AND Time=?2;");
        // Another cycle in the same second (cycles back to back) wrote samples
        // at this time already: a healthy sample replacing a failed one must
        // leave no stale evidence. Otherwise there is none to look for.
        bool again = false;
        {
            auto seen = history.Prepare("SELECT 1 FROM Cycles WHERE Start=?1;");
            seen.Bind(1, time);
            again = seen.Step();
        }
        // In key order: each insert lands at the end, beside the last one.
        std::vector<std::pair<std::int64_t, const HistoryEntry*>> byId;
        byId.reserve(entries.size());
        std::optional<Statement> insertCheck;
        for (const auto& e : entries) byId.emplace_back(IdOf(history, insertCheck, e.Key), &e);
        std::sort(byId.begin(), byId.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [id, entry] : byId) {
            const auto& e = *entry;
            const auto& s = e.Sample;
            sample.Bind(1, id);
            sample.Bind(2, time);
            sample.Bind(3, static_cast<std::int64_t>(s.Result));
            BindOptional(sample, 4, s.TotalMs);
            BindOptional(sample, 5, s.ResolveMs);
            BindOptional(sample, 6, s.ConnectMs);
            BindOptional(sample, 7, s.TlsMs);
            BindOptional(sample, 8, s.FirstByteMs);
            sample.Run();
            sample.Reset();
            if (s.Result == kHistoryHealthy && !again) continue;
            auto& next = s.Result == kHistoryHealthy ? noEvidence : evidence;
            next.Bind(1, id);
            next.Bind(2, time);
            if (s.Result != kHistoryHealthy) next.Bind(3, e.Evidence);
            next.Run();
            next.Reset();
        }
        auto beat = history.Prepare(
            "INSERT OR REPLACE INTO Cycles (Start, End, Jobs, PauseSeconds) VALUES (?1, ?2, ?3, ?4);");
        beat.Bind(1, cycle.Start);
        beat.Bind(2, cycle.End);
        beat.Bind(3, cycle.Jobs);
        beat.Bind(4, cycle.PauseSeconds);
        beat.Run();
        if (m_ids.size() != known) std::tie(m_rows, m_maxId) = ChecksShape(history);
        history.Execute("COMMIT;");
    } catch (...) {
        if (history.InTransaction()) {
            try {
                history.Execute("ROLLBACK;");
            } catch (const StoreError&) {
                // The connection's close rolls back all the same.
            }
        }
        // The Ids of checks added in the rolled-back transaction are gone.
        m_rows = -1;
        throw;
    }
}
