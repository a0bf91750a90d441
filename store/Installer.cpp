#include "store/Installer.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/Registry.h"
#include "store/AlertTables.h"
#include "store/Database.h"
#include "store/TOptionInfo.h"
#include "store/TScannerInfo.h"

namespace {

struct DatabaseFile {
    const char* File;
    std::string Schema;   // CREATE TABLE IF NOT EXISTS statements
    const char* Table;    // table that must hold exactly one row, or nullptr
    const char* FirstRow; // INSERT for that row
};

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
};

// The installer is the one place allowed to create a database file.
struct CreatedDb {
    sqlite3* Handle = nullptr;
    ~CreatedDb() { if (Handle != nullptr) sqlite3_close_v2(Handle); }
};

void CreateFileWithSchema(const std::filesystem::path& file, const std::string& schema) {
    CreatedDb db;
    if (sqlite3_open_v2(file.c_str(), &db.Handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        throw StoreError("cannot create " + file.string() + ": " + sqlite3_errmsg(db.Handle));
    char* error = nullptr;
    if (sqlite3_exec(db.Handle, schema.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError("cannot create the tables of " + file.string() + ": " + message);
    }
}

int CountRows(Database& db, const std::string& table) {
    auto q = db.Prepare("SELECT COUNT(*) FROM '" + table + "';");
    return q.Step() ? q.ColumnInt(0) : 0;
}

// Appends the alerting columns that an older Options table lacks; the
// columns before them and every row stay as they are.
void AddMissingOptionColumns(Database& db, const std::function<void(const std::string&)>& say) {
    std::vector<std::string> have;
    auto q = db.Prepare("SELECT name FROM pragma_table_info('Options');");
    while (q.Step()) have.push_back(q.ColumnText(0));
    for (const auto& column : kAlertOptionColumns) {
        if (std::find(have.begin(), have.end(), column.Name) != have.end()) continue;
        db.Execute(std::string("ALTER TABLE Options ADD COLUMN ") + column.Name + " " + column.Declaration + ";");
        say(std::string("  added the Options column ") + column.Name);
    }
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
        const bool existed = std::filesystem::exists(file);
        CreateFileWithSchema(file, d.Schema);  // IF NOT EXISTS: existing tables and rows stay
        say((existed ? "checked tables of " : "created ") + file.string());
        if (d.Table != nullptr) {
            auto db = Database::Open(file.string());
            if (CountRows(db, d.Table) == 0) {
                db.Execute(d.FirstRow);
                say(std::string("  added the ") + d.Table + " row");
            }
            if (std::string(d.Table) == "Options") AddMissingOptionColumns(db, say);
        }
    }

    std::string path = folder.string();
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
                                        {"UDatabasePath", kUpdateDatabaseFile}});
    say("wrote installation key " + DescribeInstallKey());
}
