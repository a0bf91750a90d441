// What each network probe measured, against the real servers (and scripted
// ones) started on loopback by tests/servers/start.sh: the phases it went
// through, those it did not reach left at -1, and the evidence it judged.
#include "TestServers.h"
#include "probes/NetworkProbes.h"
#include "tests/support/LocalResolver.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using MeasuredProbe = int (*)(const std::string& address, int port, int wait, ProbeMeasurement* measured);

constexpr int kWait = 10;                    // what the worker passes
constexpr std::int64_t kSettleUs = 1'000'000;  // its settle wait

enum Phase : unsigned { Resolve = 1, Connect = 2, Tls = 4, FirstByte = 8 };

struct MeasureCase {
    const char* name;
    MeasuredProbe probe;
    const char* server;  // key in ports.env without ORVANE_PORT_
    int result;
    unsigned phases;        // the phases that must have a time; the others must be -1
    const char* evidence;   // what the evidence starts with
    bool settles;           // the try includes the settle wait of a second
    const char* address = "127.0.0.1";
};

std::ostream& operator<<(std::ostream& os, const MeasureCase& c) { return os << c.name; }

class ProbeMeasures : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(ProbeMeasures, ItsPhasesAndEvidence) {
    const MeasureCase& c = GetParam();
    ProbeMeasurement m;
    m.Evidence = "left from an earlier try";
    ASSERT_EQ(c.probe(c.address, ServerPort(c.server), kWait, &m), c.result);

