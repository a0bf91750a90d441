#include "service/CheckTable.h"

#include "probes/AgentProbes.h"
#include "probes/IcmpProbes.h"
#include "probes/NetworkProbes.h"
#include "service/TJobModuleThread.h"

namespace {

// Probes get the fixed wait of 10 tenths of a second; the ICMP probes take the
// job's CheckPort as their time-out.
constexpr int kWait = 10;

bool IsOne(int result) { return result == 1; }
bool IsWebFailure(int result) { return result == 1 || (result >= 500 && result <= 505); }

template <const char* Text>
std::string Fixed(int) { return Text; }

std::string WebMessage(const char* prefix, int result) {
    const std::string base = std::string(prefix) + " Server Error";
    switch (result) {
        case 500: return base + ": Internal Server Error.";
        case 501: return base + ": Not Implemented.";
        case 502: return base + ": Bad Gateway.";
        case 503: return base + ": Service Unavailable.";
        case 504: return base + ": Gateway Timeout.";
        case 505: return base + ": HTTP Version Not Supported.";
        default: return base + ".";
    }
}
std::string HttpMessage(int result) { return WebMessage("HTTP", result); }
std::string HttpsMessage(int result) { return WebMessage("HTTPS", result); }

template <int (*Probe)(const std::string&, int, int)>
int Network(const TJobModuleThread& j) { return Probe(j.IP, j.CheckPort, kWait); }

template <int (*Probe)(const std::string&, const std::string&, std::int64_t, std::int64_t)>
int AgentSize(const TJobModuleThread& j) { return Probe(j.IP, j.CheckSend, j.CheckPort, kWait); }

int Cpu(const TJobModuleThread& j) { return CheckCpuUsage(j.IP, j.CheckPort, kWait, j.CheckSend); }
int Ping(const TJobModuleThread& j) { return CheckPing(j.IP, j.CheckPort); }
int Tracert(const TJobModuleThread& j) { return CheckTracert(j.IP, j.CheckPort); }

constexpr char kCpu[] = "CPU Overload.";
constexpr char kDisk[] = "Free Disk Error.";
constexpr char kFolder[] = "Folder Size Error.";
constexpr char kFile[] = "File Size Error.";
constexpr char kPing[] = "Ping Error.";
constexpr char kTracert[] = "Tracert Error.";
constexpr char kTcp[] = "TCP Server Error.";
constexpr char kFtp[] = "FTP Server Error.";
constexpr char kSsh[] = "SSH Server Error.";
constexpr char kTelnet[] = "TELNET Server Error.";
constexpr char kSmtp[] = "SMTP Server Error.";
constexpr char kDns[] = "DNS Server Error.";
constexpr char kPop3[] = "POP3 Server Error.";
constexpr char kImap[] = "IMAP Server Error.";
constexpr char kOracle[] = "Oracle Server Error.";
constexpr char kMySql[] = "MySql Server Error.";
constexpr char kMsSql[] = "MSSQL Server Error.";

// In the order the worker compares them.
constexpr CheckRow kRows[] = {
    {"CPU Usage", &Cpu, &IsOne, &Fixed<kCpu>, true},
    {"Free Disk Space", &AgentSize<CheckDiskFree>, &IsOne, &Fixed<kDisk>, true},
    {"Folder Size", &AgentSize<CheckFolderSize>, &IsOne, &Fixed<kFolder>, true},
    {"File Size", &AgentSize<CheckFileSize>, &IsOne, &Fixed<kFile>, true},
    {"Ping", &Ping, &IsOne, &Fixed<kPing>, false},
    {"Tracert", &Tracert, &IsOne, &Fixed<kTracert>, false},
    {"TCP", &Network<CheckTcp>, &IsOne, &Fixed<kTcp>, false},
    {"FTP", &Network<CheckFtp>, &IsOne, &Fixed<kFtp>, false},
    {"SSH", &Network<CheckSsh>, &IsOne, &Fixed<kSsh>, false},
    {"Telnet", &Network<CheckTelnet>, &IsOne, &Fixed<kTelnet>, false},
    {"SMTP", &Network<CheckSmtp>, &IsOne, &Fixed<kSmtp>, false},
    {"DNS", &Network<CheckDns>, &IsOne, &Fixed<kDns>, false},
    {"POP3", &Network<CheckPop3>, &IsOne, &Fixed<kPop3>, false},
    {"IMAP", &Network<CheckImap>, &IsOne, &Fixed<kImap>, false},
    {"Oracle", &Network<CheckOracle>, &IsOne, &Fixed<kOracle>, false},
    {"MySql", &Network<CheckMySql>, &IsOne, &Fixed<kMySql>, false},
    {"MSSQL", &Network<CheckMsSql>, &IsOne, &Fixed<kMsSql>, false},
    {"HTTP", &Network<CheckHttp>, &IsWebFailure, &HttpMessage, false},
    {"HTTPS", &Network<CheckHttps>, &IsWebFailure, &HttpsMessage, false},
};

}  // namespace

const CheckRow* FindCheck(std::string_view checkType) {
    for (const auto& row : kRows) {
        if (checkType == row.CheckType) return &row;
    }
    return nullptr;
}
