#include "console/tray/FailureStore.h"

#include "console/common/StoreBusyWait.h"
#include "store/Database.h"

void FailureStore::MarkAllErrorsChecked() const {
    auto db = Database::Open(m_file, kStoreBusyWait);
    db.Execute("UPDATE  'Errors' SET Checked='1';");
}

namespace {

std::vector<FailureRow> UnseenFailures(Database& db) {
    std::vector<FailureRow> rows;
    // Column 0 is the rowid; the Errors columns follow from 1.
    auto query = db.Prepare("SELECT rowid, * FROM 'Errors' WHERE Checked='0';");
    while (query.Step()) {
        rows.push_back({query.ColumnText(1), query.ColumnText(2), query.ColumnText(3), query.ColumnText(4),
                        query.ColumnText(5), query.ColumnText(6), query.ColumnInt64(0)});
    }
    return rows;
}

}  // namespace

int FailureStore::PollNewFailures(const std::function<void(const FailureRow&)>& show) const {
    auto db = Database::Open(m_file);
    // Most polls find nothing: only then is the write lock taken, and the rows
    // read again under it, so that none can come between the read and the marks.
    if (!db.Prepare("SELECT 1 FROM 'Errors' WHERE Checked='0' LIMIT 1;").Step()) return 0;
    db.Execute("BEGIN IMMEDIATE;");
    const std::vector<FailureRow> rows = UnseenFailures(db);
    // Under the write lock the unseen rows are exactly those just read: one
    // statement marks them all. (A statement per row, by host, check type and
    // date, held the window for half a second after an outage of thousands.)
    db.Execute("UPDATE  'Errors' SET Checked ='1' WHERE Checked='0';");
    db.Execute("COMMIT;");  // a failure leaves the transaction to the close, which rolls it back
    int shown = 0;
    for (const auto& row : rows) {
        if (show) show(row);
        ++shown;
    }
    return shown;
}
