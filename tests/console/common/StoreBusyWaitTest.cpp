// The console's store commands against a database that another program holds
// locked for a moment, as the service does in its cycle: real files made by the
// installer, the lock held by a connection of its own on a thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "console/hosteditor/HostStore.h"
#include "console/mainwindow/FolderStore.h"
#include "console/reports/ReportStore.h"
#include "console/settings/OptionsStore.h"
#include "console/tray/FailureStore.h"
#include "store/Database.h"
#include "store/Installer.h"
#include "tests/store/RefusedLocks.h"
#include "tests/support/TestInstallation.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A lock on one database, taken by a connection of its own on a thread: `begin`
// and then `write` in one transaction, committed once `release` says so (asked
// every millisecond, for at most 20 s). The constructor returns once the lock
// is held; Commit() waits for the commit.
class HeldLock {
public:
    HeldLock(const std::string& file, const char* begin, std::string write, std::function<bool()> release)
        : m_done(std::async(std::launch::async, [this, file, begin, write = std::move(write), release] {
              auto db = Database::Open(file);
              db.Execute("PRAGMA synchronous=OFF;");  // the lock ends as soon as it is released
              db.Execute(begin);
              if (!write.empty()) db.Execute(write);
              m_locked.set_value();
              const auto limit = Clock::now() + 20s;
              while (!release() && Clock::now() < limit) std::this_thread::sleep_for(1ms);
              db.Execute("COMMIT;");
          })) {
        m_locked.get_future().wait();
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() {
        if (m_done.valid()) m_done.wait();
    }

    void Commit() { m_done.get(); }

private:
    std::promise<void> m_locked;
    std::future<void> m_done;
};

class StoreBusyWaitTest : public ::testing::Test {
protected:
    std::string File(const char* name) const { return (m_install.Folder() / name).string(); }
    std::string ChangeFlag() const { return m_install.QueryText(kUpdateDatabaseFile, "SELECT UpdateKey FROM 'Update'"); }

