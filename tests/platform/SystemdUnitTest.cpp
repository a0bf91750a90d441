/*
 * Builds the systemd unit text for the service from a ServiceConfig and checks two things in it:
 * ExecStart words are each quoted, and a '%' in an Environment entry is doubled so systemd does
 * not expand it as a specifier. It then writes the unit into a test installation and runs
 * systemd-analyze verify on it, which must print nothing.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/Process.h"
#include "platform/SystemdServiceManager.h"
#include "tests/support/TestInstallation.h"

namespace {

TEST(SystemdUnit, TheServiceUnitPassesSystemdsOwnCheck) {
    // The test needs systemd-analyze. Without it, the test stops here with a hint rather than
    // failing later in verify.
    ASSERT_EQ(platform::RunCommand({"systemd-analyze", "--version"}).ExitCode, 0)
        << "systemd-analyze not found: it comes with the Debian package systemd";
    TestInstallation install;
    // The environment value is chosen to hold both a space and a '%', so it needs quoting and
    // escaping.
    platform::ServiceConfig config{"KestraneOrvane", "Orvane", {ORVANESVC, "--foreground"},
                                   {"ORVANE_REGISTRY=/srv/with space/100%"}, true, 5000};
    const auto text = platform::SystemdUnitText(config);
    EXPECT_NE(text.find("ExecStart=\"" + std::string(ORVANESVC) + "\" \"--foreground\""), std::string::npos) << text;
    EXPECT_NE(text.find("Environment=\"ORVANE_REGISTRY=/srv/with space/100%%\""), std::string::npos) << text;
    const auto unit = install.Root() / "KestraneOrvane.service";
    std::ofstream(unit) << text;
    const auto r = platform::RunCommand({"systemd-analyze", "verify", unit.string()});
    // systemd-analyze returns 0 even for misspelled keys: any output is a finding.
    EXPECT_EQ(r.Output, "") << text;
}

}  // namespace
