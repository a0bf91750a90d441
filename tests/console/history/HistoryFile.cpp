/*
 * Writes a test history database row by row. The constructor creates the file and applies the
 * history schema. AddCheck returns the row id that the sample, evidence, rollup and cycle writers
 * take as checkId. Begin and Commit wrap many inserts in one transaction.
 */
#include "HistoryFile.h"

#include <fstream>
#include <stdexcept>

#include "store/HistoryTables.h"

namespace {

// The file is truncated, so any existing content is lost.
Database CreateEmpty(const std::string& path) {
    // An empty file is an empty SQLite database; Database::Open never creates one.
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    return Database::Open(path);
}

// An empty optional is stored as SQL NULL, not zero.
void BindOptional(Statement& q, int index, std::optional<int> value) {
    if (value)
        q.Bind(index, std::int64_t{*value});
    else
        q.BindNull(index);
}

}  // namespace

// m_path is declared before m_db, so it is set before CreateEmpty reads it.
HistoryFile::HistoryFile(std::string path) : m_path(std::move(path)), m_db(CreateEmpty(m_path)) {
    for (const char* sql : kHistorySchema)
        m_db.Execute(sql);
}

std::int64_t HistoryFile::AddCheck(const std::string& host, const std::string& scanType, const std::string& port) {
    auto q = m_db.Prepare("INSERT INTO Checks (Host, ScanType, Port) VALUES (?1, ?2, ?3);");
    q.Bind(1, host);
    q.Bind(2, scanType);
    q.Bind(3, port);
    q.Run();
    // The new Checks row id is the key for the other Add methods.
    return m_db.LastInsertRowId();
}

void HistoryFile::AddSample(std::int64_t checkId, std::int64_t time, int result, std::optional<int> totalMs,
                            std::optional<int> connectMs, std::optional<int> firstByteMs) {
    auto q = m_db.Prepare(
        "INSERT INTO Samples (CheckId, Time, Result, TotalMs, ConnectMs, FirstByteMs) VALUES (?1, ?2, ?3, ?4, ?5, ?6);");
    q.Bind(1, checkId);
    q.Bind(2, time);
    q.Bind(3, std::int64_t{result});
    BindOptional(q, 4, totalMs);
    BindOptional(q, 5, connectMs);
    BindOptional(q, 6, firstByteMs);
    q.Run();
}

void HistoryFile::AddEvidence(std::int64_t checkId, std::int64_t time, const std::string& text) {
    auto q = m_db.Prepare("INSERT INTO Evidence (CheckId, Time, Text) VALUES (?1, ?2, ?3);");
    q.Bind(1, checkId);
    q.Bind(2, time);
    q.Bind(3, text);
    q.Run();
}

// The table name is spliced in, not bound; it is only called with Hourly or Daily.
void HistoryFile::AddRollup(const char* table, std::int64_t checkId, const Rollup& r) {
    auto q = m_db.Prepare(std::string("INSERT INTO ") + table +
                          " (CheckId, Start, Count, Failures, Unknown, MinMs, AvgMs, MaxMs, P50Ms, P95Ms) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7, ?8, ?9);");
    q.Bind(1, checkId);
    q.Bind(2, r.Start);
    q.Bind(3, std::int64_t{r.Count});
    q.Bind(4, std::int64_t{r.Failures});
    q.Bind(5, std::int64_t{r.Unknown});
    // Rollup carries no minimum or maximum: ?6 fills both MinMs and AvgMs with the average, and ?7
    // and ?9 put the 95th percentile in MaxMs and P95Ms.
    BindOptional(q, 6, r.AvgMs);
    BindOptional(q, 7, r.P95Ms);
    BindOptional(q, 8, r.P50Ms);
    BindOptional(q, 9, r.P95Ms);
    q.Run();
}

void HistoryFile::AddHourly(std::int64_t checkId, const Rollup& rollup) { AddRollup("Hourly", checkId, rollup); }
void HistoryFile::AddDaily(std::int64_t checkId, const Rollup& rollup) { AddRollup("Daily", checkId, rollup); }

void HistoryFile::AddCycle(std::int64_t start, std::int64_t end, int jobs, int pauseSeconds) {
    auto q = m_db.Prepare("INSERT INTO Cycles (Start, End, Jobs, PauseSeconds) VALUES (?1, ?2, ?3, ?4);");
    q.Bind(1, start);
    q.Bind(2, end);
    q.Bind(3, std::int64_t{jobs});
    q.Bind(4, std::int64_t{pauseSeconds});
    q.Run();
}

void HistoryFile::AddCycles(std::int64_t from, std::int64_t to, int pauseSeconds) {
    // A pause of zero or less would keep the loop from advancing.
    if (pauseSeconds <= 0) throw std::invalid_argument("pause must be positive");
    auto q = m_db.Prepare("INSERT INTO Cycles (Start, End, Jobs, PauseSeconds) VALUES (?1, ?2, 1, ?3);");
    q.Bind(3, std::int64_t{pauseSeconds});
    // For example, from 0 to 600 with pause 300 gives cycles starting at 0, 300 and 600, each
    // ending one second later.
    for (std::int64_t t = from; t <= to; t += pauseSeconds) {
        q.Bind(1, t);
        q.Bind(2, t + 1);
        q.Run();
        // Reset lets the one prepared statement run again; ?3 is bound once before the loop.
        q.Reset();
    }
}

// Without these calls, each insert commits on its own.
void HistoryFile::Begin() { m_db.Execute("BEGIN;"); }
void HistoryFile::Commit() { m_db.Execute("COMMIT;"); }
