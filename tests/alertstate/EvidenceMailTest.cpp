// The alert mails carry what the failing try saw, after their own text: over
// the real cycle, received by a real SMTP server, in each alerting mode; and
// the route to the host in the mail of an outage confirmed in the mode that
// alerts once per outage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "alerting/AlertMail.h"
#include "alerting/VendorWebSite.h"
#include "service/TJobModule.h"
#include "store/Installer.h"
#include "tests/alertstate/AlertFixture.h"
#include "tests/service/CycleFixture.h"
#include "tests/support/TestInstallation.h"

namespace {

struct ModeCase {
    const char* name;
    int alertMode;
    int groupMail;
    std::string indent;  // of the evidence lines
    bool traceroute;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class EvidenceMail : public testing::TestWithParam<ModeCase> {};

TEST_P(EvidenceMail, TheFailingTryFollowsTheMailsText) {
    const ModeCase& tc = GetParam();
    std::string failure;
    auto smtp = SmtpTestServer::Start({}, failure);
    ASSERT_TRUE(smtp) << failure;
    TestInstallation install;
    TogglePort port;  // closed: the check fails with the connection refused
    const std::string portText = std::to_string(port.Port());
    install.AddJob("web1", "127.0.0.1", "TCP", port.Port());
    install.Sql(kJobsDatabaseFile, "UPDATE Jobs SET SendEmail=1;");
    FakeAlertClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)));
    Cycle cycle(install);
    MailTo(cycle.options, *smtp);
    cycle.options.SMTPTimeOut = 5000;
    cycle.options.AlertMode = tc.alertMode;
    cycle.options.GroupMail = tc.groupMail;
    cycle.module.Clock = &clock;
    cycle.module.MainCheck();

    const auto mails = smtp->Received();
    ASSERT_EQ(mails.size(), 1u);
    const std::string& mail = mails[0].content;
    if (tc.groupMail == 0) {
        // The mail's own twelve lines as they were, the new ones after them.
        const std::string ownText = "Hello, \r\n\r\nHost :web1\r\nIP :127.0.0.1\r\nCheckType :TCP\r\nPort :" + portText +
                                    "\r\nErrorDate :";
        EXPECT_NE(mail.find("\r\n\r\n" + ownText), std::string::npos) << mail;
        const std::string tail = std::string("Error Description :TCP Server Error.\r\n\r\n\r\nBest regards.\r\n") +
                                 kVendorWebSite + "\r\nEvidence :connection refused\r\nTimes :connect ";
        EXPECT_NE(mail.find(tail), std::string::npos) << mail;
    } else {
        EXPECT_NE(mail.find("\r\nDOWN web1 (127.0.0.1) TCP " + portText + ": TCP Server Error. since "),
                  std::string::npos)
            << mail;
        EXPECT_NE(mail.find("\r\n" + tc.indent + "Evidence :connection refused\r\n" + tc.indent + "Times :connect "),
                  std::string::npos)
            << mail;
    }
    const std::string route = "\r\n" + tc.indent + "Traceroute :\r\n" + tc.indent +
                              "  traceroute to 127.0.0.1 (127.0.0.1), at most 30 hops\r\n" + tc.indent +
                              "   1  127.0.0.1  ";
    EXPECT_EQ(mail.find(route) != std::string::npos, tc.traceroute) << mail;
    EXPECT_EQ(mail.find("Traceroute :") != std::string::npos, tc.traceroute) << mail;
}

INSTANTIATE_TEST_SUITE_P(Modes, EvidenceMail,
                         testing::Values(ModeCase{"every_failure", 0, 0, "", false},
                                         ModeCase{"notify_on_change", 1, 0, "", true},
                                         ModeCase{"notify_on_change_grouped", 1, 1, "    ", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// With retries the mail tells what the last try saw: refused at first, the
// port then takes the connection and the web server never answers.
TEST(EvidenceMail, WithRetriesTheLastTryIsTold) {
    std::string failure;
    auto smtp = SmtpTestServer::Start({}, failure);
    ASSERT_TRUE(smtp) << failure;
    TestInstallation install;
    TogglePort port;
    install.AddJob("web1", "127.0.0.1", "HTTP", port.Port());
    install.Sql(kJobsDatabaseFile, "UPDATE Jobs SET SendEmail=1;");
    FakeAlertClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)));
    clock.OnSleep([&port] { port.Open(); });
    Cycle cycle(install);
    MailTo(cycle.options, *smtp);
    cycle.options.SMTPTimeOut = 5000;
    cycle.options.AlertMode = 1;
    cycle.options.AlertRetries = 1;
    cycle.module.Clock = &clock;
    cycle.module.MainCheck();
    ASSERT_EQ(clock.Sleeps(), 1);

    const auto mails = smtp->Received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_NE(mails[0].content.find("\r\nEvidence :no reply within 1.0 s\r\nTimes :connect "), std::string::npos)
        << mails[0].content;
    EXPECT_EQ(mails[0].content.find("connection refused"), std::string::npos) << mails[0].content;
}

