// Every network probe against real servers (and a few scripted ones) started
// on loopback by tests/servers/start.sh.
#include "TestServers.h"
#include "probes/NetworkProbes.h"
#include "tests/support/LocalResolver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/resource.h>

namespace {

using Probe = int (*)(const std::string& address, int port, int wait);
using Clock = std::chrono::steady_clock;

// Every probe call in this file gets this same wait, so the results match what the running service
// would see.
constexpr int kWait = 10;  // what the worker passes

// Uses the steady clock, so changes to the wall clock cannot distort a measurement. The result is
// truncated to whole milliseconds.
int MsSince(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// One row of the table: a probe, the server it is pointed at, and the exact return value expected.
// The rows expect 0, 1, or a protocol status such as 200, 220 or 503.
struct ProbeCase {
    const char* name;
    Probe probe;
    // The port is looked up with ServerPort each time it is needed, never stored.
    const char* server;  // key in ports.env without ORVANE_PORT_
    int expected;
    // Rows that give "localhost" instead also exercise the name lookup and, for HTTPS, the server
    // name sent in the handshake.
    const char* address = "127.0.0.1";
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const ProbeCase& c) { return os << c.name; }

// This fixture is empty; it only carries the parameter type for TEST_P.
class ProbeAgainstServer : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeAgainstServer, GivesTheExpectedResult) {
    const ProbeCase& c = GetParam();
    // The port is printed again in the message, so a failure shows which port was actually probed.
    EXPECT_EQ(c.probe(c.address, ServerPort(c.server), kWait), c.expected)
        << c.name << " against " << c.server << " (port " << ServerPort(c.server) << ")";
}

// The last argument names each generated test after its row. Row names must therefore be unique
// and consist only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Servers, ProbeAgainstServer,
    ::testing::Values(
        ProbeCase{"TcpOpenPort", CheckTcp, "HTTP_200", 0},
        ProbeCase{"TcpClosedPort", CheckTcp, "CLOSED", 1},
        ProbeCase{"TcpByName", CheckTcp, "SSH", 0, "localhost"},
        ProbeCase{"MySqlMariadb", CheckMySql, "MYSQL", 0},
        ProbeCase{"MySqlClosedPort", CheckMySql, "CLOSED", 1},
        ProbeCase{"MsSqlOpenPort", CheckMsSql, "SILENT", 0},
        ProbeCase{"MsSqlClosedPort", CheckMsSql, "CLOSED", 1},

        ProbeCase{"TelnetSilentServer", CheckTelnet, "SILENT", 0},
        ProbeCase{"TelnetServerThatClosesAtOnce", CheckTelnet, "CLOSES", 0},
        ProbeCase{"TelnetServerThatResetsAtOnce", CheckTelnet, "RESETS", 0},
        ProbeCase{"TcpServerThatResetsAtOnce", CheckTcp, "RESETS", 0},
        ProbeCase{"TelnetClosedPort", CheckTelnet, "CLOSED", 1},
        ProbeCase{"Pop3Dovecot", CheckPop3, "POP3", 0},
        ProbeCase{"Pop3ServerThatClosesAtOnce", CheckPop3, "CLOSES", 0},
        ProbeCase{"Pop3ClosedPort", CheckPop3, "CLOSED", 1},
        ProbeCase{"ImapDovecot", CheckImap, "IMAP", 0},
        ProbeCase{"ImapSilentServer", CheckImap, "SILENT", 0},
        ProbeCase{"ImapClosedPort", CheckImap, "CLOSED", 1},

        ProbeCase{"SshOpenSsh", CheckSsh, "SSH", 0},
        ProbeCase{"SshSilentServer", CheckSsh, "SILENT", 1},
        ProbeCase{"SshAgainstAnFtpGreeting", CheckSsh, "FTP", 1},
        ProbeCase{"SshClosedPort", CheckSsh, "CLOSED", 1},

        ProbeCase{"FtpVsftpdGreets220", CheckFtp, "FTP", 220},
        ProbeCase{"FtpOtherGreetingIsHealthy", CheckFtp, "SSH", 0},
        ProbeCase{"FtpSilentServer", CheckFtp, "SILENT", 1},
        ProbeCase{"FtpServerThatClosesAtOnce", CheckFtp, "CLOSES", 1},
        ProbeCase{"FtpClosedPort", CheckFtp, "CLOSED", 1},

        ProbeCase{"DnsDnsmasq", CheckDns, "DNS", 0},
        ProbeCase{"DnsSilentServer", CheckDns, "SILENT", 1},
        ProbeCase{"DnsServerThatClosesAtOnce", CheckDns, "CLOSES", 1},
        ProbeCase{"DnsReplyWithAnotherId", CheckDns, "DNS_WRONG_ID", 1},
        ProbeCase{"DnsReplyCutShort", CheckDns, "DNS_TRUNCATED", 1},
        ProbeCase{"DnsWebServer", CheckDns, "HTTP_200", 1},
        ProbeCase{"DnsClosedPort", CheckDns, "CLOSED", 1},

        ProbeCase{"SmtpHelpAnswered214", CheckSmtp, "SMTP_HELP214", 0},
        ProbeCase{"SmtpAiosmtpdAnswersHelpWith250", CheckSmtp, "SMTP_HELP250", 0},
        ProbeCase{"SmtpLateGreeting", CheckSmtp, "LATE_GREETING", 1},
        ProbeCase{"SmtpSilentServer", CheckSmtp, "SILENT", 1},
        ProbeCase{"SmtpClosedPort", CheckSmtp, "CLOSED", 1},

        ProbeCase{"OracleListenerAnswersWithItsVersion", CheckOracle, "TNS", 0},
        ProbeCase{"OracleOtherService", CheckOracle, "HTTP_200", 1},
        ProbeCase{"OracleSilentServer", CheckOracle, "SILENT", 1},
        ProbeCase{"OracleClosedPort", CheckOracle, "CLOSED", 1},

        ProbeCase{"Http200", CheckHttp, "HTTP_200", 200},
        ProbeCase{"Http301", CheckHttp, "HTTP_301", 200},
        ProbeCase{"Http404", CheckHttp, "HTTP_404", 200},
        ProbeCase{"Http503", CheckHttp, "HTTP_503", 503},
        ProbeCase{"Http506", CheckHttp, "HTTP_506", 0},
        ProbeCase{"Http599", CheckHttp, "HTTP_599", 0},
        ProbeCase{"HttpPlainRequestToTlsPortGets400", CheckHttp, "HTTPS_200", 200},
        ProbeCase{"HttpShortReply", CheckHttp, "HTTP_SHORT", 1},
        ProbeCase{"HttpStatusNotDigits", CheckHttp, "HTTP_NOT_DIGITS", 1},
        ProbeCase{"HttpSilentServer", CheckHttp, "SILENT", 1},
        ProbeCase{"HttpServerThatClosesAtOnce", CheckHttp, "CLOSES", 1},
        ProbeCase{"HttpClosedPort", CheckHttp, "CLOSED", 1},

        ProbeCase{"Https200", CheckHttps, "HTTPS_200", 200},
        ProbeCase{"HttpsByNameSendsTheServerName", CheckHttps, "HTTPS_SNI", 200, "localhost"},
        ProbeCase{"HttpsByAddressSendsNoServerName", CheckHttps, "HTTPS_SNI", 503},
        ProbeCase{"Https503", CheckHttps, "HTTPS_503", 503},
        ProbeCase{"HttpsAgainstAPlainWebServer", CheckHttps, "HTTP_200", 1},
        ProbeCase{"HttpsPlainTextAnswerOnTlsPort", CheckHttps, "PLAIN_ON_TLS", 1},
        ProbeCase{"HttpsServerThatClosesAtOnce", CheckHttps, "CLOSES", 1},
        ProbeCase{"HttpsSilentServer", CheckHttps, "SILENT", 1},
        ProbeCase{"HttpsServerThatResetsAtOnce", CheckHttps, "RESETS", 1},
        ProbeCase{"HttpServerThatResetsAtOnce", CheckHttp, "RESETS", 1},
        ProbeCase{"SmtpServerThatResetsAtOnce", CheckSmtp, "RESETS", 1},
        ProbeCase{"OracleServerThatResetsAtOnce", CheckOracle, "RESETS", 1},
        ProbeCase{"HttpsClosedPort", CheckHttps, "CLOSED", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A name that cannot be resolved fails the probe. The lookups run in a child
// whose resolver is local and answers nothing: no query leaves the machine.
TEST(ProbeLookup, AnUnresolvableNameFailsTheProbe) {
    // These are the probes given a host name here. Each is pointed at the real SSH port, so the
    // lookup is the only thing that can make it fail.
    const Probe probes[] = {CheckTcp, CheckSsh, CheckSmtp, CheckHttp, CheckHttps};
    const auto failures = InChildWithLocalResolver([&] {
        int failed = 0;
        // The ".invalid" top-level name is reserved and never resolves. Each probe that returns
        // exactly 1 adds one to the count.
        for (Probe probe : probes) failed += probe("nothing.orvane-test.invalid", ServerPort("SSH"), kWait) == 1;
        return failed;
    });
    ASSERT_TRUE(failures.has_value()) << "the child with a private resolver did not report";
    // All five probes must fail.
    EXPECT_EQ(*failures, static_cast<int>(std::size(probes)));
}

// Probes that wait for a greeting settle for a second first; those that only
// connect must take clearly less, even on a busy machine.
constexpr int kSettleMs = 1000;

// Three connect-only probes run against the MySQL server and against the closed port: six runs,
// each under the one-second settle wait.
TEST(ProbeTiming, ConnectOnlyProbesDoNotWait) {
    for (Probe probe : {CheckTcp, CheckMySql, CheckMsSql}) {
        for (const char* server : {"MYSQL", "CLOSED"}) {
            const auto start = Clock::now();
            // Converting to std::string makes == compare the text; comparing two const char* would
            // compare their addresses.
            EXPECT_EQ(probe("127.0.0.1", ServerPort(server), kWait), server == std::string("CLOSED") ? 1 : 0);
            EXPECT_LT(MsSince(start), kSettleMs) << server;
        }
    }
}

// Only an SSH greeting is awaited here. It must take at least the settle wait, and at most three
// seconds more.
TEST(ProbeTiming, GreetingProbesSettleForAboutOneSecond) {
    const auto start = Clock::now();
    EXPECT_EQ(CheckSsh("127.0.0.1", ServerPort("SSH"), kWait), 0);
    const int took = MsSince(start);
    EXPECT_GE(took, kSettleMs);
    EXPECT_LT(took, kSettleMs + 3000);  // the slack of a busy machine
}

// The DNS probe is not held by the settle wait: it returns once the reply is complete.
TEST(ProbeTiming, DnsReturnsAsSoonAsTheReplyIsComplete) {
    const auto start = Clock::now();
    EXPECT_EQ(CheckDns("127.0.0.1", ServerPort("DNS"), kWait), 0);
    EXPECT_LT(MsSince(start), kSettleMs);
}

// All thirteen probes must report the refused connection as 1 within a second, with no settle wait
// before it.
TEST(ProbeTiming, EveryProbeGivesOneAtOnceForAClosedPort) {
    const Probe all[] = {CheckTcp,  CheckMySql, CheckMsSql, CheckTelnet, CheckPop3,
                         CheckImap, CheckSsh,   CheckFtp,   CheckDns,    CheckSmtp,
                         CheckOracle, CheckHttp, CheckHttps};
    for (Probe probe : all) {
        const auto start = Clock::now();
        EXPECT_EQ(probe("127.0.0.1", ServerPort("CLOSED"), kWait), 1);
        EXPECT_LT(MsSince(start), kSettleMs);
    }
}

// A server that goes away during the TLS handshake makes OpenSSL write to a
// dead connection; that must not raise SIGPIPE, which would end the process.
TEST(ProbeRobustness, HttpsAgainstServersThatHangUpNeverRaisesSigpipe) {
    // The run is repeated, 80 handshakes in all, because whether OpenSSL writes to the dead
    // connection depends on timing. A SIGPIPE would end the test process itself.
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(CheckHttps("127.0.0.1", ServerPort("CLOSES"), kWait), 1);
        EXPECT_EQ(CheckHttps("127.0.0.1", ServerPort("RESETS"), kWait), 1);
    }
}

TEST(ProbeCpu, SmtpProbeWaitingOnASilentServerBurnsNoProcessorTime) {
    // The first probe of the process pays for loading and, under the sanitizers,
    // for setting up their runtime: that is not the waiting measured here.
    EXPECT_EQ(CheckSmtp("127.0.0.1", ServerPort("CLOSED"), kWait), 1);
    rusage before{}, after{};
    // RUSAGE_THREAD counts only the calling thread, so other threads of the test process do not
    // add to the measurement.
    getrusage(RUSAGE_THREAD, &before);
    const auto start = Clock::now();
    // Settle wait, then the HELP reply's idle limit: about two seconds of waiting.
    EXPECT_EQ(CheckSmtp("127.0.0.1", ServerPort("SILENT"), kWait), 1);
    const int wallMs = MsSince(start);
    getrusage(RUSAGE_THREAD, &after);
    // Converts a timeval to microseconds, using long long for the arithmetic.
    auto us = [](const timeval& t) { return t.tv_sec * 1'000'000LL + t.tv_usec; };
    // The thread's processor time spent in the probe: user time plus system time, each taken after
    // minus before.
    const long long cpuUs = us(after.ru_utime) - us(before.ru_utime) + us(after.ru_stime) -
                            us(before.ru_stime);
    // At least two seconds of wall time shows the probe really waited. At, say, 2000 ms of wall
    // time the next check allows up to 200000 µs of processor time, a tenth of it.
    EXPECT_GE(wallMs, 2000);
    // Polling instead of sleeping would take about all of the wall time.
    EXPECT_LT(cpuUs, wallMs * 1000LL / 10) << "cpu " << cpuUs << " us over " << wallMs << " ms";
}

}  // namespace
