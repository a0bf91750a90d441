/*
 * Runs the main window's commands on the jobs database, and two on the errors and update
 * databases, as SQL text with values quoted in. Folder paths are backslash-joined captions. A
 * folder's descendants are found by the prefix path + "\", matched with BeginsWith, so a path is
 * never matched inside a longer sibling name. Each call opens its own database and closes it when
 * the Database goes out of scope.
 */
#include "console/mainwindow/FolderStore.h"

#include "store/Database.h"

namespace {

// Wraps the text SqlText returns for the value in single quotes.
std::string Quoted(const std::string& value) { return "'" + SqlText(value) + "'"; }

// Rows whose `column` begins with `prefix`: compared as text over the prefix's
// own length, so no character of it acts as a wildcard and case matters.
std::string BeginsWith(const std::string& column, const std::string& prefix) {
    return "substr(" + column + ",1,length(" + Quoted(prefix) + "))=" + Quoted(prefix);
}

// Host, CheckType, IP, ActiveCheck, CheckPort, CheckSend in this order.
HostRow ReadHostRow(const Statement& query) {
    HostRow row;
    row.Host = query.ColumnText(0);
    row.CheckType = query.ColumnText(1);
    row.IP = query.ColumnText(2);
    // Only the value 1 counts as enabled; 0, NULL or any other number disable the check.
    row.Enabled = query.ColumnInt(3) == 1;
    row.CheckPort = query.ColumnInt(4);
    row.CheckSend = query.ColumnText(5);
    return row;
}

}  // namespace

std::vector<std::string> FolderStore::FolderPaths() const {
    auto db = Database::Open(m_file, m_busyWait);
    auto query = db.Prepare("Select * from 'Folders'");
    std::vector<std::string> paths;
    while (query.Step()) paths.push_back(query.ColumnText(0));
    return paths;
}

void FolderStore::AddFolder(const std::string& path) const {
    auto db = Database::Open(m_file, m_busyWait);
    db.Execute("INSERT INTO 'Folders' (Name) VALUES (" + Quoted(path) + ");");
}

void FolderStore::DeleteFolder(const std::string& path) const {
    // The trailing backslash keeps Folders\Office2 and its subfolders out of Folders\Office's
    // deletion.
    const std::string below = path + "\\";
    auto db = Database::Open(m_file, m_busyWait);
    // IMMEDIATE takes the write lock before the first delete, so both deletes commit together or
    // not at all.
    db.Execute("BEGIN IMMEDIATE");
    try {
        db.Execute("DELETE FROM 'Folders' WHERE Name=" + Quoted(path) + " OR " + BeginsWith("Name", below));
        // Jobs.Folder carries a trailing backslash, so this one prefix matches hosts filed in the
        // folder itself as well as below it.
        db.Execute("DELETE FROM 'Jobs' WHERE " + BeginsWith("Folder", below));
        db.Execute("COMMIT");
    } catch (...) {
        try {
            db.Execute("ROLLBACK");
        } catch (const StoreError&) {  // the failure above is the one to report
        }
        throw;
    }
}

FolderContents FolderStore::CountContents(const std::string& path) const {
    const std::string below = path + "\\";
    auto db = Database::Open(m_file, m_busyWait);
    FolderContents contents;
    // The folder's own Name has no trailing backslash, so it is not counted among its subfolders.
    auto folders = db.Prepare("SELECT COUNT(*) FROM 'Folders' WHERE " + BeginsWith("Name", below));
    // A count with no row left leaves the field at 0.
    if (folders.Step()) contents.Subfolders = folders.ColumnInt(0);
    // DISTINCT counts a host with several checks once.
    auto hosts = db.Prepare("SELECT COUNT(DISTINCT Host) FROM 'Jobs' WHERE " + BeginsWith("Folder", below));
    if (hosts.Step()) contents.Hosts = hosts.ColumnInt(0);
    return contents;
}

std::vector<HostRow> FolderStore::HostRows(const std::string& folder) const {
    auto db = Database::Open(m_file, m_busyWait);
    auto query = db.Prepare("SELECT Host,CheckType,IP,ActiveCheck,CheckPort,CheckSend FROM 'Jobs' WHERE Folder=" +
                            Quoted(folder) + ";");
    std::vector<HostRow> rows;
    while (query.Step()) rows.push_back(ReadHostRow(query));
    return rows;
}

std::vector<HostRow> FolderStore::CheckRows() const {
    auto db = Database::Open(m_file, m_busyWait);
    auto query = db.Prepare("SELECT Host,CheckType,IP,ActiveCheck,CheckPort,CheckSend,Folder FROM 'Jobs';");
    std::vector<HostRow> rows;
    while (query.Step()) {
        rows.push_back(ReadHostRow(query));
        // Column 6 is read after ReadHostRow, which uses only columns 0 to 5.
        rows.back().Folder = query.ColumnText(6);
    }
    return rows;
}

void FolderStore::DeleteHost(const std::string& host) const {
    auto db = Database::Open(m_file, m_busyWait);
    db.Execute("DELETE FROM Jobs WHERE Host=" + Quoted(host));
}

void FolderStore::DeleteHostFailures(const std::string& errorsDatabase, const std::string& host,
                                     BusyWait busyWait) {
    auto db = Database::Open(errorsDatabase, busyWait);
    db.Execute("DELETE FROM Errors WHERE Host=" + Quoted(host));
}

void FolderStore::ClearChangeFlag(const std::string& updateDatabase, BusyWait busyWait) {
    auto db = Database::Open(updateDatabase, busyWait);
    db.Execute("UPDATE  'Update' SET UpdateKey =0");
}
