/*
 * Loads the Options table into a TOptionInfo. The 22 original columns are read by position, and
 * the later alerting and history columns by name. Each row overwrites the record, so the last row
 * wins.
 */
#include "store/TOptionInfo.h"

#include "store/Database.h"

void ReadOptions(const std::string& optionsDatabase, TOptionInfo& o) {
    auto db = Database::Open(optionsDatabase);
    auto q = db.Prepare("SELECT * FROM 'Options';");
    while (q.Step()) {
        // Positions 0 to 21 are read with no NULL check and no count check, so they rely on the
        // table keeping its original leading layout.
        o.MonitorStatus = q.ColumnInt(0);
        o.AutoUpdate = q.ColumnInt(1);
        o.ManualUpdate = q.ColumnInt(2);
        o.UserProxy = q.ColumnInt(3);
        o.AutoProxy = q.ColumnInt(4);
        o.ManualProxy = q.ColumnInt(5);
        o.ProxyAddress = q.ColumnText(6);
        o.ProxyPort = q.ColumnInt(7);
        o.ProxyAuth = q.ColumnInt(8);
        o.ProxyUser = q.ColumnText(9);
        o.ProxyPass = q.ColumnText(10);
        o.DeleteReport = q.ColumnInt(11);
        o.RunService = q.ColumnInt(12);
        o.DaysDeleteReport = q.ColumnInt(13);
        o.SMTPServer = q.ColumnText(14);
        o.SMTPUser = q.ColumnText(15);
        o.SMTPPasswd = q.ColumnText(16);
        o.SMTPAuth = q.ColumnInt(17);
        o.SMTPFrom = q.ColumnText(18);
        o.SMTPTo = q.ColumnText(19);
        o.SMTPTimeOut = q.ColumnInt(20);
        o.ScanTimeOut = q.ColumnInt(21);
        // A NULL (a row written before the column came) keeps the default.
        const auto intAt = [&q](int i, std::int32_t& field) {
            // The index check lets a name match only a real column, and the NULL check keeps the
            // struct default, so AlertRetryDelay stays 10 when its cell is NULL.
            if (i < q.ColumnCount() && !q.ColumnIsNull(i)) field = q.ColumnInt(i);
        };
        // The appended columns by their names: a store may have gained them
        // in another order (the history's before the alerting's).
        for (int i = 22; i < q.ColumnCount(); ++i) {
            const std::string name = q.ColumnName(i);
            if (name == "AlertMode") intAt(i, o.AlertMode);
            else if (name == "AlertRetries") intAt(i, o.AlertRetries);
            else if (name == "AlertRetryDelay") intAt(i, o.AlertRetryDelay);
            else if (name == "RemindMinutes") intAt(i, o.RemindMinutes);
            else if (name == "RecoveryNotice") intAt(i, o.RecoveryNotice);
            else if (name == "GroupMail") intAt(i, o.GroupMail);
            else if (name == "UnknownAfter") intAt(i, o.UnknownAfter);
            else if (name == "ConnectivityHost") o.ConnectivityHost = q.ColumnText(i);
            else if (name == "HistoryRawDays") intAt(i, o.HistoryRawDays);
            else if (name == "HistoryHourlyDays") intAt(i, o.HistoryHourlyDays);
        }
    }
}
