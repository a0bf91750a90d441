// Agent checks that cannot be measured, over the real cycle in a network of
// the test's own: nothing on port 6282, or a scripted agent that answers an
// error. Such a check is "unknown": never an Errors row, one "cannot measure"
// notice after UnknownAfter cycles in a row, and plainly up once measured again.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "service/TJobModule.h"
#include "store/Installer.h"
#include "tests/agent/ScriptedAgent.h"
#include "tests/alertstate/AlertFixture.h"
#include "tests/service/CycleFixture.h"
#include "tests/support/TestInstallation.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kAgentAddress = "127.0.0.1";
constexpr const char* kNoAgentReason = "no agent answered on port 6282";
constexpr const char* kUnknownSubject = "Orvane: cannot measure";

// Mail settings shared by the tests. Configure points the options at this server and sets
// SMTPTimeOut to 5000.
struct Mailing {
    std::unique_ptr<SmtpTestServer> server;
    void Configure(TOptionInfo& o) const {
        MailTo(o, *server);
        o.SMTPTimeOut = 5000;
    }
};

// Uses EXPECT rather than ASSERT because the function returns a value. Callers assert on server
// themselves.
Mailing StartMailing() {
    std::string failure;
    Mailing m{SmtpTestServer::Start({}, failure)};
    EXPECT_TRUE(m.server) << failure;
    return m;
}

// One cycle with a scripted agent that answers `answer` to the one request.
void CycleWithAgent(Cycle& c, const std::string& answer) {
    // The agent lives only for this call. Once it is destroyed, the next MainCheck finds nothing
    // on the agent port.
    AgentScript script;
    script.answer = answer;
    ScriptedAgent agent(kAgentAddress, script);
    // A fatal failure here returns only from this helper, so the calling test continues to run.
    ASSERT_TRUE(agent.Listening());
    c.module.MainCheck();
}

// One line of State|UnknownCount|LastMessage per CheckState row. The tests have one job, so one
// line.
std::string StateOf(const TestInstallation& install) {
    return install.QueryText(kErrorsDatabaseFile, "SELECT State, UnknownCount, LastMessage FROM CheckState;");
}

struct UnknownCase {
    const char* name;
    int alertMode;
    int unknownAfter;
    // With noticeAfterCycle 3, cycles 1 and 2 send nothing and cycles 3, 4 and 5 each expect one
    // mail in total, so the notice is sent once.
    int noticeAfterCycle;  // 0: none
};

const std::vector<UnknownCase> kCases = {
    {"never_by_default", 0, 0, 0},
    {"after_three_cycles", 0, 3, 3},
    {"after_three_cycles_notify_on_change", 1, 3, 3},
};

class UnknownTest : public testing::TestWithParam<UnknownCase> {};