    EXPECT_EQ(m.Evidence.rfind(c.evidence, 0), 0u) << "evidence: " << m.Evidence;
    EXPECT_LE(m.Evidence.size(), kMaxEvidence);
    EXPECT_EQ(m.Evidence.find_first_of("\r\n"), std::string::npos) << m.Evidence;
    const struct {
        Phase phase;
        std::int64_t us;
        const char* name;
    } phases[] = {{Resolve, m.ResolveUs, "resolve"},
                  {Connect, m.ConnectUs, "connect"},
                  {Tls, m.TlsUs, "TLS"},
                  {FirstByte, m.FirstByteUs, "first byte"}};
    for (const auto& p : phases) {
        if (c.phases & p.phase) {
            EXPECT_GE(p.us, 0) << p.name;
            EXPECT_LE(p.us, m.TotalUs) << p.name << " within the whole try";
        } else {
            EXPECT_EQ(p.us, -1) << p.name << " was not reached";
        }
    }
    // A reply on loopback comes well before the settle wait is over.
    if (c.phases & FirstByte) {
        EXPECT_LT(m.FirstByteUs, kSettleUs / 2);
    }
    if (c.settles) {
        // The DNS probe's wait is counted in whole milliseconds from after the
        // query was sent, so it may end a fraction of a millisecond early.
        EXPECT_GE(m.TotalUs, kSettleUs - 2'000);
    } else {
        EXPECT_GE(m.TotalUs, 0);
        EXPECT_LT(m.TotalUs, kSettleUs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ProbeMeasures,
    ::testing::Values(
        MeasureCase{"HttpNginx503", measuring::CheckHttp, "HTTP_503", 503, Connect | FirstByte,
                    "HTTP/1.1 503 Service Temporarily Unavailable", true},
        MeasureCase{"Http200", measuring::CheckHttp, "HTTP_200", 200, Connect | FirstByte, "HTTP/1.1 200 OK", true},
        MeasureCase{"HttpClosedPort", measuring::CheckHttp, "CLOSED", 1, Connect, "connection refused", false},
        MeasureCase{"HttpSilentServer", measuring::CheckHttp, "SILENT", 1, Connect, "no reply within 1.0 s", true},
        MeasureCase{"HttpServerThatClosesAtOnce", measuring::CheckHttp, "CLOSES", 1, Connect,
                    "connection closed by the server", true},
        MeasureCase{"HttpsNginx200", measuring::CheckHttps, "HTTPS_200", 200, Connect | Tls | FirstByte,
                    "HTTP/1.1 200 OK", true},
        MeasureCase{"HttpsNginx503", measuring::CheckHttps, "HTTPS_503", 503, Connect | Tls | FirstByte,
                    "HTTP/1.1 503", true},
        MeasureCase{"HttpsAgainstAPlainWebServer", measuring::CheckHttps, "HTTP_200", 1, Connect,
                    "TLS handshake failed", false},
        MeasureCase{"HttpsByName", measuring::CheckHttps, "HTTPS_SNI", 200, Resolve | Connect | Tls | FirstByte,
                    "HTTP/1.1 200", true, "localhost"},
        MeasureCase{"TcpOpenPort", measuring::CheckTcp, "MYSQL", 0, Connect, "connected", false},
        MeasureCase{"TcpClosedPort", measuring::CheckTcp, "CLOSED", 1, Connect, "connection refused", false},
        MeasureCase{"TcpByName", measuring::CheckTcp, "SSH", 0, Resolve | Connect, "connected", false, "localhost"},
        MeasureCase{"SshOpenSshBanner", measuring::CheckSsh, "SSH", 0, Connect | FirstByte, "SSH-2.0-OpenSSH", true},
        MeasureCase{"SshSilentServer", measuring::CheckSsh, "SILENT", 1, Connect, "no reply within 1.0 s", true},
        MeasureCase{"FtpVsftpdGreeting", measuring::CheckFtp, "FTP", 220, Connect | FirstByte, "220", true},
        MeasureCase{"SmtpHelpReply", measuring::CheckSmtp, "SMTP_HELP214", 0, Connect | FirstByte, "214", true},
        MeasureCase{"SmtpSilentServer", measuring::CheckSmtp, "SILENT", 1, Connect,
                    "no greeting, and no reply to HELP within 1.0 s", true},
        MeasureCase{"DnsDnsmasq", measuring::CheckDns, "DNS", 0, Connect | FirstByte, "DNS reply of ", false},
        MeasureCase{"DnsReplyWithAnotherId", measuring::CheckDns, "DNS_WRONG_ID", 1, Connect | FirstByte,
                    "DNS reply not well formed or for another query", false},
        MeasureCase{"DnsSilentServer", measuring::CheckDns, "SILENT", 1, Connect, "no reply within 1.0 s", true},
        MeasureCase{"Pop3DovecotGreeting", measuring::CheckPop3, "POP3", 0, Connect | FirstByte, "+OK", true},
        MeasureCase{"ImapDovecotGreeting", measuring::CheckImap, "IMAP", 0, Connect | FirstByte, "* OK", true},
        MeasureCase{"TelnetSilentServer", measuring::CheckTelnet, "SILENT", 0, Connect,
                    "connected; no reply within 1.0 s", true},
        MeasureCase{"OracleListener", measuring::CheckOracle, "TNS", 0, Connect | FirstByte, "\\x00", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The plain probes and the measuring ones give the same result.
TEST(ProbeMeasures, TheResultDoesNotDependOnTheMeasurement) {
    ProbeMeasurement m;
    EXPECT_EQ(CheckHttp("127.0.0.1", ServerPort("HTTP_503"), kWait),
              measuring::CheckHttp("127.0.0.1", ServerPort("HTTP_503"), kWait, &m));
    EXPECT_EQ(CheckSmtp("127.0.0.1", ServerPort("SMTP_HELP250"), kWait),
              measuring::CheckSmtp("127.0.0.1", ServerPort("SMTP_HELP250"), kWait, &m));
    EXPECT_EQ(CheckDns("127.0.0.1", ServerPort("DNS_TRUNCATED"), kWait),
              measuring::CheckDns("127.0.0.1", ServerPort("DNS_TRUNCATED"), kWait, &m));
}

// A name that cannot be resolved: the lookup's time and the name in the
// evidence; no connect was tried. The lookup runs in a child whose resolver
// answers nothing, so no query leaves the machine (and the lookup fails for
// want of an answer, not with "no such name").
TEST(ProbeMeasures, ANameThatIsNotFound) {
    const auto matched = InChildWithLocalResolver([] {
        ProbeMeasurement m;
        const int result = measuring::CheckHttp("nothing.orvane-test.invalid", 80, kWait, &m);
        return result == 1 && m.Evidence == "name not resolved, the resolver did not answer: nothing.orvane-test.invalid" && m.ResolveUs >= 0 &&
               m.ConnectUs == -1 && m.FirstByteUs == -1 && m.TotalUs >= m.ResolveUs;
    });
    ASSERT_TRUE(matched.has_value()) << "the child with a private resolver did not report";
    EXPECT_EQ(*matched, 1);
}

}  // namespace
