// One check down for ten cycles and then up again, over the real cycle, with a
// real SMTP server counting the mails and a real alert program leaving
// markers, under the default alerting and the options that alert once per
// outage.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "alerting/AlertMail.h"
#include "service/TJobModule.h"
#include "service/TJobThread.h"
#include "store/AlertControl.h"
#include "store/Installer.h"
#include "tests/alertstate/AlertFixture.h"
#include "tests/service/CycleFixture.h"
#include "tests/support/TestInstallation.h"

namespace {

using namespace std::chrono_literals;

// What is done to the check's alert state partway through an outage.
enum class During { Nothing, AckAfterFirstCycle, RestartAfterFifthCycle, MutedThroughout };

// One outage scenario: the alert options, what happens during it, how many cycles fail, and the
// rows, unseen rows, mail subjects and program states the test expects.
struct OutageCase {
    const char* name;
    int alertMode, retries, remindMinutes, recovery;
    During during;
    int downCycles;
    bool clearedBySecondTry;  // the port opens during the pause before the first retry
    // What the test expects to see.
    int rows, unseen;
    std::vector<std::string> subjects;
    std::vector<std::string> programStates;
};

// In the defaults case every failing cycle gives a row, a mail and a program run. With mode 1 and
// a 5-minute reminder, ten failing cycles give a down notice, one reminder and a recovery. An
// acknowledgement after the first cycle leaves only the program's down run, and muting sends
// nothing while rows are still written.
const std::vector<OutageCase> kCases = {
    {"defaults", 0, 0, 0, 0, During::Nothing, 10, false, 10, 10,
     std::vector<std::string>(10, "Orvane Alert"), std::vector<std::string>(10, "down")},
    {"notify_on_change", 1, 2, 5, 1, During::Nothing, 10, false, 10, 2,
     {"Orvane Alert", "Orvane Reminder", "Orvane Recovery"}, {"down", "reminder", "recovery"}},
    {"cleared_by_second_try", 1, 2, 5, 1, During::Nothing, 1, true, 0, 0, {}, {}},
    {"acknowledged_after_the_down_mail", 1, 2, 5, 1, During::AckAfterFirstCycle, 10, false, 10, 1,
     {"Orvane Alert", "Orvane Recovery"}, {"down"}},
    {"restart_during_the_outage", 1, 2, 5, 1, During::RestartAfterFifthCycle, 10, false, 10, 2,
     {"Orvane Alert", "Orvane Reminder", "Orvane Recovery"}, {"down", "reminder", "recovery"}},
    {"muted_throughout", 1, 2, 5, 1, During::MutedThroughout, 10, false, 10, 0, {}, {}},
};

class OutageTest : public testing::TestWithParam<OutageCase> {};

TEST_P(OutageTest, MailsProgramsAndRowsOfOneOutage) {
    const OutageCase& tc = GetParam();
    std::string failure;
    // Each case gets its own SMTP server, installation and closed port, so cases share no state.
    auto smtp = SmtpTestServer::Start({}, failure);
    ASSERT_TRUE(smtp) << failure;
    TestInstallation install;
    ProgramMarkers markers(install.Root());
    TogglePort port;
    install.AddJob("web1", "127.0.0.1", "TCP", port.Port());
    // The alert program is the marker script, so each run leaves one file holding its environment.
    install.Sql(kJobsDatabaseFile, "UPDATE Jobs SET SendEmail=1, RunExternal=1, RunPath='" + markers.CommandLine() + "';");

    // A fixed start in seconds since the epoch; ORVANE_SINCE_EPOCH is checked against it below.
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    FakeAlertClock clock(start);
    // The retry's pause opens the port, so the second try of the first cycle succeeds.
    if (tc.clearedBySecondTry) clock.OnSleep([&port] { port.Open(); });
    // Builds a cycle with the case's options, this SMTP server and the fake clock; it is called
    // again to act as a restarted service.
    auto makeCycle = [&] {
        auto c = std::make_unique<Cycle>(install);
        MailTo(c->options, *smtp);
        c->options.SMTPTimeOut = 5000;
        c->options.AlertMode = tc.alertMode;
        c->options.AlertRetries = tc.retries;
        c->options.AlertRetryDelay = 10;
        c->options.RemindMinutes = tc.remindMinutes;  // one cycle a minute on the clock
        c->options.RecoveryNotice = tc.recovery;
        c->module.Clock = &clock;
        return c;
    };
    auto cycle = makeCycle();
    AlertControl control(install.Info().EDatabasePath);
    // The mute lasts a day from the start, longer than all the cycles together.
    if (tc.during == During::MutedThroughout)
        control.Mute(clock.NowSeconds() + 24 * 3600, "tester", "maintenance");

    // Each failing cycle runs once, then the clock moves a minute.
    for (int i = 1; i <= tc.downCycles; ++i) {
        cycle->module.MainCheck();
        clock.Advance(60s);
        // Acknowledges the check by host, type and port once the first cycle has sent its down
        // notice.
        if (i == 1 && tc.during == During::AckAfterFirstCycle) {
            ASSERT_TRUE(control.Acknowledge({"web1", "TCP", std::to_string(port.Port())}, "tester", "known",
                                            std::nullopt, clock.NowSeconds()));
        }
        if (i == 5 && tc.during == During::RestartAfterFifthCycle) {
            // A new service process: nothing kept in memory, the jobs loaded anew.
            cycle.reset();
            // Resets the update key before the new cycle is built. The expectations match
            // notify_on_change, so the outage's progress is expected to carry across the restart.
            install.Sql(kUpdateDatabaseFile, "UPDATE  'Update' SET UpdateKey =0");
            cycle = makeCycle();
        }
    }
    // When the retry cleared the failure there was exactly one pause and no outage to end.
    if (tc.clearedBySecondTry) {
        EXPECT_EQ(cycle->module.LastCycle().ClearedByRetry, 1u);
        EXPECT_EQ(clock.Sleeps(), 1);
    } else {
        // Otherwise the port opens for one more cycle, which ends the outage.
        port.Open();
        cycle->module.MainCheck();
        EXPECT_EQ(cycle->module.LastCycle().ClearedByRetry, 0u);
    }

    // rows counts every Errors row; unseen counts only those with Checked='0'.
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Errors;"), std::to_string(tc.rows));
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Errors WHERE Checked='0';"),
              std::to_string(tc.unseen));
    EXPECT_EQ(Subjects(*smtp), tc.subjects);
    // Waits for as many program runs as expected, then a moment more, so an extra run shows up as
    // a mismatch.
    const auto runs = markers.WaitFor(tc.programStates.size());
    std::vector<std::string> states;
    // A run without ORVANE_STATE shows as "(none)".
    for (const auto& run : runs) states.push_back(run.count("ORVANE_STATE") ? run.at("ORVANE_STATE") : "(none)");
    auto expectedStates = tc.programStates;
    // Marker files come back in directory order, so the states are compared as sorted lists.
    std::sort(states.begin(), states.end());
    std::sort(expectedStates.begin(), expectedStates.end());
    EXPECT_EQ(states, expectedStates);
    for (const auto& run : runs) {
        EXPECT_EQ(run.at("ORVANE_HOST"), "web1");
        EXPECT_EQ(run.at("ORVANE_IP"), "127.0.0.1");
        EXPECT_EQ(run.at("ORVANE_CHECK_TYPE"), "TCP");
        EXPECT_EQ(run.at("ORVANE_PORT"), std::to_string(port.Port()));
        EXPECT_EQ(run.at("ORVANE_MESSAGE"), "TCP Server Error.");
        if (tc.alertMode == 1) {
            // Down since the first cycle; the cycles are a minute apart.
            EXPECT_EQ(run.at("ORVANE_SINCE_EPOCH"), "1800000000");
            const auto& state = run.at("ORVANE_STATE");
            // With cycles a minute apart and a 5-minute reminder, the down notice comes at failed
            // check 1, the reminder at 6 and the recovery after the 10th.
            const std::string failed = state == "down" ? "1" : state == "reminder" ? "6" : "10";
            EXPECT_EQ(run.at("ORVANE_FAILED_CHECKS"), failed) << state;
            // Down seconds are (failed - 1) * 60, plus 60 for the recovery measured at the next up
            // cycle. For example, down gives 0, reminder (6 - 1) * 60 = 300 and recovery (10 - 1)
            // * 60 + 60 = 600.
            EXPECT_EQ(run.at("ORVANE_DOWN_SECONDS"), std::to_string((std::stoi(failed) - 1) * 60 + (state == "recovery" ? 60 : 0)));
        }
    }