// Every part of the evidence, as the mail's last lines: times in
// milliseconds, phases not reached left out, a value's line ends made blanks.
TEST(EvidenceMail, AllItsLinesInOrder) {
    std::string failure;
    auto smtp = SmtpTestServer::Start({}, failure);
    ASSERT_TRUE(smtp) << failure;
    AlertEvidence evidence;
    evidence.HasMeasurement = true;
    evidence.Measured.Evidence = "HTTP/1.1 503 Service Unavailable";
    evidence.Measured.ConnectUs = 120;
    evidence.Measured.FirstByteUs = 2300;
    evidence.Measured.TotalUs = 1'002'000;
    evidence.LastResults = "up up up\r\ndown";
    evidence.Traceroute = {"traceroute to web1 (192.0.2.7), at most 30 hops", " 1  *"};
    ASSERT_EQ(SendAlertMail("web1", "192.0.2.7", "HTTP", 80, "HTTP Server Error: Service Unavailable.",
                            smtp->Address(), "", "", 0, "orvane@example.test", "admin@example.test", 5000, evidence),
              0);
    const auto mails = smtp->Received();
    ASSERT_EQ(mails.size(), 1u);
    const std::string expectedEnd = std::string(kVendorWebSite) +
                                    "\r\nEvidence :HTTP/1.1 503 Service Unavailable\r\n"
                                    "Times :connect 0.12 ms, first byte 2.30 ms, total 1002.00 ms\r\n"
                                    "Last 10 results :up up up  down\r\n"
                                    "Traceroute :\r\n"
                                    "  traceroute to web1 (192.0.2.7), at most 30 hops\r\n"
                                    "   1  *\r\n";
    EXPECT_TRUE(mails[0].content.ends_with(expectedEnd)) << mails[0].content;
}

}  // namespace

namespace {

// Two cycles in which a closed port fails, mailed to a real SMTP server.
std::vector<ReceivedMail> MailsOfTwoFailingCycles(int alertMode, bool withHistory) {
    std::string failure;
    auto smtp = SmtpTestServer::Start({}, failure);
    EXPECT_TRUE(smtp) << failure;
    if (!smtp) return {};
    TestInstallation install;
    TogglePort port;  // closed: every try fails
    install.AddJob("web1", "127.0.0.1", "TCP", port.Port());
    install.Sql(kJobsDatabaseFile, "UPDATE Jobs SET SendEmail=1;");
    // 2027-01-15 08:00:00 UTC, and the mail's times in UTC.
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    FakeAlertClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)));
    Cycle cycle(install);
    if (!withHistory) cycle.module.HDatabasePath.clear();
    MailTo(cycle.options, *smtp);
    cycle.options.SMTPTimeOut = 5000;
    cycle.options.AlertMode = alertMode;
    cycle.options.RemindMinutes = 1;  // mode 1: the second cycle's mail is a reminder
    cycle.module.Clock = &clock;
    cycle.module.MainCheck();
    clock.Advance(std::chrono::seconds(61));
    cycle.module.MainCheck();
    return smtp->Received();
}

// The mail of every failure (mode 0) and the notices of the mode that alerts
// once per outage (mode 1) carry the check's last results from the history
// database, this cycle's try the last of them.
class LastResultsMail : public testing::TestWithParam<int> {};

TEST_P(LastResultsMail, TheFailingTryFollowsTheHistorysEarlierOnes) {
    const auto mails = MailsOfTwoFailingCycles(GetParam(), true);
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_NE(mails[0].content.find("\r\nLast 10 results :01-15 08:00 DOWN\r\n"), std::string::npos)
        << mails[0].content;
    EXPECT_NE(mails[1].content.find("\r\nLast 10 results :01-15 08:00 DOWN, 01-15 08:01 DOWN\r\n"), std::string::npos)
        << mails[1].content;
}

// Without the history database the mails have no such line.
TEST_P(LastResultsMail, WithoutTheHistoryDatabaseNoSuchLine) {
    const auto mails = MailsOfTwoFailingCycles(GetParam(), false);
    ASSERT_EQ(mails.size(), 2u);
    for (const auto& mail : mails) EXPECT_EQ(mail.content.find("Last 10 results"), std::string::npos) << mail.content;
}

INSTANTIATE_TEST_SUITE_P(Modes, LastResultsMail, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("every_failure") : std::string("notify_on_change");
                         });

}  // namespace