    TestInstallation m_install;
};

// The change flag written after a folder or host change: the service holds
// update.db for about a second (a write lock, or one that keeps readers out
// too), and the console's write goes in once it is released.
TEST_F(StoreBusyWaitTest, TheChangeFlagWaitsOutALockOfAboutASecond) {
    for (const char* begin : {"BEGIN IMMEDIATE;", "BEGIN EXCLUSIVE;"}) {
        SCOPED_TRACE(begin);
        m_install.Sql(kUpdateDatabaseFile, "UPDATE 'Update' SET UpdateKey=0");
        const auto start = Clock::now();
        HeldLock held(File(kUpdateDatabaseFile), begin, "UPDATE 'Update' SET UpdateKey=1;",
                      [start] { return Clock::now() - start >= 1s; });
        EXPECT_NO_THROW(FolderStore::ClearChangeFlag(File(kUpdateDatabaseFile)));
        EXPECT_GE(Clock::now() - start, 1s);
        held.Commit();
        // The holder's 1 was committed first; the console's 0 came after it.
        EXPECT_EQ(ChangeFlag(), "0");
    }
}

// A lock that outlasts the wait still ends in the error the window shows, after
// the whole wait, and nothing of the holder's transaction is lost.
TEST_F(StoreBusyWaitTest, TheChangeFlagReportsALockThatOutlastsTheWait) {
    m_install.Sql(kUpdateDatabaseFile, "UPDATE 'Update' SET UpdateKey=0");
    std::atomic<bool> gaveUp{false};
    HeldLock held(File(kUpdateDatabaseFile), "BEGIN IMMEDIATE;", "UPDATE 'Update' SET UpdateKey=1;",
                  [&] { return gaveUp.load(); });
    const auto start = Clock::now();
    try {
        FolderStore::ClearChangeFlag(File(kUpdateDatabaseFile));
        ADD_FAILURE() << "the change flag went through a held lock";
    } catch (const StoreError& error) {
        EXPECT_TRUE(error.Busy()) << error.what();
        EXPECT_NE(std::string(error.what()).find("database is locked"), std::string::npos) << error.what();
    }
    EXPECT_GE(Clock::now() - start, kStoreBusyWait);
    gaveUp = true;
    held.Commit();
    EXPECT_EQ(ChangeFlag(), "1");
}

// Every store command of the console's windows waits out a lock that lasts
// beyond the short retry of the service: the lock is released only once the
// command has been refused more often than that retry would try.
TEST_F(StoreBusyWaitTest, EveryConsoleCommandWaitsBeyondTheServiceRetry) {
    RefusedLocks::Install();
    m_install.Sql(kJobsDatabaseFile, "INSERT INTO Folders VALUES ('Folders\\Old')");
    m_install.AddJob("web1", "127.0.0.1", "TCP", 80);
    HostEditorValues values;
    values.Host = "web2";
    values.IP = "127.0.0.2";
    values.Checks = {{"TCP", 8080, ""}};
    for (const char* host : {"web1", "db1", "db1"})
        m_install.Sql(kErrorsDatabaseFile, std::string("INSERT INTO Errors (Host,ScanType,ErrorDate,Checked) VALUES ('") +
                                               host + "','TCP','2026-12-12 10:00:00','0')");
    const std::string jobs = File(kJobsDatabaseFile);
    const std::string errors = File(kErrorsDatabaseFile);
    const auto reports = ReportStore(errors).List("db1", "2026-12-01", "2026-12-31");
    ASSERT_EQ(reports.size(), 2u);

    struct Command {
        const char* Name;
        const char* File;
        std::function<void()> Run;
        const char* Check;    // a query on File after the command ...
        const char* Expected; // ... and its answer
    };
    const Command commands[] = {
        {"add folder", kJobsDatabaseFile, [&] { FolderStore(jobs).AddFolder("Folders\\New"); },
         R"(SELECT COUNT(*) FROM Folders WHERE Name='Folders\New')", "1"},
        {"read folders", kJobsDatabaseFile, [&] { EXPECT_EQ(FolderStore(jobs).FolderPaths().size(), 2u); }, nullptr, nullptr},
        {"delete folder", kJobsDatabaseFile, [&] { FolderStore(jobs).DeleteFolder("Folders\\Old"); },
         R"(SELECT COUNT(*) FROM Folders WHERE Name='Folders\Old')", "0"},
        {"host rows", kJobsDatabaseFile, [&] { EXPECT_EQ(FolderStore(jobs).HostRows("Folders\\").size(), 1u); },
         nullptr, nullptr},
        {"add host", kJobsDatabaseFile, [&] { HostStore(jobs).AddHost("Folders\\", values); },
         "SELECT COUNT(*) FROM Jobs WHERE Host='web2'", "1"},
        {"host exists", kJobsDatabaseFile, [&] { EXPECT_TRUE(HostStore(jobs).HostExists("web2")); }, nullptr, nullptr},
        {"edit host", kJobsDatabaseFile, [&] { HostStore(jobs).ReplaceHost("web2", "Folders\\", values); },
         "SELECT CheckPort FROM Jobs WHERE Host='web2'", "8080"},
        {"delete host", kJobsDatabaseFile, [&] { FolderStore(jobs).DeleteHost("web1"); },
         "SELECT COUNT(*) FROM Jobs WHERE Host='web1'", "0"},
        {"delete host failures", kErrorsDatabaseFile, [&] { FolderStore::DeleteHostFailures(errors, "web1"); },
         "SELECT COUNT(*) FROM Errors WHERE Host='web1'", "0"},
        {"mark failures seen", kErrorsDatabaseFile, [&] { FailureStore(errors).MarkAllErrorsChecked(); },
         "SELECT COUNT(*) FROM Errors WHERE Checked='0'", "0"},
        {"list reports", kErrorsDatabaseFile,
         [&] { EXPECT_EQ(ReportStore(errors).List("db1", "2026-12-01", "2026-12-31").size(), 2u); }, nullptr, nullptr},
        {"delete reports", kErrorsDatabaseFile,
         [&] { ReportStore(errors).Delete(reports); },
         "SELECT COUNT(*) FROM Errors WHERE Host='db1'", "0"},
        {"save options", kOptionsDatabaseFile,
         [&] {
             TOptionInfo options;
             options.SMTPServer = "mail.test:2525";
             OptionsStore(File(kOptionsDatabaseFile)).Save(options);
         },
         "SELECT SMTPServer FROM Options", "mail.test:2525"},
        {"change flag", kUpdateDatabaseFile, [&] { FolderStore::ClearChangeFlag(File(kUpdateDatabaseFile)); },
         "SELECT UpdateKey FROM 'Update'", "0"},
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.Name);
        const int before = RefusedLocks::Count();
        std::atomic<bool> done{false};
        // An exclusive lock keeps the readers out too.
        HeldLock held(File(command.File), "BEGIN EXCLUSIVE;", {},
                      [&] { return done.load() || RefusedLocks::Count() - before > kStepTries; });
        EXPECT_NO_THROW(command.Run());
        done = true;
        held.Commit();
        EXPECT_GT(RefusedLocks::Count() - before, kStepTries) << "the command did not meet the lock long enough";
        if (command.Check != nullptr) {
            EXPECT_EQ(m_install.QueryText(command.File, command.Check), command.Expected);
        }
    }
}

}  // namespace
