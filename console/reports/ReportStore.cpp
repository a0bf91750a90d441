#include "console/reports/ReportStore.h"

#include "store/Database.h"

std::string ReportStore::ListingSql(const std::string& host, const std::string& firstDay,
                                    const std::string& lastDay) {
    // ErrorDate is yyyy-MM-dd HH:mm:ss, so the text range is a date range. The
    // upper bound is the last second of the last day: the first second of the
    // next day would take in a failure recorded at that midnight.
    return "SELECT rowid, * FROM 'Errors' WHERE (Host='" + SqlText(host) + "')" + " and (ErrorDate between '" +
           SqlText(firstDay) + " 00:00:00" + "' and '" + SqlText(lastDay) + " 23:59:59" + "');";
}

std::string ReportStore::DeleteSql(const ReportRow& row) {
    return "DELETE FROM 'Errors' WHERE (Host='" + SqlText(row.Host) + "')" + " and (ErrorDate = '" +
           SqlText(row.ErrorDate) + "')" + " and (rowid = " + std::to_string(row.RowId) + ");";
}

std::vector<ReportRow> ReportStore::List(const std::string& host, const std::string& firstDay,
                                         const std::string& lastDay) const {
    auto db = Database::Open(m_file, m_busyWait);
    auto query = db.Prepare(ListingSql(host, firstDay, lastDay));
    std::vector<ReportRow> rows;
    // Column 0 is the rowid; the Errors columns follow from 1.
    while (query.Step()) rows.push_back({query.ColumnInt64(0), query.ColumnText(1), query.ColumnText(3),
                                         query.ColumnText(6), query.ColumnText(5)});
    return rows;
}

void ReportStore::Delete(const std::vector<ReportRow>& rows) const {
    if (rows.empty()) return;
    auto db = Database::Open(m_file, m_busyWait);
    db.Execute("BEGIN IMMEDIATE;");
    try {
        for (const ReportRow& row : rows) db.Execute(DeleteSql(row));
        db.Execute("COMMIT;");
    } catch (const StoreError&) {
        try {
            if (db.InTransaction()) db.Execute("ROLLBACK;");
        } catch (const StoreError&) {  // the failure above is the one to report
        }
        throw;
    }
}