TEST_P(UnknownTest, NoAgentIsUnknownWithoutRowsAndNoticedOnceAfterUnknownAfterCycles) {
    const UnknownCase& tc = GetParam();
    auto mailing = StartMailing();
    ASSERT_TRUE(mailing.server);
    TestInstallation install;
    ProgramMarkers markers(install.Root());
    install.AddJob("app1", kAgentAddress, "CPU Usage", 90);  // the limit: above 90 % fails
    // Points the external command at the markers program, so each run it records can be checked
    // for the environment it received.
    install.Sql(kJobsDatabaseFile, "UPDATE Jobs SET SendEmail=1, RunExternal=1, RunPath='" + markers.CommandLine() + "';");
    FakeAlertClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)));
    Cycle c(install);
    mailing.Configure(c.options);
    c.options.AlertMode = tc.alertMode;
    c.options.RecoveryNotice = 1;
    c.options.UnknownAfter = tc.unknownAfter;
    c.module.Clock = &clock;

    for (int i = 1; i <= 5; ++i) {
        c.module.MainCheck();
        clock.Advance(60s);
        // For example, with noticeAfterCycle 3: i = 2 expects 0 mails and i = 4 expects 1, the
        // same mail as after cycle 3.
        const std::size_t expected = tc.noticeAfterCycle != 0 && i >= tc.noticeAfterCycle ? 1 : 0;
        EXPECT_EQ(mailing.server->Received().size(), expected) << "after cycle " << i;
        // UnknownCount equals the cycle number, so it keeps rising after the notice, while the
        // reason stays the same.
        EXPECT_EQ(StateOf(install), "unknown|" + std::to_string(i) + "|" + kNoAgentReason) << "after cycle " << i;
    }
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Errors;"), "0");
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Outages;"), "0");
    if (tc.noticeAfterCycle != 0) {
        const auto mails = mailing.server->Received();
        ASSERT_EQ(mails.size(), 1u);
        const std::string& body = mails[0].content;
        EXPECT_EQ(Subjects(*mailing.server), std::vector<std::string>{kUnknownSubject});
        EXPECT_NE(body.find("Host :app1\r\n"), std::string::npos) << body;
        EXPECT_NE(body.find(std::string("Reason :") + kNoAgentReason + "\r\n"), std::string::npos) << body;
        EXPECT_NE(body.find("Cycles not measured :3\r\n"), std::string::npos) << body;
        // The external program ran once, alongside the notice, with the failed-check count that
        // the notice reported.
        const auto runs = markers.WaitFor(1);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].at("ORVANE_STATE"), "unknown");
        EXPECT_EQ(runs[0].at("ORVANE_MESSAGE"), kNoAgentReason);
        EXPECT_EQ(runs[0].at("ORVANE_FAILED_CHECKS"), "3");
    } else {
        EXPECT_TRUE(markers.WaitFor(0).empty());
    }

    // The agent answers: up, with no recovery notice, since nothing was down.
    CycleWithAgent(c, "12.5\r\n");
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT State, UnknownCount FROM CheckState;"), "up|0");
    // The mail count stays the same: becoming measurable again sends nothing.
    EXPECT_EQ(mailing.server->Received().size(), tc.noticeAfterCycle != 0 ? 1u : 0u);
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Errors;"), "0");
}

INSTANTIATE_TEST_SUITE_P(Alerting, UnknownTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<UnknownCase>& info) { return std::string(info.param.name); });

TEST(UnknownState, AnAgentsErrorAnswerIsTheReason) {
    TestInstallation install;
    // Default options, with no mail and no UnknownAfter set. The state still becomes unknown on
    // the first cycle.
    install.AddJob("files1", kAgentAddress, "Folder Size", 100, 1, "/srv/secret");
    Cycle c(install);
    CycleWithAgent(c, "ERROR: path not allowed\r\n");
    EXPECT_EQ(StateOf(install), "unknown|1|the agent answered: ERROR: path not allowed");
    // For this check type the Port column of CheckState holds the folder path text.
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Port FROM CheckState;"), "/srv/secret");
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Errors;"), "0");
}

// A check down, then unmeasurable, then healthy: its outage stays open while
// it cannot be measured and ends with one recovery, as for any outage.
TEST(UnknownState, WhileDownKeepsTheOutageOpenUntilMeasuredAgain) {
    auto mailing = StartMailing();
    ASSERT_TRUE(mailing.server);
    TestInstallation install;
    install.AddJob("app1", kAgentAddress, "CPU Usage", 50);
    install.Sql(kJobsDatabaseFile, "UPDATE Jobs SET SendEmail=1;");
    FakeAlertClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)));
    Cycle c(install);
    mailing.Configure(c.options);
    c.options.AlertMode = 1;
    c.options.RecoveryNotice = 1;
    c.options.UnknownAfter = 1;
    c.module.Clock = &clock;

    // 99 is above the limit of 50, so this first cycle is a real failure, an Errors row and the
    // "Orvane Alert".
    CycleWithAgent(c, "99\r\n");
    clock.Advance(60s);
    c.module.MainCheck();  // nothing answers
    clock.Advance(60s);
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT State, Since, FailCount, OutageId IS NOT NULL "
                                                     "FROM CheckState;"),
              "unknown|1800000000|1|1");
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*), Ended IS NULL FROM Outages;"), "1|1");
    CycleWithAgent(c, "10\r\n");

    EXPECT_EQ(Subjects(*mailing.server),
              (std::vector<std::string>{"Orvane Alert", kUnknownSubject, "Orvane Recovery"}));
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Errors;"), "1");
    // The outage opened at 1800000000 and closed two 60 s steps later, at 1800000120, so it lasted
    // 120 s. Its only failed check is the one from the first cycle.
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Ended - Started, FailedChecks FROM Outages;"), "120|1");
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT State, OutageId IS NULL FROM CheckState;"), "up|1");
}

}  // namespace
