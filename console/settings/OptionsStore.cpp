#include "console/settings/OptionsStore.h"

#include "store/Database.h"

void OptionsStore::Load(TOptionInfo& options) const { ReadOptions(m_file, options); }

std::string OptionsStore::UpdateSql(const TOptionInfo& o) {
    auto n = [](std::int32_t value) { return std::to_string(value); };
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

void OptionsStore::Save(const TOptionInfo& options) const {
    auto db = Database::Open(m_file, m_busyWait);
    db.Execute(UpdateSql(options));
    // An UPDATE without a row to change succeeds and keeps nothing: say so.
    auto count = db.Prepare("SELECT COUNT(*) FROM 'Options';");
    if (!count.Step() || count.ColumnInt(0) == 0)
        throw StoreError("The settings were not saved: the Options table of " + m_file + " holds no row.");
}
