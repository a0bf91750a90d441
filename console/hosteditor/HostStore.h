#pragma once
// The console's commands on one host's Jobs rows: the existence check of the add
// command, reading a host for the edit, adding a host and replacing all rows of
// an edited host. Plain store code, no widgets; every call opens and closes the
// jobs database, waits out a moment's lock of the service (kStoreBusyWait) and
// throws StoreError with the engine's message on a failure.
#include <string>
#include <string_view>
#include <vector>

#include "console/common/StoreBusyWait.h"
#include "console/hosteditor/HostEditorValues.h"
#include "store/TJobsInfo.h"

// The orders in which the two commands write a host's check types (the edit
// command has always put Telnet before SSH).
inline constexpr const char* kAddOrder[] = {
    "TCP",  "FTP",   "SSH",   "Telnet", "SMTP", "DNS",  "HTTP",      "POP3",            "IMAP",
    "HTTPS", "MySql", "MSSQL", "Oracle", "Ping", "Tracert", "CPU Usage", "Free Disk Space", "Folder Size"};
inline constexpr const char* kEditOrder[] = {
    "TCP",  "FTP",   "Telnet", "SSH",    "SMTP", "DNS",  "HTTP",      "POP3",            "IMAP",
    "HTTPS", "MySql", "MSSQL", "Oracle", "Ping", "Tracert", "CPU Usage", "Free Disk Space", "Folder Size"};

class HostStore {
public:
    // busyWait: how long each statement waits out a database held by another
    // program (tests shorten it).
    explicit HostStore(std::string jobsDatabase, BusyWait busyWait = kStoreBusyWait)
        : m_file(std::move(jobsDatabase)), m_busyWait(busyWait) {}

    // "SELECT Host FROM Jobs Where Host='...'": true when any row, in any folder,
    // bears exactly this name.
    bool HostExists(const std::string& name) const;

    // Writes one row per enabled check in the add order, all or none; returns
    // the check types written, in order (empty when none was enabled: nothing
    // is written). Does not check existence. A check whose type is not one of
    // the editor's eighteen is not written.
    std::vector<std::string> AddHost(const std::string& folder, const HostEditorValues& values) const;

    // "SELECT * FROM Jobs Where Host='...'": the host's rows in stored order.
    std::vector<TJobsInfo> ReadHost(const std::string& name) const;

    // Replaces every row of the host `name` with one row per enabled check in
    // the edit order, filed in `folder` and bearing `name` (values.Host is not
    // used: an edit never renames). Returns the check types written, in order;
    // none enabled removes the host. Atomic: on a failure the old rows stay.
    std::vector<std::string> ReplaceHost(const std::string& name, const std::string& folder,
                                         const HostEditorValues& values) const;

    // The row statement: every value between single quotes (numbers too),
    // quotes inside values doubled so that what is stored equals what was typed.
    static std::string InsertRowSql(const TJobsInfo& row);

private:
    std::vector<std::string> WriteRows(std::string_view deleteFirst, const TJobsInfo& host,
                                       const std::vector<HostCheck>& checks, const char* const* order) const;
    std::string m_file;
    BusyWait m_busyWait;
};
