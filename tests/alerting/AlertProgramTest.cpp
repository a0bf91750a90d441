// Starting a job's program: real processes, marker files in a scratch folder.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/ScratchFolder.h"
#include "alerting/AlertProgram.h"
#include "alerting/CommandLineWords.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program runs on its own: wait (bounded) for what it leaves behind.
bool AppearsWithin(const fs::path& path, std::chrono::milliseconds limit) {
    // Checks every 10 ms until the path exists or the deadline has passed.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Processes whose parent is this test process, with their state letter.
std::vector<std::string> ChildrenOfThisProcess() {
    // Reads /proc/<pid>/stat and takes the fields after the last ')', since the command name may
    // itself hold blanks or parentheses. For "12 (touch) Z 34 …", the state is 'Z' at close+2 and
    // the parent is 34 at close+4.
    std::vector<std::string> children;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return children;
    while (const dirent* entry = ::readdir(proc)) {
        // Only numeric entries in /proc are processes.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        // Skips lines too short to hold the fields, such as the empty line left by a process that
        // has already gone.
        if (close == std::string::npos || close + 4 > line.size()) continue;
        char state = line[close + 2];
        const long parent = std::strtol(line.c_str() + close + 4, nullptr, 10);
        if (parent == ::getpid()) children.push_back(std::string(entry->d_name) + " state " + state);
    }
    ::closedir(proc);
    return children;
}

TEST(CommandLineWords, SplitsLikeAShellWithoutTheShell) {
    using Words = std::vector<std::string>;
    struct Case {
        const char* line;
        bool valid;
        Words words;
    };
    // The cases show the rules. Blanks and tabs separate words. Double quotes keep blanks, and a
    // backslash in them escapes only a quote or a backslash ("C:\dir" stays as it is). Single
    // quotes take everything literally. Adjacent quoted pieces join, so 'it''s' gives its. Outside
    // quotes, a backslash escapes the next character. $, * and ; are never expanded. Empty or
    // blank lines, unclosed quotes and a trailing backslash are refused.
    const Case cases[] = {
        {"/usr/bin/logger alert", true, {"/usr/bin/logger", "alert"}},
        {"  prog \t a   b  ", true, {"prog", "a", "b"}},
        {R"("/opt/my tools/notify" "host down" x)", true, {"/opt/my tools/notify", "host down", "x"}},
        {"prog 'it''s' 'a \"b\" c'", true, {"prog", "its", "a \"b\" c"}},
        {R"(prog "say \"hi\"" "C:\dir" "a\\b")", true, {"prog", "say \"hi\"", "C:\\dir", "a\\b"}},
        {R"(prog a\ b \$HOME)", true, {"prog", "a b", "$HOME"}},
        {"prog \"\" ''", true, {"prog", "", ""}},
        {"prog $HOME *.txt ; rm x", true, {"prog", "$HOME", "*.txt", ";", "rm", "x"}},
        {"", false, {}},
        {"   \t ", false, {}},
        {"prog \"unclosed", false, {}},
        {"prog 'unclosed", false, {}},
        {"prog trailing\\", false, {}},
    };
    for (const Case& c : cases) {
        const auto words = SplitCommandLine(c.line);
        ASSERT_EQ(words.has_value(), c.valid) << c.line;
        if (c.valid) {
            EXPECT_EQ(*words, c.words) << c.line;
        }
    }
}

TEST(AlertProgram, StartsTheProgramWithQuotedWordsKeptWhole) {
    ScratchFolder scratch;
    // Blanks in both the folder and the program name make any split at a quoted blank show up as
    // wrong files.
    const fs::path folder = scratch.Path() / "dir with blanks";
    fs::create_directories(folder);
    const fs::path program = folder / "my touch";
    fs::copy_file("/usr/bin/touch", program);

    // touch makes its files in order: once "last" is there, it has done the
    // others, and the folder holds exactly what the words named.
    const std::string line = "\"" + program.string() + "\" \"" + (folder / "marker one").string() + "\" '" +
                             (folder / "marker two").string() + "' \"" + (folder / "last").string() + "\"";
    // A result of 0 means only that the program was started. Its files are waited for below.
    EXPECT_EQ(RunAlertProgram(line), 0);
    ASSERT_TRUE(AppearsWithin(folder / "last", 5s));
    std::set<std::string> made;
    for (const auto& entry : fs::directory_iterator(folder)) made.insert(entry.path().filename().string());
    // An exact set also catches extra files, such as "marker" and "one" from a wrong split.
    EXPECT_EQ(made, (std::set<std::string>{"my touch", "marker one", "marker two", "last"}));

    // A bare program name is looked up in PATH.
    EXPECT_EQ(RunAlertProgram("touch " + (scratch.Path() / "from-path").string()), 0);
    EXPECT_TRUE(AppearsWithin(scratch.Path() / "from-path", 5s));
}

TEST(AlertProgram, WhatCannotBeStartedGivesOne) {
    ScratchFolder scratch;
    const fs::path notExecutable = scratch.Path() / "plain.txt";
    std::ofstream(notExecutable) << "echo hi\n";
    const fs::path garbage = scratch.Path() / "garbage";
    std::ofstream(garbage) << "\x7f" "ELF but not really";
    fs::permissions(garbage, fs::perms::owner_all);  // exec is tried and fails

    // Each of these lines should give 1: empty, blank, a missing path, a name not found in PATH, a
    // folder, a file without exec permission, an executable that is no valid program, and an
    // unclosed quote.
    const std::string cases[] = {
        "",
        "   ",
        "/nonexistent/program arg",
        "no-such-program-in-path-orvane",
        scratch.Path().string(),
        notExecutable.string(),
        garbage.string(),
        "/usr/bin/touch \"unclosed",
    };
    for (const std::string& line : cases) EXPECT_EQ(RunAlertProgram(line), 1) << line;
}

TEST(AlertProgram, LeavesNoChildBehind) {
    ScratchFolder scratch;
    // Twenty starts run from parallel threads, so overlapping starts must each still give 0 and
    // leave their marker.
    constexpr int kStarts = 20;
    std::vector<std::thread> starters;
    std::vector<int> results(kStarts, -1);
    for (int i = 0; i < kStarts; ++i) {
        starters.emplace_back([&, i] {
            results[static_cast<std::size_t>(i)] =
                RunAlertProgram("/usr/bin/touch " + (scratch.Path() / ("m" + std::to_string(i))).string());
        });
    }
    for (std::thread& starter : starters) starter.join();
    // Read only after every thread has joined, so each slot holds its thread's result.
    for (int i = 0; i < kStarts; ++i) {
        EXPECT_EQ(results[static_cast<std::size_t>(i)], 0);
        EXPECT_TRUE(AppearsWithin(scratch.Path() / ("m" + std::to_string(i)), 5s)) << i;
    }
    // The programs were never our children; the helpers between were reaped.
    EXPECT_EQ(ChildrenOfThisProcess(), std::vector<std::string>{});
}

}  // namespace
