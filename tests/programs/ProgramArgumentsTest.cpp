// What an administrator types first: --help and --version answer on stdout with
// exit 0 and name the program by the file it was started as; an unknown
// argument gets the usage on stderr and exit 2. Run for every installed program.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

namespace {

std::vector<std::string> Programs() {
    std::vector<std::string> list;
    std::istringstream in(ORVANE_PROGRAMS);
    for (std::string path; std::getline(in, path, ':');) list.push_back(path);
    return list;
}

// stdout and stderr apart: the shell sends the one not wanted to /dev/null.
RunResult RunWith(const std::string& program, const std::string& argument, bool stderrOnly) {
    const std::string redirect = stderrOnly ? " 2>&1 >/dev/null" : " 2>/dev/null";
    return RunProgram({"/bin/sh", "-c", "\"$0\" \"$1\"" + redirect, program, argument});
}

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

TEST(ProgramArguments, HelpVersionAndUnknownArgumentsForEveryProgram) {
    ASSERT_GE(Programs().size(), 3u);
    for (const auto& program : Programs()) {
        const std::string name = std::filesystem::path(program).filename().string();
        SCOPED_TRACE(name);
        const auto help = RunWith(program, "--help", false);
        EXPECT_EQ(help.ExitCode, 0);
        EXPECT_TRUE(StartsWith(help.Output, "usage: " + name + " ")) << help.Output;

        const auto version = RunWith(program, "--version", false);
        EXPECT_EQ(version.ExitCode, 0);
        EXPECT_EQ(version.Output, name + " " + ORVANE_VERSION + "\n");

        const auto unknownOut = RunWith(program, "--no-such-option", false);
        EXPECT_EQ(unknownOut.ExitCode, 2);
        EXPECT_EQ(unknownOut.Output, "");
        const auto unknownErr = RunWith(program, "--no-such-option", true);
        EXPECT_EQ(unknownErr.ExitCode, 2);
        EXPECT_NE(unknownErr.Output.find("--no-such-option"), std::string::npos) << unknownErr.Output;
        EXPECT_NE(unknownErr.Output.find("usage: " + name + " "), std::string::npos) << unknownErr.Output;
    }
}

TEST(ProgramArguments, UsageNamesTheFileTheProgramWasStartedAs) {
    ScratchFolder scratch;
    for (const auto& program : Programs()) {
        const auto link = scratch.Path() / ("renamed-" + std::filesystem::path(program).filename().string());
        std::filesystem::create_symlink(program, link);
        SCOPED_TRACE(link.filename().string());
        const auto help = RunWith(link.string(), "--help", false);
        EXPECT_EQ(help.ExitCode, 0);
        EXPECT_TRUE(StartsWith(help.Output, "usage: " + link.filename().string() + " ")) << help.Output;
        const auto version = RunWith(link.string(), "--version", false);
        EXPECT_EQ(version.Output, link.filename().string() + " " + ORVANE_VERSION + "\n");
    }
}

}  // namespace
