/*
 * Runs one service cycle against a Python SMTP sink and the monitoring agent, both started as
 * child processes for each test. It checks that each failing job leaves exactly one Errors row,
 * one mail and one run of its alert program, while healthy jobs leave none. The fixture creates
 * mail, marker and data directories under the test installation. It writes jobs straight into the
 * Jobs database with an alert program that touches a marker file named after the host, and later
 * reads the mails and markers back from disk. SetMailServer must run before the service does, so
 * that Options points at the sink or at a closed port.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "TestServers.h"
#include "store/Database.h"
#include "store/Installer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LocalResolver.h"
#include "tests/support/TestInstallation.h"

namespace {

using namespace std::chrono_literals;

// Reads the whole file in binary, so the CRLF line ends of a mail are kept for the searches below.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The SMTP sink's first output line is read as its port. The result stays 0 while no full line has
// been written yet, or if the line is not numeric, because atoi gives 0.
int FirstLineNumber(const ChildProcess& process) {
    const auto out = process.Output();
    const auto end = out.find('\n');
    return end == std::string::npos ? 0 : std::atoi(out.substr(0, end).c_str());
}

// The loopback peers of a whole cycle: the SMTP sink and the real agent.
class EveryCheckType : public ::testing::Test {
protected:
    void SetUp() override {
        mails = install.Root() / "mails";
        markers = install.Root() / "markers";
        data = install.Root() / "data";
        std::filesystem::create_directories(mails);
        std::filesystem::create_directories(markers);
        std::filesystem::create_directories(data / "folder");
        // A 3 MiB file (3145728 bytes) gives the file and folder size jobs a known amount of data
        // to measure against the limits they are given as ports.
        std::ofstream(data / "folder" / "big.bin", std::ios::binary) << std::string(3 * 1024 * 1024, 'x');
        smtp = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", ORVANE_SMTP_TEST_SERVER, "--out", mails.string()},
            install.Root() / "smtp.out");
        // The sink prints its port only once it listens, so a positive first line means mails can
        // be sent.
        ASSERT_TRUE(WaitUntil([&] { return FirstLineNumber(*smtp) > 0; }, 10s)) << smtp->Output();
        agent = std::make_unique<ChildProcess>(
            std::vector<std::string>{ORVANE_AGENT, "--listen", kAgentAddress, "--port", "6282", "--root", data.string()},
            install.Root() / "agent.out");
        // bash's /dev/tcp redirection exits 0 only when a TCP connect to the agent succeeds, so
        // this waits until the agent accepts connections.
        ASSERT_TRUE(WaitUntil([&] { return RunProgram({"/usr/bin/bash", "-c", std::string("exec 3<>/dev/tcp/") + kAgentAddress + "/6282"}).ExitCode == 0; }, 10s))
            << agent->Output();
    }

    void SetMailServer(int port) {
        install.Sql(kOptionsDatabaseFile, "UPDATE 'Options' SET SMTPServer='127.0.0.1:" + std::to_string(port) +
                                              "', SMTPFrom='orvane@example.org', SMTPTo='admin@example.org', SMTPTimeOut=5000;");
    }

    // A job that mails and starts a program that leaves a marker named after the host.
    void AddJob(const std::string& host, const std::string& ip, const std::string& type, int port,
                const std::string& target = "", bool alerts = true) {
        // The same flag is written into both alert columns, so a job with alerts either mails and
        // runs its program, or does neither.
        const std::string flags = alerts ? "1" : "0";
        const std::string runPath = "/usr/bin/touch \"" + (markers / host).string() + "\"";
        // Values are positional in the table's column order. The port goes in as a number, and
        // target follows it as the path the agent checks.
        install.Sql(kJobsDatabaseFile, "INSERT INTO 'Jobs' VALUES ('Folders\\','1','" + SqlText(host) + "','" + ip + "','0','" + flags +
                                           "','','" + flags + "','" + SqlText(runPath) + "','0','','" + type + "','" +
                                           std::to_string(port) + "','" + SqlText(target) + "','');");
    }

    std::vector<std::string> Mails() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(mails))
            if (entry.path().extension() == ".env") out.push_back(ReadFile(std::filesystem::path(entry.path()).replace_extension(".eml")));
        return out;
    }

    // The service has exec'd every alert program before it exits; they run
    // on detached. True once none of them runs any more.
    bool WaitForPrograms() const {
        // Each program's command line contains the marker directory path, so no matching process
        // means every started program has ended.
        return WaitUntil([&] { return ProcessesMentioning(markers.string()).empty(); }, 10s);
    }

    std::set<std::string> Markers() const {
        std::set<std::string> out;
        // Each marker's file name is the host of the job whose program created it.
        for (const auto& entry : std::filesystem::directory_iterator(markers)) out.insert(entry.path().filename());
        return out;
    }

    static constexpr const char* kAgentAddress = "127.0.66.1";
    TestInstallation install;
    std::filesystem::path mails, markers, data;
    std::unique_ptr<ChildProcess> smtp, agent;
};

TEST_F(EveryCheckType, GivesExactlyTheRowsMailsAndProgramsOfItsFailures) {
    // The sink's port is the number it printed on its first line.
    SetMailServer(FirstLineNumber(*smtp));
    const std::string folder = (data / "folder").string();
    const std::string file = (data / "folder" / "big.bin").string();
    struct Expected { const char* type; std::string port; const char* message; int mailPort; };
    // For each failing host, the fields give the scan type, the Port column text, the error
    // message and the number that should appear in its mail. For agent jobs, the Port column holds
    // the target, such as the data path for "disk", while the mail shows the numeric port, such as
    // 2000000000.
    const std::map<std::string, Expected> failing = {
        {"cpu", {"CPU Usage", "-1", "CPU Overload.", -1}},
        {"disk", {"Free Disk Space", data.string(), "Free Disk Error.", 2000000000}},
        {"folder", {"Folder Size", folder, "Folder Size Error.", 2}},
        {"file", {"File Size", file, "File Size Error.", 1024}},
        {"ping", {"Ping", "1", "Ping Error.", 1}},
        {"tracert", {"Tracert", "1", "Tracert Error.", 1}},
        {"tcp", {"TCP", std::to_string(ServerPort("CLOSED")), "TCP Server Error.", ServerPort("CLOSED")}},
        {"web", {"HTTP", std::to_string(ServerPort("HTTP_503")), "HTTP Server Error: Service Unavailable.", ServerPort("HTTP_503")}},
    };
    AddJob("cpu", kAgentAddress, "CPU Usage", -1);
    AddJob("disk", kAgentAddress, "Free Disk Space", 2000000000, data.string());
    AddJob("folder", kAgentAddress, "Folder Size", 2, folder);
    AddJob("file", kAgentAddress, "File Size", 1024, file);
    // "nohost.invalid" never resolves, so both Ping and Tracert fail before any packet is sent.
    AddJob("ping", "nohost.invalid", "Ping", 1);
    AddJob("tracert", "nohost.invalid", "Tracert", 1);
    AddJob("tcp", "127.0.0.1", "TCP", ServerPort("CLOSED"));
    AddJob("web", "127.0.0.1", "HTTP", ServerPort("HTTP_503"));
    // Healthy jobs: no row, no mail, no program.
    AddJob("folder-ok", kAgentAddress, "Folder Size", 100000, folder);
    AddJob("cpu-ok", kAgentAddress, "CPU Usage", 1000);
    AddJob("ping-ok", "127.0.0.1", "Ping", 1);
    AddJob("tracert-ok", "127.0.0.1", "Tracert", 1);
    AddJob("web-ok", "127.0.0.1", "HTTP", ServerPort("HTTP_200"));
    // Its type differs from "Folder Size" only in case, and the row count below allows it no row.
    AddJob("unknown-type", "127.0.0.1", "Folder size", 1, folder);
    // Failing without alerts: a row only.
    AddJob("quiet", "127.0.0.1", "MSSQL", ServerPort("CLOSED"), "", false);

    // The service looks up "nohost.invalid" through a resolver on loopback
    // that refuses: no query leaves the machine.
    const auto r = RunProgramWithLocalResolver({ORVANESVC, "--once"}, 60s);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;

    const auto rows = install.QueryText(kErrorsDatabaseFile, "SELECT Host,IPAddress,ScanType,Port,ErrorText,Checked FROM Errors;");
    std::map<std::string, std::string> byHost;
    std::istringstream lines(rows);
    for (std::string line; std::getline(lines, line);) byHost[line.substr(0, line.find('|'))] = line;
    // One row per failing host, plus "quiet": 8 + 1 = 9. The rows are keyed by the text before the
    // first '|', which is the host.
    EXPECT_EQ(byHost.size(), failing.size() + 1) << rows;
    for (const auto& [host, e] : failing) {
        SCOPED_TRACE(host);
        const std::string ip = (e.type == std::string("Ping") || e.type == std::string("Tracert")) ? "nohost.invalid"
                               : (e.type == std::string("TCP") || e.type == std::string("HTTP")) ? "127.0.0.1"
                                                                                                 : kAgentAddress;
        EXPECT_EQ(byHost[host], host + "|" + ip + "|" + e.type + "|" + e.port + "|" + e.message + "|0");
    }
    EXPECT_EQ(byHost["quiet"], "quiet|127.0.0.1|MSSQL|" + std::to_string(ServerPort("CLOSED")) + "|MSSQL Server Error.|0");

    // One mail per failing job that asks for it; its "Port :" line is the number CheckPort.
    const auto mailTexts = Mails();
    // Eight mails are expected; "quiet" has alerts off and must not add one.
    EXPECT_EQ(mailTexts.size(), failing.size());
    for (const auto& [host, e] : failing) {
        SCOPED_TRACE(host);
        int found = 0;
        for (const auto& mail : mailTexts) {
            // Matching up to the CRLF keeps a host such as "folder" from matching a mail about
            // "folder-ok".
            if (mail.find("Host :" + host + "\r\n") == std::string::npos) continue;
            ++found;
            EXPECT_NE(mail.find("Subject: Orvane Alert"), std::string::npos);
            EXPECT_NE(mail.find("CheckType :" + std::string(e.type) + "\r\n"), std::string::npos);
            EXPECT_NE(mail.find("Port :" + std::to_string(e.mailPort) + "\r\n"), std::string::npos) << mail;
            EXPECT_NE(mail.find("Error Description :" + std::string(e.message) + "\r\n"), std::string::npos);
        }
        // Exactly one mail per failing host, so a duplicate mail is caught as well as a missing
        // one.
        EXPECT_EQ(found, 1);
    }

    // One program start per failing job that asks for it, and none for the
    // others: counted once every program started has ended.
    std::set<std::string> expectedMarkers;
    for (const auto& [host, e] : failing) expectedMarkers.insert(host);
    // The markers are compared only after every program has ended, so a program that is still
    // running cannot be missed.
    ASSERT_TRUE(WaitForPrograms());
    EXPECT_EQ(Markers(), expectedMarkers);
}

TEST_F(EveryCheckType, TheProgramStartsAlsoWhenTheMailFails) {
    // The mail server points at a port that refuses connections, so sending the mail fails.
    SetMailServer(ServerPort("CLOSED"));
    AddJob("down", "127.0.0.1", "TCP", ServerPort("CLOSED"));
    const auto r = RunProgram({ORVANESVC, "--once"}, 60s);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    // The row is still written, with exactly one host and message.
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Host, ErrorText FROM Errors;"), "down|TCP Server Error.");
    EXPECT_TRUE(Mails().empty());
    ASSERT_TRUE(WaitForPrograms());
    // The alert program runs even though the mail was never delivered.
    EXPECT_EQ(Markers(), std::set<std::string>{"down"});
}

}  // namespace
