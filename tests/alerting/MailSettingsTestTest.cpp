// The settings dialog's mail connection test against a real SMTP server.
#include <chrono>

#include <gtest/gtest.h>

#include "tests/support/LoopbackListener.h"
#include "SmtpTestServer.h"
#include "alerting/MailSettingsTest.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(MailSettingsTest, AGreetingServerIsOkWithoutLoginOrMail) {
    std::string failure;
    // A server that wants a login: the test must not need one.
    auto server = SmtpTestServer::Start(LoginRequired(), failure);
    ASSERT_TRUE(server) << failure;
    // The server requires a login, yet the result is "Connection ok." and no mail arrives, so only
    // the greeting was needed.
    const MailSettingsTestResult result = TestMailSettings(server->Address(), 100);
    EXPECT_EQ(result.status, MailSettingsTestStatus::ConnectionOk);
    EXPECT_EQ(result.message, "Connection ok.");
    EXPECT_TRUE(server->Received().empty());
}

TEST(MailSettingsTest, NoGreetingIsAnErrorWithinTenTimesTheDialogValue) {
    LoopbackListener refusing(LoopbackListener::Kind::Refusing);
    LoopbackListener silent(LoopbackListener::Kind::Listening);
    struct Case {
        const char* what;
        int port;
        int dialogTimeOut;
        std::chrono::milliseconds atLeast;
    };
    // The dialog value is multiplied by ten to give milliseconds: 50 waits 500 ms, so the silent
    // case must take at least 450 ms. A refused connection fails at once.
    const Case cases[] = {
        {"refused", refusing.Port(), 100, 0ms},
        {"silent", silent.Port(), 50, 450ms},  // 50 in the dialog waits 500 ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.port, 0);
        const auto start = Clock::now();
        const MailSettingsTestResult result = TestMailSettings("127.0.0.1:" + std::to_string(c.port), c.dialogTimeOut);
        const auto took = Clock::now() - start;
        EXPECT_EQ(result.status, MailSettingsTestStatus::ConnectionError);
        EXPECT_EQ(result.message, "Connection error.");
        EXPECT_GE(took, c.atLeast);
        // The upper bound allows 900 ms beyond the expected wait, so a silent server must not be
        // waited on much longer than ten times the dialog value.
        EXPECT_LT(took, c.atLeast + 900ms);
    }
}

}  // namespace
