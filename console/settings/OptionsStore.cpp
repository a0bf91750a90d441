/*
 * Reads and writes the single row of the Options table. Load passes the file to ReadOptions. Save
 * opens the database and takes the write lock, then runs the UPDATE built by UpdateSql. It runs
 * the alerting UPDATE from AlertUpdateSql only when the table has every alerting column, and it
 * checks that a row exists before committing. Both SQL builders are static: text goes through
 * SqlText, numbers through std::to_string.
 */
#include "console/settings/OptionsStore.h"

#include <algorithm>
#include <set>

#include "store/Database.h"

namespace {

// Collects the names of the Options table's columns and checks that every entry of
// kAlertOptionColumns is among them. If a single one is missing, the result is false.
bool HasEveryAlertColumn(Database& db) {
    std::set<std::string> have;
    auto columns = db.Prepare("SELECT name FROM pragma_table_info('Options');");
    while (columns.Step()) have.insert(columns.ColumnText(0));
    return std::all_of(std::begin(kAlertOptionColumns), std::end(kAlertOptionColumns),
                       [&have](const OptionColumn& column) { return have.count(column.Name) != 0; });
}

}  // namespace

void OptionsStore::Load(TOptionInfo& options) const { ReadOptions(m_file, options); }

// Neither statement has a WHERE clause, so each applies to every row of the table, which holds the
// one Options row.
std::string OptionsStore::UpdateSql(const TOptionInfo& o) {
    auto n = [](std::int32_t value) { return std::to_string(value); };
    // SMTPTimeOut and ScanTimeOut are written inside quotes; the other numbers are written bare.
    return "UPDATE  'Options' SET MonitorStatus =" + n(o.MonitorStatus) + ",AutoUpdate =" + n(o.AutoUpdate) +
           ",ManualUpdate=" + n(o.ManualUpdate) + ",UserProxy=" + n(o.UserProxy) + ",AutoProxy=" + n(o.AutoProxy) +
           ",ManualProxy=" + n(o.ManualProxy) + ",ProxyAddress='" + SqlText(o.ProxyAddress) + "'" +
           ",ProxyPort=" + n(o.ProxyPort) + ",ProxyAuth=" + n(o.ProxyAuth) + ",ProxyUser='" + SqlText(o.ProxyUser) +
           "'" + ",ProxyPass='" + SqlText(o.ProxyPass) + "'" + ",DeleteReport=" + n(o.DeleteReport) +
           ",RunService=" + n(o.RunService) + ",SMTPServer='" + SqlText(o.SMTPServer) + "'" +
           ",SMTPAuth=" + n(o.SMTPAuth) + ",SMTPUser='" + SqlText(o.SMTPUser) + "'" + ",SMTPPasswd='" +
           SqlText(o.SMTPPasswd) + "'" + ",SMTPFrom='" + SqlText(o.SMTPFrom) + "'" + ",SMTPTo='" +
           SqlText(o.SMTPTo) + "'" + ",SMTPTimeOut='" + n(o.SMTPTimeOut) + "'" + ",ScanTimeOut='" +
           n(o.ScanTimeOut) + "'" + ",DaysDeleteReport=" + n(o.DaysDeleteReport);
}

std::string OptionsStore::AlertUpdateSql(const TOptionInfo& o) {
    auto n = [](std::int32_t value) { return std::to_string(value); };
    return "UPDATE 'Options' SET AlertMode=" + n(o.AlertMode) + ",AlertRetries=" + n(o.AlertRetries) +
           ",AlertRetryDelay=" + n(o.AlertRetryDelay) + ",RemindMinutes=" + n(o.RemindMinutes) +
           ",RecoveryNotice=" + n(o.RecoveryNotice) + ",GroupMail=" + n(o.GroupMail) +
           ",UnknownAfter=" + n(o.UnknownAfter) + ",ConnectivityHost='" + SqlText(o.ConnectivityHost) + "'";
}

bool OptionsStore::HasAlertColumns() const {
    // Opens its own connection, so the answer describes the file as it is at the moment of the
    // call.
    auto db = Database::Open(m_file, m_busyWait);
    return HasEveryAlertColumn(db);
}

void OptionsStore::Save(const TOptionInfo& options) const {
    auto db = Database::Open(m_file, m_busyWait);
    // Both statements or neither: the service never reads half a save.
    db.Execute("BEGIN IMMEDIATE;");
    try {
        db.Execute(UpdateSql(options));
        // The columns are checked on the same connection inside the transaction, so the check and
        // the update see the same schema.
        if (HasEveryAlertColumn(db)) db.Execute(AlertUpdateSql(options));
        {
            // An UPDATE without a row to change succeeds and keeps nothing: say so.
            auto count = db.Prepare("SELECT COUNT(*) FROM 'Options';");
            // A failed Step and a count of 0 both mean there is no row. The throw lands in the
            // catch below, which rolls back both updates.
            if (!count.Step() || count.ColumnInt(0) == 0)
                throw StoreError("The settings were not saved: the Options table of " + m_file + " holds no row.");
        }
        db.Execute("COMMIT;");
    } catch (const StoreError&) {
        try {
            // ROLLBACK is run only while a transaction is still open, for example after a failure
            // before or at COMMIT.
            if (db.InTransaction()) db.Execute("ROLLBACK;");
        } catch (const StoreError&) {  // the failure above is the one to report
        }
        throw;
    }
}
