#pragma once
// Access to one SQLite database file: open (read-write, never create), prepare a
// statement, step it with the busy retry, read columns by position. Every handle
// is RAII; every failure is a StoreError carrying SQLite's message.
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class StoreError : public std::runtime_error {
public:
    explicit StoreError(const std::string& message, int code = 1) : std::runtime_error(message), m_code(code) {}
    // SQLite's primary result code (SQLITE_BUSY, SQLITE_CANTOPEN, ...).
    int Code() const { return m_code; }
    // True when the database stayed busy or locked through every retry.
    bool Busy() const;

private:
    int m_code;
};

// A step that finds the database busy or locked is tried this often in all,
// with this pause after each busy try.
inline constexpr int kStepTries = 8;
inline constexpr int kBusyPauseMs = 10;

// How long a connection goes on trying a busy step or prepare: at least
// kStepTries tries, and beyond them until this long has passed since the first.
// Zero (the default) keeps the short retry, so that a service cycle never
// stalls on another program; a program acting for a user's click waits longer.
using BusyWait = std::chrono::milliseconds;

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // One step: true when a row is ready, false when the statement is done.
    // Throws StoreError after the busy retries or on any other error.
    bool Step();
    // Steps until done (for statements without rows).
    void Run();

    int ColumnCount() const;
    bool ColumnIsNull(int i) const;
    std::int32_t ColumnInt(int i) const;     // NULL reads as 0
    std::int64_t ColumnInt64(int i) const;   // NULL reads as 0
    std::string ColumnText(int i) const;     // NULL reads as empty
    std::string ColumnName(int i) const;

    // Values for the statement's ?-parameters, counted from 1, and a reset that
    // lets the same statement run again with new values (the values stay bound).
    void Bind(int index, std::int64_t value);
    void Bind(int index, std::string_view value);
    void BindNull(int index);
    void Reset();

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt, BusyWait busyWait) : m_db(db), m_stmt(stmt), m_busyWait(busyWait) {}
    sqlite3* m_db = nullptr;  // not owned
    sqlite3_stmt* m_stmt = nullptr;
    BusyWait m_busyWait{0};
};

class Database {
public:
    // Opens an existing file for reading and writing. An empty name or a missing
    // file throws StoreError; nothing is ever created. Its statements wait out a
    // busy database for `busyWait` (see BusyWait).
    static Database Open(const std::string& fileName, BusyWait busyWait = BusyWait{0});

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    Statement Prepare(std::string_view sql);
    // Prepares, steps until done and frees one statement.
    void Execute(std::string_view sql);

    const std::string& FileName() const { return m_fileName; }
    // The rowid of the last row this connection inserted.
    std::int64_t LastInsertRowId() const;
    // The rows the last INSERT, UPDATE or DELETE of this connection changed.
    std::int64_t Changes() const;
    // True while an explicit transaction is open. SQLite ends one by itself
    // (rolls it back) after some failures: a full disk, an I/O error, no memory.
    bool InTransaction() const;

private:
    Database(sqlite3* db, std::string fileName, BusyWait busyWait)
        : m_db(db), m_fileName(std::move(fileName)), m_busyWait(busyWait) {}
    sqlite3* m_db = nullptr;
    std::string m_fileName;
    BusyWait m_busyWait{0};
};

// A text value made safe for a single-quoted SQL literal: every quote doubled,
// so that what is stored equals what was given.
std::string SqlText(std::string_view value);
