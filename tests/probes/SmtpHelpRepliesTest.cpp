// The SMTP check against scripted mail servers on loopback that answer HELP
// in each of the ways real servers do.
#include <gtest/gtest.h>

#include "probes/NetworkProbes.h"
#include "tests/net/LoopbackPeer.h"

namespace {

struct HelpCase {
    const char* name;
    const char* reply;  // the whole reply to HELP, CR LF included
    int expected;
};

class SmtpHelpReplies : public ::testing::TestWithParam<HelpCase> {};

TEST_P(SmtpHelpReplies, DecideTheResult) {
    const HelpCase& c = GetParam();
    LoopbackPeer server({Send("220 mail.test ESMTP\r\n"), ReadLine(), Send(c.reply)});
    EXPECT_EQ(CheckSmtp("127.0.0.1", server.Port(), 10), c.expected);
    EXPECT_EQ(server.Received(), "HELP\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SmtpHelpReplies,
    ::testing::Values(
        HelpCase{"SystemStatus211", "211 System status, or system help reply\r\n", 0},
        HelpCase{"Help214", "214 See https://www.example.test\r\n", 0},
        HelpCase{"Help214OnSeveralLines", "214-Commands supported:\r\n214-HELO EHLO MAIL\r\n214 End of HELP info\r\n", 0},
        HelpCase{"Ok250", "250 Supported commands: AUTH DATA EHLO HELO HELP\r\n", 0},
        // What Postfix answers: it does not implement HELP.
        HelpCase{"NotImplemented502", "502 5.5.2 Error: command not recognized\r\n", 0},
        HelpCase{"SyntaxError500", "500 5.5.1 Command unrecognized: \"HELP\"\r\n", 0},
        HelpCase{"ParameterNotImplemented504", "504 5.5.4 Command parameter not implemented\r\n", 0},
        HelpCase{"ClosingChannel421", "421 4.3.2 Service not available, closing transmission channel\r\n", 1},
        HelpCase{"TemporaryFailure451", "451 4.3.0 Local error in processing\r\n", 1},
        HelpCase{"TransactionFailed554", "554 5.7.1 Access denied\r\n", 1},
        HelpCase{"NoCode", "hello there\r\n", 1}),
    [](const ::testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.name); });

TEST(SmtpHelpReplies, AGreetingThatComesLateIsNotTakenForTheReply) {
    // The greeting 220 arrives after the settle wait and is read as the reply.
    LoopbackPeer server({Pause(1500), Send("220 slow.test ESMTP\r\n"), ReadLine(), Send("214 help\r\n")});
    EXPECT_EQ(CheckSmtp("127.0.0.1", server.Port(), 10), 1);
}

}  // namespace
