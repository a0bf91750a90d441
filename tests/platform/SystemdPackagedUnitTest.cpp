// A unit that the package installed counts as the installed service, so the
// console does not offer to install it again and "-install" writes no unit of
// its own over it.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/SystemdServiceManager.h"
#include "tests/support/ScratchFolder.h"

namespace {

TEST(SystemdPackagedUnit, APackagedOrAnAdministratorsUnitCountsAsInstalled) {
    ScratchFolder scratch;
    const auto etc = scratch.Path() / "etc";
    const auto lib = scratch.Path() / "lib";
    std::filesystem::create_directories(etc);
    std::filesystem::create_directories(lib);
    platform::SystemdServiceManager manager(etc, {lib});
    EXPECT_FALSE(manager.IsInstalled("KestraneOrvane"));

    std::ofstream(lib / "KestraneOrvane.service") << "[Service]\nExecStart=/usr/sbin/orvanesvc --foreground\n";
    EXPECT_TRUE(manager.IsInstalled("KestraneOrvane"));
    EXPECT_FALSE(manager.IsInstalled("Other"));

    std::filesystem::remove(lib / "KestraneOrvane.service");
    std::ofstream(etc / "KestraneOrvane.service") << "[Service]\nExecStart=/opt/orvanesvc --foreground\n";
    EXPECT_TRUE(manager.IsInstalled("KestraneOrvane"));
}

}  // namespace
