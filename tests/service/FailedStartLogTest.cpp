// A failed start of the service is written to the system log, once: stderr
// gets it too only where stderr is not the journal (which the system log
// reaches as well). The service runs in a child with a mount namespace of its
// own, where /dev/log is a socket the test reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/PrivateDevLog.h"
#include "tests/support/TestInstallation.h"

namespace {

constexpr int kNoSetup = 3;
constexpr int kStarted = 4;
// Otherwise the child exits with kCounted + 10 * entries in the log + lines on stderr.
constexpr int kCounted = 100;

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

[[noreturn]] void StartServiceAndCount(const std::string& expected, const std::string& stderrFile, bool journal) {
    const int log = ListenOnPrivateDevLog();
    if (log < 0) ::_exit(kNoSetup);
    const int err = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    struct stat st {};
    if (err < 0 || ::fstat(err, &st) != 0) ::_exit(kNoSetup);
    const pid_t service = ::fork();
    if (service == 0) {
        ::dup2(err, STDERR_FILENO);
        // What systemd sets when it connects stderr to the journal.
        if (journal)
            ::setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
        else
            ::unsetenv("JOURNAL_STREAM");
        ::execl(ORVANESVC, ORVANESVC, "--once", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(service, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ::_exit(kStarted);
    int logged = 0;
    for (pollfd entry{log, POLLIN, 0}; ::poll(&entry, 1, 500) == 1;) {
        char message[2048] = {};
        if (::recv(log, message, sizeof message - 1, 0) <= 0) break;
        if (std::strstr(message, "failed to start") != nullptr && std::strstr(message, expected.c_str()) != nullptr)
            ++logged;
    }
    std::ifstream in(stderrFile);
    std::stringstream text;
    text << in.rdbuf();
    const int written = Count(text.str(), "failed to start");
    ::_exit(kCounted + 10 * std::min(logged, 9) + std::min(written, 9));
}

TEST(ServiceProgram, AFailedStartIsLoggedOnceAndOnStderrOnlyWhereThatIsNotTheJournal) {
    struct Case {
        const char* name;
        bool journal;
        int onStderr;
    };
    for (const Case c : {Case{"stderr a terminal or file", false, 1}, Case{"stderr the journal", true, 0}}) {
        SCOPED_TRACE(c.name);
        TestInstallation install;
        std::filesystem::remove(install.Folder() / "update.db");
        const std::string expected = (install.Folder() / "update.db").string();
        const std::string stderrFile = (install.Root() / "stderr.txt").string();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) StartServiceAndCount(expected, stderrFile, c.journal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == kNoSetup) GTEST_SKIP() << "cannot make a private mount namespace here";
        ASSERT_NE(WEXITSTATUS(status), kStarted) << "the service started without its update database";
        ASSERT_GE(WEXITSTATUS(status), kCounted);
        EXPECT_EQ((WEXITSTATUS(status) - kCounted) / 10, 1) << "system log entries naming " << expected;
        EXPECT_EQ((WEXITSTATUS(status) - kCounted) % 10, c.onStderr) << "lines on stderr";
    }
}

}  // namespace
