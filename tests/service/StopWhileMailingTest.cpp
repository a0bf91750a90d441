// A stop that comes while a cycle waits on its alert mail: the service ends
// well within a service manager's stop time-out (systemd's default is 90 s)
// and the cycle's failure row is written.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "store/Installer.h"
#include "tests/net/LoopbackPeer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestInstallation.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(StopWhileMailing, TheMailEndsAndTheRowIsWrittenBeforeTheServiceExits) {
    // A mail server that greets, then never answers again.
    LoopbackPeer mailServer({Send("220 mail.test ESMTP\r\n"), ReadLine()});
    TestInstallation install;
    install.Sql(kOptionsDatabaseFile, "UPDATE 'Options' SET SMTPServer='127.0.0.1:" +
                                          std::to_string(mailServer.Port()) +
                                          "', SMTPFrom='orvane@monitor.test', SMTPTo='admin@example.test', "
                                          "SMTPTimeOut=300000;");
    install.AddJob("down", "127.0.0.1", "TCP", ClosedLoopbackPort());
    install.Sql(kJobsDatabaseFile, "UPDATE Jobs SET SendEmail=1;");

    ChildProcess service({ORVANESVC, "--foreground"}, install.Root() / "service.out");
    // The cycle's worker has connected and said EHLO: it now waits for the answer.
    ASSERT_TRUE(WaitUntil([&] { return mailServer.Received().find("EHLO") != std::string::npos; }, 30s))
        << service.Output();
    const auto stop = Clock::now();
    service.Signal(SIGTERM);
    const auto exit = service.WaitFor(60s);
    ASSERT_TRUE(exit.has_value()) << "still running a minute after the stop";
    EXPECT_EQ(*exit, 0) << service.Output();
    EXPECT_LT(Clock::now() - stop, 10s);
    EXPECT_EQ(install.QueryText(kErrorsDatabaseFile, "SELECT Host, ErrorText FROM Errors;"), "down|TCP Server Error.");
}

}  // namespace
