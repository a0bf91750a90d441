#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

#include "store/Database.h"
#include "store/Installer.h"
#include "store/TOptionInfo.h"
#include "tests/support/TestInstallation.h"

namespace {

using namespace std::chrono_literals;

// Holds a write lock on a database from its own connection for `hold`. An
// exclusive one also keeps readers (and the schema read of a prepare) out.
std::future<void> HoldWriteLock(const std::string& file, std::chrono::milliseconds hold, std::promise<void>& locked,
                                const char* begin = "BEGIN IMMEDIATE;") {
    return std::async(std::launch::async, [file, hold, &locked, begin] {
        auto db = Database::Open(file);
        db.Execute(begin);
        db.Execute("INSERT INTO Errors (Host) VALUES ('holder');");
        locked.set_value();
        std::this_thread::sleep_for(hold);
        db.Execute("COMMIT;");
    });
}

TEST(Database, OpeningAMissingFileFailsAndCreatesNothing) {
    TestInstallation install;
    const auto missing = install.Folder() / "nothere.db";
    for (const std::string& name : {missing.string(), std::string()}) {
        try {
            Database::Open(name);
            FAIL() << "opened " << name;
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find("unable to open database file"), std::string::npos) << e.what();
        }
    }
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
        EXPECT_FALSE(e.Busy());
    }
}

TEST(Database, StepWaitsOutALockShorterThanTheRetryWindow) {
    TestInstallation install;
    const auto file = (install.Folder() / kErrorsDatabaseFile).string();
    std::promise<void> locked;
    auto holder = HoldWriteLock(file, 30ms, locked);
    locked.get_future().wait();
    auto db = Database::Open(file);
    EXPECT_NO_THROW(db.Execute("INSERT INTO Errors (Host) VALUES ('after');"));
    holder.get();
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Host FROM Errors ORDER BY rowid;"), "holder\nafter");
}

TEST(Database, StepGivesUpWithABusyErrorWhenTheLockOutlastsTheRetries) {
    TestInstallation install;
    const auto file = (install.Folder() / kErrorsDatabaseFile).string();
    std::promise<void> locked;
    auto holder = HoldWriteLock(file, 600ms, locked);
    locked.get_future().wait();
    auto db = Database::Open(file);
    const auto start = std::chrono::steady_clock::now();
    try {
        db.Execute("INSERT INTO Errors (Host) VALUES ('refused');");
        FAIL() << "the insert went through a held lock";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.Busy()) << e.what();
    }
    // Eight tries with 10 ms pauses: well under the holder's 600 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    holder.get();
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Host FROM Errors;"), "holder");
}

TEST(Database, PrepareWaitsOutAnExclusiveLockShorterThanTheRetryWindow) {
    TestInstallation install;
    const auto file = (install.Folder() / kErrorsDatabaseFile).string();
    std::promise<void> locked;
    auto holder = HoldWriteLock(file, 30ms, locked, "BEGIN EXCLUSIVE;");
    locked.get_future().wait();
    auto db = Database::Open(file);  // a fresh connection must read the schema first
    auto query = db.Prepare("SELECT COUNT(*) FROM 'Errors';");
    ASSERT_TRUE(query.Step());
    EXPECT_EQ(query.ColumnInt(0), 1);
    holder.get();
}

TEST(Database, QuotedValuesAreStoredAsGiven) {
    TestInstallation install;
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
    EXPECT_EQ(options.DaysDeleteReport, 30);

    install.Sql(kOptionsDatabaseFile, "DELETE FROM Options;");
    TOptionInfo defaults;
    ReadOptions(file, defaults);
    EXPECT_EQ(defaults.MonitorStatus, 1);
    EXPECT_EQ(defaults.AutoUpdate, 1);
    EXPECT_EQ(defaults.ScanTimeOut, 1);
    EXPECT_EQ(defaults.DaysDeleteReport, 30);
    EXPECT_EQ(defaults.SMTPServer, "");
}

}  // namespace
