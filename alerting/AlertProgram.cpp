#include "alerting/AlertProgram.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "alerting/CommandLineWords.h"

extern char** environ;

namespace {

constexpr int kStarted = 0;
constexpr int kNotStarted = 1;

class Pipe {
public:
    Pipe() {
        if (::pipe2(m_fds, O_CLOEXEC) != 0) m_fds[0] = m_fds[1] = -1;
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool Valid() const { return m_fds[0] >= 0; }
    int ReadEnd() const { return m_fds[0]; }
    int WriteEnd() const { return m_fds[1]; }
    void CloseRead() { Close(m_fds[0]); }
    void CloseWrite() { Close(m_fds[1]); }

private:
    static void Close(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int m_fds[2];
};

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's path: as given when it holds a slash, else the first
// executable file of that name in PATH. Done before forking, where searching
// would not be safe in a process with threads.
std::string ResolveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string_view directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = directories.find(':');
        const std::string_view directory = directories.substr(0, colon);
        const std::string candidate = (directory.empty() ? std::string(".") : std::string(directory)) + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
        if (colon == std::string_view::npos) return {};
        directories.remove_prefix(colon + 1);
    }
}

// Between fork and exec only async-signal-safe calls: other threads of the
// service may hold locks that the child would never see released.
[[noreturn]] void BecomeProgram(const char* path, char* const argv[], int reportFd) {
    ::setsid();
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaultAction, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path, argv, environ);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

int Start(const std::string& commandLine) {
    const auto words = SplitCommandLine(commandLine);
    if (!words) return kNotStarted;
    const std::string path = ResolveProgram(words->front());
    if (path.empty()) return kNotStarted;
    std::vector<std::string> arguments = *words;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The write end stays open in the program until its exec succeeds; then
    // O_CLOEXEC closes it and the parent reads end-of-file. A failed exec or
    // fork writes its errno first.
    Pipe report;
    if (!report.Valid()) return kNotStarted;
    const pid_t middle = ::fork();
    if (middle < 0) return kNotStarted;
    if (middle == 0) {
        const pid_t program = ::fork();
        if (program == 0) BecomeProgram(path.c_str(), argv.data(), report.WriteEnd());
        if (program < 0) {
            const int error = errno;
            [[maybe_unused]] const ssize_t written = ::write(report.WriteEnd(), &error, sizeof error);
        }
        ::_exit(0);  // the program is handed to init (or the nearest subreaper)
    }
    report.CloseWrite();
    // Only our own middle child is waited for; ECHILD means someone who waits
    // for any child took it first, which is as good.
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report.ReadEnd(), &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    return got == 0 ? kStarted : kNotStarted;
}

}  // namespace

int RunAlertProgram(const std::string& commandLine) {
    try {
        return Start(commandLine);
    } catch (...) {
        return kNotStarted;
    }
}
