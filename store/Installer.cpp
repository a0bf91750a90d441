#include "store/Installer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/Registry.h"
#include "store/AlertTables.h"
#include "store/Database.h"
#include "store/HistoryTables.h"
#include "store/TOptionInfo.h"
#include "store/TScannerInfo.h"

namespace {

struct DatabaseFile {
    const char* File;
    std::string Schema;   // CREATE TABLE IF NOT EXISTS statements
    const char* Table;    // table that must hold exactly one row, or nullptr
    const char* FirstRow; // INSERT for that row
};

std::string HistorySchemaScript() {
    std::string script;
    for (const char* sql : kHistorySchema) script += sql;
    return script;
}

// Columns in the stored order the programs read by position.
const DatabaseFile kDatabases[] = {
    {kJobsDatabaseFile,
     "CREATE TABLE IF NOT EXISTS Jobs (Folder TEXT, ActiveCheck INTEGER, Host TEXT, IP TEXT, TimeOut INTEGER, "
     "SendEmail INTEGER, SendEmailTo TEXT, RunExternal INTEGER, RunPath TEXT, UserPlugin INTEGER, PluginName TEXT, "
     "CheckType TEXT, CheckPort INTEGER, CheckSend TEXT, CheckReceived TEXT);"
     "CREATE TABLE IF NOT EXISTS Folders (Name TEXT);",
     nullptr, nullptr},
    {kErrorsDatabaseFile,
     "CREATE TABLE IF NOT EXISTS Errors (Host TEXT, IPAddress TEXT, ScanType TEXT, Port TEXT, ErrorText TEXT, "
     "ErrorDate TEXT, Checked TEXT DEFAULT '0');" +
         std::string(kCheckStateTable) + kOutagesTable + kMonitorStateTable,
     "MonitorState", kMonitorStateFirstRow},
    {kOptionsDatabaseFile,
     "CREATE TABLE IF NOT EXISTS Options (MonitorStatus INTEGER, AutoUpdate INTEGER, ManualUpdate INTEGER, "
     "UserProxy INTEGER, AutoProxy INTEGER, ManualProxy INTEGER, ProxyAddress TEXT, ProxyPort INTEGER, "
     "ProxyAuth INTEGER, ProxyUser TEXT, ProxyPass TEXT, DeleteReport INTEGER, RunService INTEGER, "
     "DaysDeleteReport INTEGER, SMTPServer TEXT, SMTPUser TEXT, SMTPPasswd TEXT, SMTPAuth INTEGER, "
     "SMTPFrom TEXT, SMTPTo TEXT, SMTPTimeOut INTEGER, ScanTimeOut INTEGER);",
     "Options",
     // The columns named: an upgraded table has the alerting columns after them.
     "INSERT INTO Options (MonitorStatus, AutoUpdate, ManualUpdate, UserProxy, AutoProxy, ManualProxy, ProxyAddress, "
     "ProxyPort, ProxyAuth, ProxyUser, ProxyPass, DeleteReport, RunService, DaysDeleteReport, SMTPServer, SMTPUser, "
     "SMTPPasswd, SMTPAuth, SMTPFrom, SMTPTo, SMTPTimeOut, ScanTimeOut) "
     "VALUES (1,1,0,0,0,0,'',0,0,'','',0,0,30,'','','',0,'','',0,1);"},
    {kUpdateDatabaseFile, "CREATE TABLE IF NOT EXISTS 'Update' (UpdateKey INTEGER);", "Update",
     "INSERT INTO 'Update' (UpdateKey) VALUES (0);"},
    {kHistoryDatabaseFile, HistorySchemaScript(), nullptr, nullptr},
};

constexpr int kLockWaitMs = 30000;

// The installer is the one place allowed to create a database file.
struct CreatedDb {
    sqlite3* Handle = nullptr;
    ~CreatedDb() { if (Handle != nullptr) sqlite3_close_v2(Handle); }
};

// The folder may be writable by others than the caller (the group of the
// console's users): a database name that is a symbolic link is refused, never
// followed, so the caller creates or writes nothing outside the folder. The
// check names the fault; SQLITE_OPEN_NOFOLLOW also covers a link planted after it.
void RefuseLink(const std::filesystem::path& file) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(file, ec);
    if (std::filesystem::is_symlink(status))
        throw StoreError(file.string() + " is a symbolic link; not following it (put the database file itself there)");
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw StoreError(file.string() + " is not a regular file");
}

