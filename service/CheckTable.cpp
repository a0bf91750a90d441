/*
 * Maps each check type name to the probe that measures it, the rule for reading its result as a
 * failure, and the failure message. Small adapters turn a job into each probe's own argument list.
 * Network probes get IP, CheckPort and the fixed wait; agent size probes also get CheckSend; the
 * CPU probe gets CheckSend after the wait; ICMP probes use CheckPort as their time-out. FindCheck
 * picks the row, and IsFailure and FailureMessage then read the probe's result.
 */
#include "service/CheckTable.h"

#include "probes/AgentProbes.h"
#include "probes/IcmpProbes.h"
#include "probes/NetworkProbes.h"
#include "service/TJobModuleThread.h"

namespace {

// Probes get the fixed wait of 10 tenths of a second; the ICMP probes take the
// job's CheckPort as their time-out.
constexpr int kWait = 10;

// Adapter for the network probes. It ignores notMeasured, so these checks always leave it empty.
template <int (*Probe)(const std::string&, int, int, ProbeMeasurement*)>
int Network(const TJobModuleThread& j, std::string&, ProbeMeasurement* measured) {
    return Probe(j.IP, j.CheckPort, kWait, measured);
}

// Adapter for the agent size probes (disk, folder, file). It passes CheckSend as the target, and
// the probe may fill notMeasured when it gets no value.
template <int (*Probe)(const std::string&, const std::string&, std::int64_t, std::int64_t, std::string*,
                       ProbeMeasurement*)>
int AgentSize(const TJobModuleThread& j, std::string& notMeasured, ProbeMeasurement* measured) {
    return Probe(j.IP, j.CheckSend, j.CheckPort, kWait, &notMeasured, measured);
}

int Cpu(const TJobModuleThread& j, std::string& notMeasured, ProbeMeasurement* measured) {
    return CheckCpuUsage(j.IP, j.CheckPort, kWait, j.CheckSend, &notMeasured, measured);
}
// Uses CheckPort as the ping time-out, not kWait.
int Ping(const TJobModuleThread& j, std::string&, ProbeMeasurement* measured) {
    return CheckPing(j.IP, j.CheckPort, measured);
}
int Tracert(const TJobModuleThread& j, std::string&, ProbeMeasurement* measured) {
    return CheckTracert(j.IP, j.CheckPort, measured);
}

// In the order the worker compares them.
constexpr CheckRow kRows[] = {
    {"CPU Usage", &Cpu, "CPU Overload.", false, true},
    {"Free Disk Space", &AgentSize<CheckDiskFree>, "Free Disk Error.", false, true},
    {"Folder Size", &AgentSize<CheckFolderSize>, "Folder Size Error.", false, true},
    {"File Size", &AgentSize<CheckFileSize>, "File Size Error.", false, true},
    {"Ping", &Ping, "Ping Error.", false, false},
    {"Tracert", &Tracert, "Tracert Error.", false, false},
    {"TCP", &Network<measuring::CheckTcp>, "TCP Server Error.", false, false},
    {"FTP", &Network<measuring::CheckFtp>, "FTP Server Error.", false, false},
    {"SSH", &Network<measuring::CheckSsh>, "SSH Server Error.", false, false},
    {"Telnet", &Network<measuring::CheckTelnet>, "TELNET Server Error.", false, false},
    {"SMTP", &Network<measuring::CheckSmtp>, "SMTP Server Error.", false, false},
    {"DNS", &Network<measuring::CheckDns>, "DNS Server Error.", false, false},
    {"POP3", &Network<measuring::CheckPop3>, "POP3 Server Error.", false, false},
    {"IMAP", &Network<measuring::CheckImap>, "IMAP Server Error.", false, false},
    {"Oracle", &Network<measuring::CheckOracle>, "Oracle Server Error.", false, false},
    {"MySql", &Network<measuring::CheckMySql>, "MySql Server Error.", false, false},
    {"MSSQL", &Network<measuring::CheckMsSql>, "MSSQL Server Error.", false, false},
    {"HTTP", &Network<measuring::CheckHttp>, "HTTP", true, false},
    {"HTTPS", &Network<measuring::CheckHttps>, "HTTPS", true, false},
};

}  // namespace

// Linear scan with an exact, case-sensitive match. The pointer refers to the static table, so it
// stays valid for the whole program.
const CheckRow* FindCheck(std::string_view checkType) {
    for (const auto& row : kRows) {
        if (checkType == row.CheckType) return &row;
    }
    return nullptr;
}

bool IsFailure(const CheckRow& row, int result) {
    // For HTTP, a result of 503 is a failure and 404 is not; for Ping, only 1 is a failure.
    return result == 1 || (row.Web && result >= 500 && result <= 505);
}

std::string FailureMessage(const CheckRow& row, int result) {
    // Non-web rows return their fixed text whatever the result.
    if (!row.Web) return row.Message;
    const std::string base = std::string(row.Message) + " Server Error";
    switch (result) {
        case 500: return base + ": Internal Server Error.";
        case 501: return base + ": Not Implemented.";
        case 502: return base + ": Bad Gateway.";
        case 503: return base + ": Service Unavailable.";
        case 504: return base + ": Gateway Timeout.";
        case 505: return base + ": HTTP Version Not Supported.";
        // Reached by web result 1, so HTTP gives "HTTP Server Error."; 502 for HTTPS gives "HTTPS
        // Server Error: Bad Gateway.".
        default: return base + ".";
    }
}
