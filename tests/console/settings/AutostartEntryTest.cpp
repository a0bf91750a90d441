// The console's XDG autostart entry in a scratch configuration folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "console/settings/AutostartEntry.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Read streams the whole file into a string through its buffer, so the checks below can search for
// whole lines, newlines included.
std::string Read(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the text after the first line that starts with "Exec=" (rfind at position 0 tests for a
// prefix). The sentinel makes a missing line show up in the failure message instead of matching an
// expected value.
std::string ExecLine(const std::string& entry) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Exec=", 0) == 0) return line.substr(5);
    return "<no Exec line>";
}

TEST(AutostartEntryTest, InstallWritesTheEntryAndRemoveTakesItAway) {
    ScratchFolder config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.Path().string());
    // With XDG_CONFIG_HOME set, the entry sits at <config>/autostart/orvane.desktop.
    const fs::path entry = config.Path() / "autostart" / "orvane.desktop";
    EXPECT_EQ(AutostartEntryPath(), entry);

    InstallAutostartEntry("/opt/orvane/bin/orvane");
    const std::string text = Read(entry);
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nName=Orvane\n"), std::string::npos) << text;
    EXPECT_EQ(ExecLine(text), "/opt/orvane/bin/orvane");
    // Writing again replaces it; nothing is left aside.
    InstallAutostartEntry("/usr/bin/orvane");
    EXPECT_EQ(ExecLine(Read(entry)), "/usr/bin/orvane");
    // Exactly one file in the autostart folder after the second install, so the rewrite leaves no
    // backup or temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);

    RemoveAutostartEntry();
    EXPECT_FALSE(fs::exists(entry));
    // Removing an entry that is already gone must not throw.
    RemoveAutostartEntry();  // nothing there: nothing to do
    EXPECT_FALSE(fs::exists(entry));
}

TEST(AutostartEntryTest, ExecLineQuotesWhatTheDesktopWouldSplitOrExpand) {
    struct Case {
        const char* program;
        const char* exec;
    };
    // Inside double quotes, a backslash is put before $ and before each backslash. The desktop
    // file's string escaping then doubles every backslash, so "a$b" ends as two backslashes before
    // $ and one backslash becomes four. A percent sign is doubled and needs no quotes.
    const Case cases[] = {
        {"/usr/bin/orvane", "/usr/bin/orvane"},
        {"/home/ann/My Apps/orvane", "\"/home/ann/My Apps/orvane\""},
        {"/opt/100%/orvane", "/opt/100%%/orvane"},
        {"/opt/a$b/orvane", "\"/opt/a\\\\$b/orvane\""},
        {"/opt/back\\slash/orvane", "\"/opt/back\\\\\\\\slash/orvane\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(ExecLine(AutostartEntryText(c.program)), c.exec);
    }
    // A newline cannot be written inside a single Exec line, so it is refused.
    EXPECT_THROW(AutostartEntryText("/opt/two\nlines"), std::invalid_argument);
}

TEST(AutostartEntryTest, WithoutAUsableXdgConfigHomeTheFolderIsBelowHome) {
    ScratchFolder home;
    ScopedEnv homeVar("HOME", home.Path().string());
    // XDG_CONFIG_HOME is tried with no value and with a relative path. The XDG rules ignore both,
    // leaving $HOME/.config.
    for (const std::optional<std::string>& xdg : {std::optional<std::string>(), std::optional<std::string>("relative")}) {
        ScopedEnv xdgVar("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(AutostartFolder(), home.Path() / ".config" / "autostart");
    }
}

TEST(AutostartEntryTest, AFolderThatCannotBeMadeIsAnErrorNamingIt) {
    ScratchFolder scratch;
    const fs::path blocker = scratch.Path() / "config";
    // A plain file where the config folder should be makes creating the autostart folder below it
    // fail, and the message must name that path.
    std::ofstream(blocker) << "a file where the folder should be";
    ScopedEnv xdg("XDG_CONFIG_HOME", blocker.string());
    try {
        InstallAutostartEntry("/usr/bin/orvane");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(blocker.string()), std::string::npos) << error.what();
    }
}

}  // namespace
