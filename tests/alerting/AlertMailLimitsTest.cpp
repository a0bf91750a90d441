// The alert mail's time-out per answer, sender and recipient written with a
// name, and a stop of the service while a mail waits.
#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/LoopbackListener.h"
#include "SmtpTestServer.h"
#include "alerting/AlertMail.h"
#include "alerting/MailAddress.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Sends with fixed alert values, no login (empty user and password, SMTPAuth 0) and the given
// time-out in ms. It returns SendAlertMail's result, which these tests expect to be 0 when the
// mail went through and 1 when it was refused.
int Send(const SmtpTestServer& server, const std::string& from, const std::string& to, int timeOut) {
    return SendAlertMail("web1", "10.0.0.7", "TCP", 80, "TCP Server Error.", server.Address(), "", "", 0, from, to,
                         timeOut);
}

// Each answer takes 600 ms, so greeting plus EHLO take 1200 ms, which is more than the 1000 ms
// time-out. The mail arrives only if each answer gets its own 1000 ms.
TEST(AlertMailLimits, TheTimeOutIsForEachAnswerNotForTheWholeSetUp) {
    SmtpTestServer::Options slow;
    slow.slowAnswersMs = 600;  // greeting and EHLO together take longer than the time-out
    std::string failure;
    auto server = SmtpTestServer::Start(slow, failure);
    ASSERT_TRUE(server) << failure;
    EXPECT_EQ(Send(*server, "orvane@monitor.test", "admin@example.test", 1000), 0);
    ASSERT_EQ(server->Received().size(), 1u) << "the mail did not arrive";
}

TEST(AlertMailLimits, NameAndAddressGoTheAddressIntoTheEnvelopeAndAllIntoTheHeader) {
    std::string failure;
    auto server = SmtpTestServer::Start({}, failure);
    ASSERT_TRUE(server) << failure;
    // The recipient carries leading and trailing blanks; the expected rcptTo has none. The
    // envelope gets the bare addresses, while the From header keeps the name.
    EXPECT_EQ(Send(*server, "Orvane Monitor <orvane@monitor.test>", " Admin Team <admin@example.test> ", 5000), 0);
    const auto mails = server->Received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].mailFrom, "orvane@monitor.test");
    ASSERT_EQ(mails[0].rcptTo.size(), 1u);
    EXPECT_EQ(mails[0].rcptTo[0], "admin@example.test");
    EXPECT_NE(mails[0].content.find("From: Orvane Monitor <orvane@monitor.test>\r\n"), std::string::npos)
        << mails[0].content;
}

TEST(AlertMailLimits, SettingsThatAreNoAddressSendNothing) {
    struct Case { const char* setting; const char* address; };  // nullptr: refused
    const Case cases[] = {
        {"admin@example.test", "admin@example.test"},
        {"  admin@example.test ", "admin@example.test"},
        {"Admin <admin@example.test>", "admin@example.test"},
        {"<admin@example.test>", "admin@example.test"},
        {"\"Team, Ops\" <ops@example.test>", "ops@example.test"},
        {"", nullptr},
        {"Admin <>", nullptr},
        {"Admin <admin@example.test", nullptr},
        {"Admin <admin@example.test> x", nullptr},
        {"admin @example.test", nullptr},
        {"a@b.test, c@d.test", nullptr},
        {"A>dmin <admin@example.test>", nullptr},
        {"Admin <admin@example.test>\r\nBcc: x@y.test", nullptr},
    };
    // Each setting goes straight to EnvelopeAddress. The refused cases are: empty brackets, an
    // unclosed bracket, text after the bracket, a blank inside the address, two addresses, a stray
    // '>' in the name, and a CR LF that would add a header.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const auto address = EnvelopeAddress(c.setting);
        if (c.address == nullptr) {
            // The streamed *address is evaluated only when the check fails, that is, only when an
            // address came back.
            EXPECT_FALSE(address.has_value()) << *address;
        } else {
            ASSERT_TRUE(address.has_value());
            EXPECT_EQ(*address, c.address);
        }
    }
    std::string failure;
    auto server = SmtpTestServer::Start({}, failure);
    ASSERT_TRUE(server) << failure;
    // A sender setting that is no address makes SendAlertMail return 1, and the server receives
    // nothing.
    EXPECT_EQ(Send(*server, "Admin <>", "admin@example.test", 2000), 1);
    EXPECT_TRUE(server->Received().empty());
}

TEST(AlertMailLimits, AStopEndsAMailThatWaitsForTheServer) {
    LoopbackListener silent(LoopbackListener::Kind::Listening);  // accepts and never greets
    ASSERT_GT(silent.Port(), 0);
    // Clears the flag in case it was left set, so the mail starts out waiting normally.
    SetAlertMailsStopping(false);
    // The 120000 ms time-out means that only the stop can end the mail within the bounds below.
    auto mail = std::async(std::launch::async, [&] {
        return SendAlertMail("web1", "10.0.0.7", "TCP", 80, "TCP Server Error.",
                             "127.0.0.1:" + std::to_string(silent.Port()), "", "", 0, "a@b.test", "c@d.test", 120000);
    });
    // Still pending after 300 ms shows the mail is stuck waiting for a greeting that never comes.
    ASSERT_EQ(mail.wait_for(300ms), std::future_status::timeout);
    const auto stop = Clock::now();
    SetAlertMailsStopping(true);
    ASSERT_EQ(mail.wait_for(10s), std::future_status::ready) << "the mail still waits for its two minutes";
    EXPECT_EQ(mail.get(), 1);
    EXPECT_LT(Clock::now() - stop, 5s);
    // Resets the flag so that later tests' mails are not cut short.
    SetAlertMailsStopping(false);
}

}  // namespace