    // The outage's record, whatever was told.
    if (tc.rows > 0) {
        // One outage of ten failed checks spanning 600 seconds, whatever notices it gave.
        EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*), FailedChecks, Ended - Started, "
                                                         "FirstMessage FROM Outages;"),
                  "1|10|600|TCP Server Error.");
        // After recovery the check is up again, with its fail count, last notice and
        // acknowledgement cleared.
        EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT State, FailCount, LastNotice IS NULL, AckTime IS NULL "
                                                         "FROM CheckState;"),
                  "up|0|1|1");
    } else {
        EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Outages;"), "0");
        EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT State FROM CheckState;"), "up");
    }
    // The heartbeat of the last cycle.
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT LastCycleEnd >= 1800000000, LastCycleJobs FROM MonitorState;"),
              "1|1");
}

// Names each instance after the case's name field.
INSTANTIATE_TEST_SUITE_P(Alerting, OutageTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OutageCase>& info) { return std::string(info.param.name); });

TEST(RecoveryMail, SaysHowLongTheCheckWasDownAndHowManyCyclesFailed) {
    std::string failure;
    auto smtp = SmtpTestServer::Start({}, failure);
    ASSERT_TRUE(smtp) << failure;
    TestInstallation install;
    TogglePort port;
    install.AddJob("db1", "127.0.0.1", "MySql", port.Port());
    install.Sql(kJobsDatabaseFile, "UPDATE Jobs SET SendEmail=1;");
    FakeAlertClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)));
    Cycle c(install);
    MailTo(c.options, *smtp);
    c.options.AlertMode = 1;
    c.options.RecoveryNotice = 1;
    c.module.Clock = &clock;
    // Three failing cycles 45 minutes apart, then the port opens for the fourth, 135 minutes after
    // the first. The recovery mail must therefore say 2 h 15 min and 3 failed checks.
    for (int i = 0; i < 3; ++i) {
        c.module.MainCheck();
        clock.Advance(std::chrono::minutes(45));
    }
    port.Open();
    c.module.MainCheck();
    const auto mails = smtp->Received();
    // The first mail is the down notice and the second the recovery.
    ASSERT_EQ(mails.size(), 2u);
    const std::string& body = mails[1].content;
    EXPECT_NE(body.find("Subject: Orvane Recovery"), std::string::npos) << body;
    EXPECT_NE(body.find("Host :db1\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("Down for :2 h 15 min\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("Failed checks :3\r\n"), std::string::npos) << body;
}

TEST(CycleLine, CountsTheFailuresThatARetryCleared) {
    TestInstallation install;
    TogglePort port;
    install.AddJob("web1", "127.0.0.1", "TCP", port.Port());
    FakeAlertClock clock(std::chrono::system_clock::now());
    // The retry pause opens the port, so the one failure is cleared without writing a row.
    clock.OnSleep([&port] { port.Open(); });
    Cycle c(install);
    c.options.AlertRetries = 3;  // in the default mode too
    c.module.Clock = &clock;
    std::ostringstream progress;
    {
        // Runs the scheduler with the cycle wired in and its progress written to the stream;
        // leaving the block destroys the scheduler before the stream is read.
        TJobThread scheduler(true, &progress);
        c.Wire(scheduler);
        scheduler.Start();
        scheduler.WaitFor();
    }
    // The scheduler's end stops every mail of the process: undo that for the
    // tests that follow in this process.
    SetAlertMailsStopping(false);
    // The cycle's summary line reports the cleared failure apart from the recorded ones.
    EXPECT_NE(progress.str().find("0 failures recorded, 1 cleared by retry"), std::string::npos) << progress.str();
    EXPECT_EQ(clock.Sleeps(), 1);
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*) FROM Errors;"), "0");
}

}  // namespace
