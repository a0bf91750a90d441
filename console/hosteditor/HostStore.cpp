/*
 * Turns the editor's values into Jobs rows and reads them back, building SQL by concatenation with
 * every value passed through Quoted. Each public method opens its own Database connection. AddHost
 * and ReplaceHost both go through WriteRows: it copies the host-wide fields from HostWideFields
 * into one row per check type, in the order table it is given. It then runs an optional delete and
 * the inserts inside a single BEGIN IMMEDIATE transaction.
 */
#include "console/hosteditor/HostStore.h"

#include <iterator>

#include "store/Database.h"

namespace {

constexpr std::size_t kOrderSize = std::size(kAddOrder);
// Both order tables must have the same length, because WriteRows indexes either one up to
// kOrderSize; adding a type to one table only stops the build.
static_assert(std::size(kEditOrder) == kOrderSize);

std::string Quoted(std::string_view value) { return "'" + SqlText(value) + "'"; }

// The host name is passed separately from values.Host so that ReplaceHost writes the stored name;
// the check fields stay default until WriteRows fills them.
TJobsInfo HostWideFields(const std::string& folder, const std::string& host, const HostEditorValues& values) {
    TJobsInfo row;
    row.Folder = folder;
    row.ActiveCheck = values.ActiveCheck;
    row.Host = host;
    row.IP = values.IP;
    row.TimeOut = values.TimeOut;
    row.SendEmail = values.SendEmail;
    row.SendEmailTo = values.SendEmailTo;
    row.RunExternal = values.RunExternal;
    row.RunPath = values.RunPath;
    row.UserPlugin = values.UserPlugin;
    row.PluginName = values.PluginName;
    return row;
}

}  // namespace

std::string HostStore::InsertRowSql(const TJobsInfo& row) {
    // Numbers are quoted too: 5 becomes '5'.
    const auto number = [](std::int32_t value) { return "'" + std::to_string(value) + "'"; };
    // ReadHost reads SELECT * by position 0 to 14, so it relies on the table's columns being in
    // this list's order.
    return "INSERT INTO 'Jobs' (Folder,ActiveCheck,Host,IP,TimeOut,SendEmail,SendEmailTo,RunExternal,RunPath,"
           "UserPlugin,PluginName,CheckType,CheckPort,CheckSend,CheckReceived)VALUES (" +
           Quoted(row.Folder) + "," + number(row.ActiveCheck) + "," + Quoted(row.Host) + "," + Quoted(row.IP) + "," +
           number(row.TimeOut) + "," + number(row.SendEmail) + "," + Quoted(row.SendEmailTo) + "," +
           number(row.RunExternal) + "," + Quoted(row.RunPath) + "," + number(row.UserPlugin) + "," +
           Quoted(row.PluginName) + "," + Quoted(row.CheckType) + "," + number(row.CheckPort) + "," +
           Quoted(row.CheckSend) + "," + Quoted(row.CheckReceived) + ");";
}

bool HostStore::HostExists(const std::string& name) const {
    auto db = Database::Open(m_file, m_busyWait);
    auto query = db.Prepare("SELECT Host FROM Jobs Where Host=" + Quoted(name));
    bool found = false;
    while (query.Step()) found = true;
    return found;
}

std::vector<TJobsInfo> HostStore::ReadHost(const std::string& name) const {
    auto db = Database::Open(m_file, m_busyWait);
    // There is no ORDER BY, so rows come in whatever order the engine returns them.
    auto query = db.Prepare("SELECT * FROM Jobs Where Host=" + Quoted(name));
    std::vector<TJobsInfo> rows;
    while (query.Step()) {
        TJobsInfo row;
        row.Folder = query.ColumnText(0);
        row.ActiveCheck = query.ColumnInt(1);
        row.Host = query.ColumnText(2);
        row.IP = query.ColumnText(3);
        row.TimeOut = query.ColumnInt(4);
        row.SendEmail = query.ColumnInt(5);
        row.SendEmailTo = query.ColumnText(6);
        row.RunExternal = query.ColumnInt(7);
        row.RunPath = query.ColumnText(8);
        row.UserPlugin = query.ColumnInt(9);
        row.PluginName = query.ColumnText(10);
        row.CheckType = query.ColumnText(11);
        row.CheckPort = query.ColumnInt(12);
        row.CheckSend = query.ColumnText(13);
        row.CheckReceived = query.ColumnText(14);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> HostStore::AddHost(const std::string& folder, const HostEditorValues& values) const {
    // An empty deleteFirst means only inserts are made, and an existing host of the same name is
    // not looked for.
    return WriteRows({}, HostWideFields(folder, values.Host, values), values.Checks, kAddOrder);
}

std::vector<std::string> HostStore::ReplaceHost(const std::string& name, const std::string& folder,
                                                const HostEditorValues& values) const {
    // The delete and the new rows both use `name`, so the host keeps its stored name.
    return WriteRows("DELETE FROM Jobs WHERE Host=" + Quoted(name), HostWideFields(folder, name, values),
                     values.Checks, kEditOrder);
}

std::vector<std::string> HostStore::WriteRows(std::string_view deleteFirst, const TJobsInfo& host,
                                              const std::vector<HostCheck>& checks, const char* const* order) const {
    std::vector<TJobsInfo> rows;
    // Each order entry yields at most one row because of the break: a type listed twice is written
    // once, from its first entry, and a type absent from the table is never written. For checks
    // {SSH, Telnet}, adding writes SSH then Telnet, while editing writes Telnet then SSH.
    for (std::size_t i = 0; i < kOrderSize; ++i) {
        for (const auto& check : checks) {
            if (check.CheckType != order[i]) continue;
            TJobsInfo row = host;
            row.CheckType = check.CheckType;
            row.CheckPort = check.CheckPort;
            row.CheckSend = check.CheckSend;
            rows.push_back(std::move(row));
            break;
        }
    }
    std::vector<std::string> written;
    // An add with no checks returns without opening the database. A replace always carries a
    // delete, so it runs even with no rows, which removes the host.
    if (rows.empty() && deleteFirst.empty()) return written;

    auto db = Database::Open(m_file, m_busyWait);
    // One transaction: a host is never left with part of its rows.
    db.Execute("BEGIN IMMEDIATE;");
    try {
        if (!deleteFirst.empty()) db.Execute(deleteFirst);
        for (const auto& row : rows) db.Execute(InsertRowSql(row));
        db.Execute("COMMIT;");
    } catch (const StoreError&) {
        try {
            db.Execute("ROLLBACK;");
        } catch (const StoreError&) {
            // Nothing to roll back when SQLite has ended the transaction itself.
        }
        // The caller gets the original StoreError, whether or not the rollback succeeded.
        throw;
    }
    // The list is filled only after COMMIT succeeds, so it never names rows that were rolled back.
    for (const auto& row : rows) written.push_back(row.CheckType);
    return written;
}
