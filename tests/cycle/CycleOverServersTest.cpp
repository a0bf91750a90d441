/*
 * Runs the service for one cycle over jobs of every network check type, each aimed at a loopback
 * test server port, and then checks the Errors table. Each job is indexed by its host name, so
 * every row can be traced back to the job that produced it. A row must exist exactly for the jobs
 * that carry an expected message, with the loopback address, the job's check type, its port, its
 * text and an unchecked flag. Every row from a refused connection must also come before any row
 * from a probe that waited for a reply.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "TestServers.h"
#include "store/Installer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestInstallation.h"

namespace {

// One Errors row held as text, with its fields in the order the query selects them.
struct Row {
    std::string Host, IPAddress, ScanType, Port, ErrorText, ErrorDate, Checked;
};

// Reads the rows in rowid order, which is the order they were inserted, so the test can check when
// each failure was recorded.
std::vector<Row> ErrorRows(const TestInstallation& install) {
    std::vector<Row> rows;
    std::istringstream in(install.QueryText(kErrorsDatabaseFile,
                                            "SELECT Host,IPAddress,ScanType,Port,ErrorText,ErrorDate,Checked FROM Errors ORDER BY rowid;"));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string v; std::getline(fields, v, '|');) f.push_back(v);
        // getline yields no token for a trailing empty value, so "a|b|" gives only two fields;
        // padding to seven turns missing trailing columns into empty strings instead of indexing
        // past the end.
        f.resize(7);
        rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
    }
    return rows;
}

struct Job {
    const char* host;
    const char* checkType;
    const char* portKey;          // key of ports.env, or nullptr for `port`
    int port;
    const char* expectedMessage;  // nullptr: healthy, no row
};

// Every network check type against the loopback servers, healthy and failing.
const Job kNetworkJobs[] = {
    // Slow failures first in the job list: rows must still come in the order the probes ended.
    {"ssh-silent", "SSH", "SILENT", 0, "SSH Server Error."},
    {"ftp-closes", "FTP", "CLOSES", 0, "FTP Server Error."},
    {"smtp-silent", "SMTP", "SILENT", 0, "SMTP Server Error."},
    {"dns-silent", "DNS", "SILENT", 0, "DNS Server Error."},
    {"oracle-ssh", "Oracle", "SSH", 0, "Oracle Server Error."},
    {"web-503", "HTTP", "HTTP_503", 0, "HTTP Server Error: Service Unavailable."},
    {"tls-503", "HTTPS", "HTTPS_503", 0, "HTTPS Server Error: Service Unavailable."},
    {"web-silent", "HTTP", "SILENT", 0, "HTTP Server Error."},
    {"ssh", "SSH", "SSH", 0, nullptr},
    {"ftp", "FTP", "FTP", 0, nullptr},
    {"smtp", "SMTP", "SMTP_HELP214", 0, nullptr},
    {"smtp-250", "SMTP", "SMTP_HELP250", 0, nullptr},
    {"dns", "DNS", "DNS", 0, nullptr},
    {"pop3", "POP3", "POP3", 0, nullptr},
    {"imap", "IMAP", "IMAP", 0, nullptr},
    {"tns", "Oracle", "TNS", 0, nullptr},
    {"mysql", "MySql", "MYSQL", 0, nullptr},
    {"web-200", "HTTP", "HTTP_200", 0, nullptr},
    {"web-301", "HTTP", "HTTP_301", 0, nullptr},
    {"web-404", "HTTP", "HTTP_404", 0, nullptr},
    {"web-506", "HTTP", "HTTP_506", 0, nullptr},
    {"tls-200", "HTTPS", "HTTPS_200", 0, nullptr},
    {"telnet-silent", "Telnet", "SILENT", 0, nullptr},
    // Connect-only and refused connections fail at once.
    {"tcp-closed", "TCP", "CLOSED", 0, "TCP Server Error."},
    {"mysql-closed", "MySql", "CLOSED", 0, "MySql Server Error."},
    {"mssql-closed", "MSSQL", "CLOSED", 0, "MSSQL Server Error."},
    {"telnet-closed", "Telnet", "CLOSED", 0, "TELNET Server Error."},
    {"pop3-closed", "POP3", "CLOSED", 0, "POP3 Server Error."},
    {"imap-closed", "IMAP", "CLOSED", 0, "IMAP Server Error."},
    {"tcp-open", "TCP", "SSH", 0, nullptr},
    {"case-differs", "Mysql", "CLOSED", 0, nullptr},
};

TEST(CycleOverServers, EveryNetworkCheckTypeGivesExactlyTheRowsOfItsFailures) {
    TestInstallation install;
    std::map<std::string, const Job*> byHost;
    for (const auto& job : kNetworkJobs) {
        // Each job in the table gives a ports.env key, so the port always comes from ServerPort.
        const int port = job.portKey != nullptr ? ServerPort(job.portKey) : job.port;
        install.AddJob(job.host, "127.0.0.1", job.checkType, port);
        // Host names in the table are unique, so no entry is overwritten and each row maps to
        // exactly one job.
        byHost[job.host] = &job;
    }
    const auto r = RunProgram({ORVANESVC, "--once"}, std::chrono::seconds(60));
    ASSERT_EQ(r.ExitCode, 0) << r.Output;

    const auto rows = ErrorRows(install);
    std::size_t expected = 0;
    // Each non-null message adds one, so 14 of the 31 jobs are expected to leave a row.
    for (const auto& job : kNetworkJobs) expected += job.expectedMessage != nullptr;
    EXPECT_EQ(rows.size(), expected) << r.Output;

    bool seenSlow = false;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Host);
        // A row whose host the test never added fails at once, before its job is looked up.
        ASSERT_TRUE(byHost.count(row.Host));
        const Job& job = *byHost[row.Host];
        ASSERT_NE(job.expectedMessage, nullptr) << "healthy job recorded a failure: " << row.ErrorText;
        EXPECT_EQ(row.IPAddress, "127.0.0.1");
        EXPECT_EQ(row.ScanType, job.checkType);
        // The row stores the port as decimal text, so the number from ServerPort is converted
        // before comparing.
        EXPECT_EQ(row.Port, std::to_string(ServerPort(job.portKey)));
        EXPECT_EQ(row.ErrorText, job.expectedMessage);
        EXPECT_EQ(row.Checked, "0");
        EXPECT_EQ(row.ErrorDate.size(), 19u) << row.ErrorDate;  // yyyy-MM-dd HH:mm:ss
        // Failures of refused connections end before any probe that waits for a reply.
        const bool fast = std::string(job.portKey) == "CLOSED";
        // Once any waiting probe's row has been seen, a later refused-connection row fails. For
        // example, tcp-closed followed by ssh-silent passes, while ssh-silent followed by
        // tcp-closed fails.
        if (!fast) seenSlow = true;
        EXPECT_FALSE(fast && seenSlow) << "a refused connection was recorded after a probe that waited";
    }
}

}  // namespace
