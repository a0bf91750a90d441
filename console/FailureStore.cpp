/*
 * Runs the failure table's commands, opening the database for each call: a blanket mark of every
 * row as seen, and a poll that collects the unseen rows, marks each one and hands it to the
 * caller's callback.
 */
#include "console/FailureStore.h"

#include "console/StoreBusyWait.h"
#include "store/Database.h"

void FailureStore::MarkAllErrorsChecked() const {
    auto db = Database::Open(m_file, kStoreBusyWait);
    db.Execute("UPDATE  'Errors' SET Checked='1';");
}

std::string FailureStore::MarkCheckedSql(const FailureRow& row) {
    return "UPDATE  'Errors' SET Checked ='1' WHERE  Host='" + SqlText(row.Host) + "'" + " and ScanType=" + "'" +
           SqlText(row.ScanType) + "'" + " and ErrorDate=" + "'" + SqlText(row.ErrorDate) + "'";
}

int FailureStore::PollNewFailures(const std::function<void(const FailureRow&)>& show) const {
    auto db = Database::Open(m_file);
    std::vector<FailureRow> rows;
    {
        auto query = db.Prepare("SELECT * FROM 'Errors' WHERE Checked='0';");
        while (query.Step()) {
            rows.push_back({query.ColumnText(0), query.ColumnText(1), query.ColumnText(2), query.ColumnText(3),
                            query.ColumnText(4), query.ColumnText(5)});
        }
    }
    int shown = 0;
    for (const auto& row : rows) {
        // The row is marked before `show` runs, so a row whose callback throws is not handed on
        // again by the next poll.
        db.Prepare(MarkCheckedSql(row)).Run();
        if (show) show(row);
        ++shown;
    }
    return shown;
}
