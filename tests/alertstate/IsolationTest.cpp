// The monitor cut off from ConnectivityHost, in network namespaces the test
// makes: one "monitor isolated" row and notice, and no notice of the checks
// that failed meanwhile; once the host answers again, what is down is told.
#include <gtest/gtest.h>

#include <thread>

#include "service/TJobModule.h"
#include "store/Installer.h"
#include "tests/alertstate/AlertFixture.h"
#include "tests/icmp/NetworkLab.h"
#include "tests/service/CycleFixture.h"
#include "tests/support/TestInstallation.h"

namespace {

TEST(Isolation, AMonitorCutOffNotifiesOnceForItselfAndNotForItsChecks) {
    std::string whyNot;
    bool unsupported = false;
    auto lab = lab::NetworkLab::Create(whyNot, unsupported);
    if (unsupported) GTEST_SKIP() << whyNot;
    ASSERT_TRUE(lab) << whyNot;
    ASSERT_TRUE(lab->AllowPingSockets(true));
    // Everything of the test runs in the lab's client namespace: the SMTP
    // server, the cycle's workers and its ping of ConnectivityHost.
    std::thread body([&] {
        ASSERT_TRUE(lab->EnterClient());
        std::string failure;
        auto smtp = SmtpTestServer::Start({}, failure);
        ASSERT_TRUE(smtp) << failure;
        TestInstallation install;
        TogglePort port;
        install.AddJob("web1", "127.0.0.1", "TCP", port.Port());
        install.Sql(kJobsDatabaseFile, "UPDATE Jobs SET SendEmail=1;");
        FakeAlertClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)));
        Cycle c(install);
        MailTo(c.options, *smtp);
        c.options.AlertMode = 1;
        c.options.ConnectivityHost = lab::kTargetDrops;
        c.module.Clock = &clock;
        for (int i = 0; i < 2; ++i) {
            c.module.MainCheck();
            EXPECT_TRUE(c.module.LastCycle().Isolated);
            clock.Advance(std::chrono::minutes(1));
        }
        EXPECT_EQ(Subjects(*smtp), std::vector<std::string>{"Orvane: monitor isolated"});
        EXPECT_EQ(install.QueryText(kErrorsDatabaseFile,
                                    "SELECT Host, IPAddress, ScanType, Checked FROM Errors WHERE Host='Orvane monitor';"),
                  std::string("Orvane monitor|") + lab::kTargetDrops + "|Connectivity|0\nOrvane monitor|" +
                      lab::kTargetDrops + "|Connectivity|1");
        EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT COUNT(*), SUM(Checked='0') FROM Errors WHERE Host='web1';"),
                  "2|0");
        EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Isolated FROM MonitorState;"), "1");

        // Reachable again: the check still down is told now, once.
        c.options.ConnectivityHost = lab::kTargetAnswers;
        c.module.MainCheck();
        EXPECT_FALSE(c.module.LastCycle().Isolated);
        EXPECT_EQ(Subjects(*smtp), (std::vector<std::string>{"Orvane: monitor isolated", "Orvane Alert"}));
        EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Isolated FROM MonitorState;"), "0");
    });
    body.join();
}

}  // namespace
