/*
 * Tests the Database wrapper and its callers: failed opens, SQLite's messages in StoreError,
 * retries of Step and Prepare while another connection holds a lock, an installer run against a
 * held lock, quoting with SqlText, and reading options over defaults. HoldWriteLock runs a second
 * connection on its own thread. It fulfils a promise once its transaction holds the lock, and
 * commits when a predicate turns true. The lock tests wait on that promise before opening their
 * own connection, so that the connection must meet the lock.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "store/Database.h"
#include "store/Installer.h"
#include "store/TOptionInfo.h"
#include "RefusedLocks.h"
#include "tests/support/TestInstallation.h"

namespace {

using namespace std::chrono_literals;

// Holds a write lock on a database from its own connection until `release`
// says so (asked every millisecond, for at most 20 s), then commits without
// waiting for the disk, so that the lock ends as soon as it is released. An
// exclusive lock also keeps readers (and the schema read of a prepare) out.
std::future<void> HoldWriteLock(const std::string& file, std::function<bool()> release, std::promise<void>& locked,
                                const char* begin = "BEGIN IMMEDIATE;") {
    RefusedLocks::Install();
    return std::async(std::launch::async, [file, release, &locked, begin] {
        auto db = Database::Open(file);
        db.Execute("PRAGMA synchronous=OFF;");
        db.Execute(begin);
        db.Execute("INSERT INTO Errors (Host) VALUES ('holder');");
        // Fulfilled only after the insert, so the waiting test knows the lock is taken. The
        // holder's row becomes visible when it commits, which is why later row checks include
        // 'holder'.
        locked.set_value();
        // The predicate may never become true. This limit still ends the thread and lets
        // holder.get() return.
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (!release() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
        db.Execute("COMMIT;");
    });
}

// Releases the lock once another connection has been refused it.
std::function<bool()> AfterARefusal() {
    RefusedLocks::Install();
    // The count is taken before the holder locks, so the first refusal after that releases it. For
    // example, with before=3 the holder commits once Count() reaches 4.
    const int before = RefusedLocks::Count();
    return [before] { return RefusedLocks::Count() > before; };
}

TEST(Database, OpeningAMissingFileFailsAndCreatesNothing) {
    TestInstallation install;
    const auto missing = install.Folder() / "nothere.db";
    // The missing path and the empty name must both throw StoreError carrying SQLite's open
    // message.
    for (const std::string& name : {missing.string(), std::string()}) {
        try {
            Database::Open(name);
            FAIL() << "opened " << name;
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find("unable to open database file"), std::string::npos) << e.what();
        }
    }
    // The open must not have created the missing file.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(Database, ErrorsCarrySqliteMessage) {
    TestInstallation install;
    auto db = Database::Open((install.Folder() / kErrorsDatabaseFile).string());
    try {
        db.Execute("SELECT * FROM 'NoSuchTable';");
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("no such table"), std::string::npos) << e.what();
        // An ordinary SQL error must not be reported as lock contention.
        EXPECT_FALSE(e.Busy());
    }
}

TEST(Database, StepWaitsOutALockShorterThanTheRetryWindow) {
    TestInstallation install;
    const auto file = (install.Folder() / kErrorsDatabaseFile).string();
    std::promise<void> locked;
    auto holder = HoldWriteLock(file, AfterARefusal(), locked);
    locked.get_future().wait();
    const int refusedBefore = RefusedLocks::Count();
    auto db = Database::Open(file);
    // Succeeds because the holder commits after the first refusal, and a later retry then gets the
    // lock.
    EXPECT_NO_THROW(db.Execute("INSERT INTO Errors (Host) VALUES ('after');"));
    EXPECT_GE(RefusedLocks::Count() - refusedBefore, 1) << "the insert never met the lock";
    holder.get();
    // Ordering by rowid shows that the holder's row committed before the retried insert.
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Host FROM Errors ORDER BY rowid;"), "holder\nafter");
}

TEST(Database, StepGivesUpWithABusyErrorWhenTheLockOutlastsTheRetries) {
    TestInstallation install;
    const auto file = (install.Folder() / kErrorsDatabaseFile).string();
    std::promise<void> locked;
    std::atomic<bool> gaveUp{false};
    // This predicate turns true only after the insert has given up, so the lock outlasts every
    // retry.
    auto holder = HoldWriteLock(file, [&] { return gaveUp.load(); }, locked);
    locked.get_future().wait();
    auto db = Database::Open(file);
    const int refusedBefore = RefusedLocks::Count();
    const auto start = std::chrono::steady_clock::now();
    try {
        db.Execute("INSERT INTO Errors (Host) VALUES ('refused');");
        ADD_FAILURE() << "the insert went through a held lock";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.Busy()) << e.what();
    }
    gaveUp = true;
    // Every try met the lock, with a pause after each busy try but the last.
    EXPECT_EQ(RefusedLocks::Count() - refusedBefore, kStepTries);
    // Taking kStepTries=3 with a 50 ms pause as an example, two pauses give at least 100 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds((kStepTries - 1) * kBusyPauseMs));
    holder.get();
    // Only the holder's row remains; the refused insert left nothing.
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Host FROM Errors;"), "holder");
}

TEST(Database, PrepareWaitsOutAnExclusiveLockShorterThanTheRetryWindow) {
    TestInstallation install;
    const auto file = (install.Folder() / kErrorsDatabaseFile).string();
    std::promise<void> locked;
    auto holder = HoldWriteLock(file, AfterARefusal(), locked, "BEGIN EXCLUSIVE;");
    locked.get_future().wait();
    const int refusedBefore = RefusedLocks::Count();
    auto db = Database::Open(file);  // a fresh connection must read the schema first
    // The schema read is what meets the exclusive lock, so Prepare itself must retry.
    auto query = db.Prepare("SELECT COUNT(*) FROM 'Errors';");
    EXPECT_GE(RefusedLocks::Count() - refusedBefore, 1) << "the prepare never met the lock";
    ASSERT_TRUE(query.Step());
    // Prepare succeeded only after the holder committed, so its one row is counted.
    EXPECT_EQ(query.ColumnInt(0), 1);
    holder.get();
}

// An upgrade completes the installation while the service writes its rows: the
// installer waits for the writer's lock instead of failing the upgrade.
TEST(Installer, RunningAgainWaitsOutAWritersLock) {
    TestInstallation install;
    const auto file = (install.Folder() / kErrorsDatabaseFile).string();
    std::promise<void> locked;
    auto holder = HoldWriteLock(file, AfterARefusal(), locked, "BEGIN EXCLUSIVE;");
    locked.get_future().wait();
    const int refusedBefore = RefusedLocks::Count();
    InstallSettings again;
    again.Folder = install.Folder();
    // A second Install over an existing installation; its progress callback ignores every message.
    EXPECT_NO_THROW(Install(again, [](const std::string&) {}));
    EXPECT_GE(RefusedLocks::Count() - refusedBefore, 1) << "the installer never met the lock";
    holder.get();
    // The installer's run leaves the existing rows as they are.
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Host FROM Errors;"), "holder");
}

TEST(Database, QuotedValuesAreStoredAsGiven) {
    TestInstallation install;
    // Single quotes, already doubled quotes, a comment marker and a semicolon must all round-trip
    // unchanged through SqlText.
    const std::string value = "O'Brien's ''box'' -- ;DROP";
    install.Sql(kErrorsDatabaseFile, "INSERT INTO 'Errors' (Host) VALUES ('" + SqlText(value) + "');");
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Host FROM Errors;"), value);
}

TEST(Options, DefaultsStayWhenTheRowIsMissingAndTheRowWinsWhenPresent) {
    TestInstallation install;
    const auto file = (install.Folder() / kOptionsDatabaseFile).string();
    install.Sql(kOptionsDatabaseFile, "UPDATE 'Options' SET SMTPServer='mail.example.org:2525', ScanTimeOut=7, SMTPTimeOut=900;");
    TOptionInfo options;
    ReadOptions(file, options);
    EXPECT_EQ(options.SMTPServer, "mail.example.org:2525");
    EXPECT_EQ(options.ScanTimeOut, 7);
    EXPECT_EQ(options.SMTPTimeOut, 900);
    // Not set in the update, so the installed row's value is read.
    EXPECT_EQ(options.DaysDeleteReport, 30);

    install.Sql(kOptionsDatabaseFile, "DELETE FROM Options;");
    // A fresh object, so nothing read in the first pass can hide a missing default.
    TOptionInfo defaults;
    ReadOptions(file, defaults);
    EXPECT_EQ(defaults.MonitorStatus, 1);
    EXPECT_EQ(defaults.AutoUpdate, 1);
    EXPECT_EQ(defaults.ScanTimeOut, 1);
    EXPECT_EQ(defaults.DaysDeleteReport, 30);
    EXPECT_EQ(defaults.SMTPServer, "");
}

}  // namespace