void CreateFileWithSchema(CreatedDb& db, const std::filesystem::path& file, const std::string& schema) {
    RefuseLink(file);
    if (sqlite3_open_v2(file.c_str(), &db.Handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK)
        throw StoreError("cannot create " + file.string() + ": " + sqlite3_errmsg(db.Handle));
    // An upgrade runs while the service writes its rows: wait for its locks.
    sqlite3_busy_timeout(db.Handle, kLockWaitMs);
    char* error = nullptr;
    if (sqlite3_exec(db.Handle, schema.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError("cannot create the tables of " + file.string() + ": " + message);
    }
}

// Adds `firstRow` to a table that has no row, on the handle opened above (a
// second open by name could follow a link planted in between).
bool AddFirstRowIfEmpty(CreatedDb& db, const std::filesystem::path& file, const std::string& table,
                        const char* firstRow) {
    char* error = nullptr;
    const std::string count = "SELECT COUNT(*) FROM '" + table + "';";
    int rows = -1;
    if (sqlite3_exec(
            db.Handle, count.c_str(),
            [](void* out, int, char** values, char**) {
                *static_cast<int*>(out) = values[0] != nullptr ? std::atoi(values[0]) : 0;
                return 0;
            },
            &rows, &error) != SQLITE_OK ||
        (rows == 0 && sqlite3_exec(db.Handle, firstRow, nullptr, nullptr, &error) != SQLITE_OK)) {
        std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError("cannot fill " + table + " in " + file.string() + ": " + message);
    }
    return rows == 0;
}

// Appends the alerting and history columns that an older Options table lacks; the
// columns before them and every row stay as they are. On the handle opened
// above, like the first row.
void AddMissingOptionColumns(CreatedDb& db, const std::filesystem::path& file,
                             const std::function<void(const std::string&)>& say) {
    std::vector<std::string> have;
    char* error = nullptr;
    const auto fail = [&](const std::string& what) {
        std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError("cannot " + what + " in " + file.string() + ": " + message);
    };
    if (sqlite3_exec(
            db.Handle, "SELECT name FROM pragma_table_info('Options');",
            [](void* out, int, char** values, char**) {
                static_cast<std::vector<std::string>*>(out)->push_back(values[0] != nullptr ? values[0] : "");
                return 0;
            },
            &have, &error) != SQLITE_OK)
        fail("read the Options columns");
    const auto addMissing = [&](const auto& columns) {
        for (const auto& column : columns) {
            if (std::find(have.begin(), have.end(), column.Name) != have.end()) continue;
            const std::string alter =
                std::string("ALTER TABLE Options ADD COLUMN ") + column.Name + " " + column.Declaration + ";";
            if (sqlite3_exec(db.Handle, alter.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
                fail(std::string("add the Options column ") + column.Name);
            say(std::string("  added the Options column ") + column.Name);
        }
    };
    addMissing(kAlertOptionColumns);
    addMissing(kHistoryOptionColumns);
}

}  // namespace

void Install(const InstallSettings& settings, const std::function<void(const std::string&)>& say) {
    if (settings.Folder.empty()) throw std::runtime_error("no installation folder given");
    if (settings.Version.size() != 4) throw std::runtime_error("the version must have four characters");
    const auto folder = std::filesystem::absolute(settings.Folder).lexically_normal();
    std::error_code ec;
    if (std::filesystem::create_directories(folder, ec))
        say("created folder " + folder.string());
    else if (ec)
        throw std::runtime_error("cannot create folder " + folder.string() + ": " + ec.message());
    else
        say("folder " + folder.string() + " exists");

    for (const auto& d : kDatabases) {
        const auto file = folder / d.File;
        const bool existed = std::filesystem::exists(std::filesystem::symlink_status(file));
        CreatedDb db;
        CreateFileWithSchema(db, file, d.Schema);  // IF NOT EXISTS: existing tables and rows stay
        say((existed ? "checked tables of " : "created ") + file.string());
        if (d.Table != nullptr && AddFirstRowIfEmpty(db, file, d.Table, d.FirstRow))
            say(std::string("  added the ") + d.Table + " row");
        if (d.Table != nullptr && std::string(d.Table) == "Options") AddMissingOptionColumns(db, file, say);
    }
    if (!settings.WriteKey) return;
    WriteInstallKey(settings);
    say("wrote installation key " + DescribeInstallKey());
}

void WriteInstallKey(const InstallSettings& settings) {
    if (settings.Folder.empty()) throw std::runtime_error("no installation folder given");
    if (settings.Version.size() != 4) throw std::runtime_error("the version must have four characters");
    std::string path = std::filesystem::absolute(settings.Folder).lexically_normal().string();
    if (path.empty() || path.back() != '/') path += '/';
    platform::RegistryKey::WriteValues(kInstallHive, kInstallKey,
                                       {{"Path", path},
                                        {"DisplayName", settings.DisplayName},
                                        {"Version", settings.Version},
                                        {"WebSite", settings.WebSite},
                                        {"SupportEmail", settings.SupportEmail},
                                        {"DatabasePath", kJobsDatabaseFile},
                                        {"EDatabasePath", kErrorsDatabaseFile},
                                        {"ODatabasePath", kOptionsDatabaseFile},
                                        {"UDatabasePath", kUpdateDatabaseFile},
                                        {"HDatabasePath", kHistoryDatabaseFile}});
}
