#pragma once
// The single Options row as a record. Both programs own one for their whole run;
// the defaults below apply before (and when there is no) row is read.
#include <cstdint>
#include <string>

struct TOptionInfo {
    std::int32_t MonitorStatus = 1;
    std::int32_t AutoUpdate = 1;
    std::int32_t ScanTimeOut = 1;
    std::int32_t ManualUpdate = 0;
    std::int32_t UserProxy = 0;
    std::int32_t AutoProxy = 0;
    std::int32_t ManualProxy = 0;
    std::string ProxyAddress;
    std::int32_t ProxyPort = 0;
    std::int32_t ProxyAuth = 0;
    std::string ProxyUser;
    std::string ProxyPass;
    std::int32_t DeleteReport = 0;
    std::int32_t RunService = 0;
    std::int32_t DaysDeleteReport = 30;
    std::string SMTPServer;
    std::int32_t SMTPAuth = 0;
    std::string SMTPUser;
    std::string SMTPPasswd;
    std::string SMTPFrom;
    std::string SMTPTo;
    std::int32_t SMTPTimeOut = 0;

    // Alerting on a change of state, columns appended to Options by the
    // installer. A store without them reads these defaults, which keep the
    // alert of every failed check at every cycle.
    std::int32_t AlertMode = 0;         // 1: notify when a check goes down, reminds and recovers
    std::int32_t AlertRetries = 0;      // tries again before a failure counts
    std::int32_t AlertRetryDelay = 10;  // seconds between those tries
    std::int32_t RemindMinutes = 0;     // 0: no reminders
    std::int32_t RecoveryNotice = 0;    // 1: mail when a check that was down answers again
    std::int32_t GroupMail = 0;         // 1: one mail per recipient and cycle
    std::int32_t UnknownAfter = 0;      // cycles a check may stay unmeasurable before a notice; 0 never
    std::string ConnectivityHost;       // an address the monitor must always reach; empty: none

    // The history database's retention (columns appended after the alerting
    // ones): days of raw samples (0: no history is kept) and of hourly
    // rollups and cycles (0: kept for good). Daily rollups are kept for good.
    std::int32_t HistoryRawDays = 7;
    std::int32_t HistoryHourlyDays = 400;
};

// Column names and defaults of the Options columns after the 22 original ones,
// in stored order; the installer adds the ones a store lacks.
struct OptionColumn {
    const char* Name;
    const char* Declaration;  // type and default, as in ALTER TABLE ... ADD COLUMN
};
inline constexpr OptionColumn kAlertOptionColumns[] = {
    {"AlertMode", "INTEGER DEFAULT 0"},      {"AlertRetries", "INTEGER DEFAULT 0"},
    {"AlertRetryDelay", "INTEGER DEFAULT 10"}, {"RemindMinutes", "INTEGER DEFAULT 0"},
    {"RecoveryNotice", "INTEGER DEFAULT 0"}, {"GroupMail", "INTEGER DEFAULT 0"},
    {"UnknownAfter", "INTEGER DEFAULT 0"},   {"ConnectivityHost", "TEXT DEFAULT ''"},
};

inline constexpr OptionColumn kHistoryOptionColumns[] = {
    {"HistoryRawDays", "INTEGER DEFAULT 7"},
    {"HistoryHourlyDays", "INTEGER DEFAULT 400"},
};

// Runs "SELECT * FROM 'Options';" on the options database and copies the 22
// columns of every row by position into the record (the last row wins; with no
// row the record keeps what it holds), and the alerting and history columns
// after them, by their names, where the store has them. Throws StoreError.
void ReadOptions(const std::string& optionsDatabase, TOptionInfo& options);
