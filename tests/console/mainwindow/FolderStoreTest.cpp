// The main window's store commands on real database files made by the installer:
// folders, the host rows of a folder, host deletion and the change flag.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include "console/mainwindow/FolderStore.h"
#include "store/Database.h"
#include "store/Installer.h"
#include "tests/support/TestInstallation.h"

namespace {

// Each test gets a fresh installation whose databases the installer created.
class FolderStoreTest : public ::testing::Test {
protected:
    std::string Jobs() const { return (m_install.Folder() / kJobsDatabaseFile).string(); }
    std::string Errors() const { return (m_install.Folder() / kErrorsDatabaseFile).string(); }
    // Folders has a single column, so the path is the whole row. A path is stored without a
    // trailing backslash.
    void AddFolderRow(const std::string& name) const {
        m_install.Sql(kJobsDatabaseFile, "INSERT INTO Folders VALUES ('" + SqlText(name) + "');");
    }
    // A job's Folder is a folder path plus a trailing backslash. Port 80 and an active check are
    // fixed, and the check type is not escaped.
    void AddJobIn(const std::string& folder, const std::string& host, const std::string& check = "TCP") const {
        m_install.Sql(kJobsDatabaseFile, "INSERT INTO Jobs (Folder,ActiveCheck,Host,IP,CheckType,CheckPort) VALUES ('" +
                                             SqlText(folder) + "',1,'" + SqlText(host) + "','127.0.0.1','" + check +
                                             "',80);");
    }
    // Returns the query's rows as text. Multiple rows come back joined by newlines, as the
    // expected strings below show.
    std::string Query(const std::string& sql) const { return m_install.QueryText(kJobsDatabaseFile, sql); }

