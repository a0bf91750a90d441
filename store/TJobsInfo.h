#pragma once
// One Jobs row as a record, fields named and ordered as the columns.
#include <cstdint>
#include <string>

struct TJobsInfo {
    std::string Folder;
    std::int32_t ActiveCheck = 0;
    std::string Host;
    std::string IP;
    std::int32_t TimeOut = 0;
    std::int32_t SendEmail = 0;
    std::string SendEmailTo;
    std::int32_t RunExternal = 0;
    std::string RunPath;
    std::int32_t UserPlugin = 0;
    std::string PluginName;
    std::string CheckType;
    std::int32_t CheckPort = 0;
    std::string CheckSend;
    std::string CheckReceived;
};

// The check types, compared exactly (case matters).
inline constexpr const char* kCheckTypes[] = {
    "TCP",  "FTP",    "SSH",   "Telnet", "SMTP",      "DNS",             "POP3",
    "IMAP", "HTTP",   "HTTPS", "MySql",  "MSSQL",     "Oracle",          "Ping",
    "Tracert", "CPU Usage", "Free Disk Space", "Folder Size", "File Size"};
