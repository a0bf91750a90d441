/*
 * Wraps one SQLite connection and its prepared statements. Open makes the handle, and Prepare
 * turns SQL into a Statement that borrows the connection pointer; Step, Run and the Column readers
 * then work on that statement. Prepare and Step share one retry rule for a busy or locked result:
 * pause kBusyPauseMs, then try again, at least kStepTries times and beyond that until the
 * connection's busy wait has passed since the first try. Every failure becomes a StoreError
 * holding SQLite's primary result code and message.
 */
#include "store/Database.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>
#include <utility>

namespace {

// The mask keeps the low byte of an extended result code, which is its primary code, so
// SQLITE_BUSY_SNAPSHOT is reported as SQLITE_BUSY; with no connection the code is SQLITE_ERROR.
[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
    std::string message = what;
    if (db != nullptr) message += ": " + std::string(sqlite3_errmsg(db));
    throw StoreError(message, db != nullptr ? (sqlite3_errcode(db) & 0xff) : SQLITE_ERROR);
}

}  // namespace

// A locked table counts as busy too, so callers treat both alike.
bool StoreError::Busy() const { return m_code == SQLITE_BUSY || m_code == SQLITE_LOCKED; }

namespace {

// Masks extended codes to their primary one before comparing, so every busy or locked variant is
// retried.
bool IsBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

// After a busy try: true while the tries or the wait are not used up.
bool TryAgain(int attempt, std::chrono::steady_clock::time_point firstTry, BusyWait busyWait) {
    // With the default wait of zero, the elapsed time is never below it, so only the count
    // decides: tries 1 to 7 are retried and the 8th throws, after about 70 ms of pauses; with 500
    // ms, tries go on past the 8th until 500 ms have passed.
    return attempt < kStepTries || std::chrono::steady_clock::now() - firstTry < busyWait;
}

}  // namespace

Database Database::Open(const std::string& fileName, BusyWait busyWait) {
    // Refused here because SQLite opens a private temporary database for an empty name rather than
    // failing.
    if (fileName.empty()) throw StoreError("unable to open database file: the file name is empty", SQLITE_CANTOPEN);
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file fails instead of creating an empty database;
    // FULLMUTEX serializes use of the connection across threads.
    const int rc = sqlite3_open_v2(fileName.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = "unable to open database file " + fileName;
        // SQLite may hand back a handle even on failure; it holds the error text and must still be
        // closed.
        if (db != nullptr) {
            message += ": " + std::string(sqlite3_errmsg(db));
            sqlite3_close(db);
        }
        throw StoreError(message, SQLITE_CANTOPEN);
    }
    return Database(db, fileName, busyWait);
}

Database::Database(Database&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_fileName(std::move(other.m_fileName)), m_busyWait(other.m_busyWait) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        // close_v2 defers the actual close until every statement of the connection is finalized,
        // so statements still alive stay usable.
        if (m_db != nullptr) sqlite3_close_v2(m_db);
        m_db = std::exchange(other.m_db, nullptr);
        m_fileName = std::move(other.m_fileName);
        m_busyWait = other.m_busyWait;
    }
    return *this;
}

Database::~Database() {
    if (m_db != nullptr) sqlite3_close_v2(m_db);
}

Statement Database::Prepare(std::string_view sql) {
    // Preparing reads the schema, so it can meet a busy database just as a step
    // can; it is retried the same way.
    const auto firstTry = std::chrono::steady_clock::now();
    for (int attempt = 1;; ++attempt) {
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
        if (rc == SQLITE_OK) return Statement(m_db, stmt, m_busyWait);
        if (!IsBusy(rc) || !TryAgain(attempt, firstTry, m_busyWait))
            Fail(m_db, "cannot prepare \"" + std::string(sql) + "\" on " + m_fileName);
        std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPauseMs));
    }
}

void Database::Execute(std::string_view sql) { Prepare(sql).Run(); }

std::int64_t Database::LastInsertRowId() const { return sqlite3_last_insert_rowid(m_db); }

std::int64_t Database::Changes() const { return sqlite3_changes64(m_db); }

bool Database::InTransaction() const { return m_db != nullptr && sqlite3_get_autocommit(m_db) == 0; }

Statement::Statement(Statement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_busyWait(other.m_busyWait) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (m_stmt != nullptr) sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_busyWait = other.m_busyWait;
    }
    return *this;
}

Statement::~Statement() {
    if (m_stmt != nullptr) sqlite3_finalize(m_stmt);
}

bool Statement::Step() {
    // A moved-from statement has a null handle.
    if (m_stmt == nullptr) throw StoreError("step on an empty statement");
    const auto firstTry = std::chrono::steady_clock::now();
    for (int attempt = 1;; ++attempt) {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // The message is read before the reset, which can change the connection's error state; the
        // reset leaves the statement ready to run again.
        if (!IsBusy(rc) || !TryAgain(attempt, firstTry, m_busyWait)) {
            std::string message = sqlite3_errmsg(m_db);
            sqlite3_reset(m_stmt);
            throw StoreError(message + " (\"" + std::string(sqlite3_sql(m_stmt)) + "\")", rc & 0xff);
        }
        // Reset returns the statement to its start with its bound values kept, so the next try
        // runs the same statement again.
        sqlite3_reset(m_stmt);
        std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPauseMs));
    }
}

// Any rows are stepped past and dropped.
void Statement::Run() {
    while (Step()) {
    }
}

int Statement::ColumnCount() const { return sqlite3_column_count(m_stmt); }

bool Statement::ColumnIsNull(int i) const { return sqlite3_column_type(m_stmt, i) == SQLITE_NULL; }

std::int32_t Statement::ColumnInt(int i) const { return sqlite3_column_int(m_stmt, i); }

std::int64_t Statement::ColumnInt64(int i) const { return sqlite3_column_int64(m_stmt, i); }

// The byte count keeps embedded NUL bytes; it is read after the text pointer, the order SQLite
// asks for.
std::string Statement::ColumnText(int i) const {
    const auto* text = sqlite3_column_text(m_stmt, i);
    if (text == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(m_stmt, i)));
}

std::string Statement::ColumnName(int i) const {
    const char* name = sqlite3_column_name(m_stmt, i);
    return name != nullptr ? name : "";
}

void Statement::Bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK) Fail(m_db, "cannot bind a value");
}

void Statement::Bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so `value` need not outlive the bind.
    if (sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        Fail(m_db, "cannot bind a value");
}

void Statement::BindNull(int index) {
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK) Fail(m_db, "cannot bind a value");
}

// Bindings are kept; only the execution state returns to the start.
void Statement::Reset() { sqlite3_reset(m_stmt); }

// Each single quote is doubled, so O'Brien becomes O''Brien; the caller adds the enclosing quotes.
std::string SqlText(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}