    TestInstallation m_install;
};

TEST_F(FolderStoreTest, FolderPathsInTableOrderAndAddFolderStoresTheTextAsGiven) {
    FolderStore store(Jobs());
    // A new installation has no folder rows.
    EXPECT_TRUE(store.FolderPaths().empty());
    store.AddFolder("Folders\\Office");
    store.AddFolder("Folders\\Office\\O'Brien's");
    // A path ending in a backslash is stored unchanged.
    store.AddFolder("Folders\\");  // an empty folder name is allowed
    EXPECT_EQ(store.FolderPaths(),
              (std::vector<std::string>{"Folders\\Office", "Folders\\Office\\O'Brien's", "Folders\\"}));
}

// Deleting a folder removes exactly its subtree, whatever characters the names hold.
struct DeleteCase {
    const char* Name;
    // Given without the trailing backslash, as folder rows store it.
    std::string Deleted;                 // folder path deleted
    std::vector<std::string> Folders;    // stored folder rows
    std::vector<std::string> Remaining;  // folder rows left, in order
};

TEST_F(FolderStoreTest, DeleteFolderRemovesExactlyItsSubtreeAndTheHostsFiledThere) {
    const DeleteCase cases[] = {
        {"siblings with a longer name or another case stay",
         "Folders\\Office",
         {"Folders\\Office", "Folders\\Office\\Servers", "Folders\\Office2", "Folders\\office"},
         {"Folders\\Office2", "Folders\\office"}},
        {"SQL wildcards in the name match themselves only",
         "Folders\\A_%",
         {"Folders\\A_%", "Folders\\A_%\\x", "Folders\\AB%", "Folders\\Axy", "Folders\\A_%x"},
         {"Folders\\AB%", "Folders\\Axy", "Folders\\A_%x"}},
        {"a quote in the name",
         "Folders\\O'Brien",
         {"Folders\\O'Brien", "Folders\\O'Brien\\Desk", "Folders\\O'Brian"},
         {"Folders\\O'Brian"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // All cases share one installation, so both tables are emptied before each case.
        m_install.Sql(kJobsDatabaseFile, "DELETE FROM Folders");
        m_install.Sql(kJobsDatabaseFile, "DELETE FROM Jobs");
        for (const auto& folder : c.Folders) {
            AddFolderRow(folder);
            // One host per folder, filed under the folder path plus a backslash, so it goes when
            // its folder is deleted.
            AddJobIn(folder + "\\", "host in " + folder);
        }
        // This host sits above every deleted folder and must survive each case.
        AddJobIn("Folders\\", "host at the root");
        // Each call uses a new store, so nothing cached from a previous call can affect the
        // result.
        FolderStore(Jobs()).DeleteFolder(c.Deleted);

        EXPECT_EQ(FolderStore(Jobs()).FolderPaths(), c.Remaining);
        std::string hosts;
        // Expected hosts follow the Remaining order, matching the rowid order in which the
        // folders' hosts were inserted.
        for (const auto& folder : c.Remaining) hosts += "host in " + folder + "\n";
        hosts += "host at the root";
        // The root host was inserted last, so it is expected last.
        EXPECT_EQ(Query("SELECT Host FROM Jobs ORDER BY rowid"), hosts);
    }
}

TEST_F(FolderStoreTest, HostRowsAreThoseOfExactlyThatFolderInTableOrder) {
    AddJobIn("Folders\\Office\\", "web1", "TCP");
    AddJobIn("Folders\\Office2\\", "other", "TCP");
    AddJobIn("Folders\\Office\\", "web1", "HTTP");
    AddJobIn("Folders\\office\\", "lower", "TCP");
    AddJobIn("Folders\\Office\\", "db'1", "Ping");
    // Exact match on the path: the Office2 and lowercase office rows are excluded, and table order
    // is kept.
    const auto rows = FolderStore(Jobs()).HostRows("Folders\\Office\\");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Host + "/" + rows[0].CheckType + "/" + rows[0].IP, "web1/TCP/127.0.0.1");
    EXPECT_EQ(rows[1].Host + "/" + rows[1].CheckType, "web1/HTTP");
    EXPECT_EQ(rows[2].Host + "/" + rows[2].CheckType, "db'1/Ping");
    // No folder path means no rows.
    EXPECT_TRUE(FolderStore(Jobs()).HostRows("").empty());
}

TEST_F(FolderStoreTest, DeleteHostRemovesItsRowsInEveryFolderAndItsFailures) {
    AddJobIn("Folders\\A\\", "o'neil", "TCP");
    AddJobIn("Folders\\B\\", "o'neil", "Ping");
    AddJobIn("Folders\\A\\", "o'neil2", "TCP");
    AddJobIn("Folders\\A\\", "CPU", "TCP");
    // "o'neil" gets two error rows to check that every one of them goes. "CPU" is also a host name
    // in Jobs and must be kept.
    for (const char* host : {"o'neil", "o'neil", "CPU"}) {
        m_install.Sql(kErrorsDatabaseFile, "INSERT INTO Errors (Host,ScanType,ErrorDate) VALUES ('" +
                                               SqlText(host) + "','TCP','2026-12-12 10:00:00');");
    }
    FolderStore(Jobs()).DeleteHost("o'neil");
    // Failures live in the errors database, so they are deleted through a separate static call
    // taking that path.
    FolderStore::DeleteHostFailures(Errors(), "o'neil");
    // "o'neil2" stays because host names match exactly, not by prefix, and both rows of "o'neil"
    // go across folders A and B.
    EXPECT_EQ(Query("SELECT Host FROM Jobs ORDER BY rowid"), "o'neil2\nCPU");
    EXPECT_EQ(m_install.QueryText(kErrorsDatabaseFile, "SELECT Host FROM Errors"), "CPU");
}

TEST_F(FolderStoreTest, ClearChangeFlagSetsTheUpdateKeyToZero) {
    // The table name is quoted because Update is an SQL keyword.
    m_install.Sql(kUpdateDatabaseFile, "UPDATE 'Update' SET UpdateKey=1");
    FolderStore::ClearChangeFlag((m_install.Folder() / kUpdateDatabaseFile).string());
    EXPECT_EQ(m_install.QueryText(kUpdateDatabaseFile, "SELECT UpdateKey FROM 'Update'"), "0");
}

TEST_F(FolderStoreTest, AStoreLockedByAnotherConnectionFailsWithAMessageAndLosesNothing) {
    AddFolderRow("Folders\\Office");
    AddFolderRow("Folders\\Office\\Servers");
    AddJobIn("Folders\\Office\\", "web1");
    // A second connection holds an exclusive lock, so every write the store tries meets a busy
    // database.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(Jobs().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    // A short wait: the lock outlasts it (the console's own wait is tested apart).
    FolderStore store(Jobs(), BusyWait{100});
    // Each command must fail on its own. A command that returns normally is recorded as a failure.
    for (const auto& command : std::vector<std::function<void()>>{
             [&] { store.DeleteFolder("Folders\\Office"); },
             [&] { store.DeleteHost("web1"); },
             [&] { store.AddFolder("Folders\\New"); },
         }) {
        try {
            command();
            ADD_FAILURE() << "no error from a locked store";
        } catch (const StoreError& error) {
            // The error must say the store was busy and carry a non-empty message.
            EXPECT_TRUE(error.Busy()) << error.what();
            EXPECT_STRNE(error.what(), "");
        }
    }
    // Releases the lock so the following reads see what the failed commands left behind.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Nothing changed: both folders remain and the folder the store tried to add is absent.
    EXPECT_EQ(store.FolderPaths(), (std::vector<std::string>{"Folders\\Office", "Folders\\Office\\Servers"}));
    EXPECT_EQ(Query("SELECT Host FROM Jobs"), "web1");
}

TEST_F(FolderStoreTest, AMissingDatabaseIsAnErrorNotANewFile) {
    // A path under the installation root where no database file was created.
    const std::string missing = (m_install.Root() / "nowhere.db").string();
    EXPECT_THROW(FolderStore(missing).FolderPaths(), StoreError);
    EXPECT_THROW(FolderStore::ClearChangeFlag(missing), StoreError);
    // The failed calls did not create the file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
