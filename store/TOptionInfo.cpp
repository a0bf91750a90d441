#include "store/TOptionInfo.h"

#include "store/Database.h"

void ReadOptions(const std::string& optionsDatabase, TOptionInfo& o) {
    auto db = Database::Open(optionsDatabase);
    auto q = db.Prepare("SELECT * FROM 'Options';");
    while (q.Step()) {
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
            if (i < q.ColumnCount() && !q.ColumnIsNull(i)) field = q.ColumnInt(i);
        };
        intAt(22, o.AlertMode);
        intAt(23, o.AlertRetries);
        intAt(24, o.AlertRetryDelay);
        intAt(25, o.RemindMinutes);
        intAt(26, o.RecoveryNotice);
        intAt(27, o.GroupMail);
        intAt(28, o.UnknownAfter);
        if (29 < q.ColumnCount()) o.ConnectivityHost = q.ColumnText(29);
        for (int i = 22; i < q.ColumnCount(); ++i) {
            const std::string name = q.ColumnName(i);
            if (name == "HistoryRawDays") intAt(i, o.HistoryRawDays);
            if (name == "HistoryHourlyDays") intAt(i, o.HistoryHourlyDays);
        }
    }
}
