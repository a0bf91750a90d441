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
};

// Runs "SELECT * FROM 'Options';" on the options database and copies the 22
// columns of every row by position into the record (the last row wins; with no
// row the record keeps what it holds). Throws StoreError.
void ReadOptions(const std::string& optionsDatabase, TOptionInfo& options);
