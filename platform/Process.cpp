#include "platform/Process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/GuardedOpen.h"
#include "platform/UniqueFd.h"

extern char** environ;

namespace platform {
namespace {

std::vector<char*> PointersOf(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The starter's environment with `extra` laid over it (same names replaced).
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry = *e;
        const bool replaced = std::any_of(extra.begin(), extra.end(),
                                          [&](const std::string& x) { return nameOf(x) == nameOf(entry); });
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

ssize_t ReadFull(int fd, void* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, static_cast<char*>(buffer) + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

void WriteFull(int fd, const void* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, static_cast<const char*>(data) + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

pid_t WaitFor(pid_t pid, int* status) {
    pid_t r;
    do r = ::waitpid(pid, status, 0);
    while (r < 0 && errno == EINTR);
    return r;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Only async-signal-safe calls from here on: other threads of the starter may
// hold locks that the child would never see released.
[[noreturn]] void BecomeProgram(const char* path, char* const argv[], char* const envp[], int in, int out,
                                int reportFd) {
    const pid_t self = ::getpid();
    WriteFull(reportFd, &self, sizeof self);
    if (in >= 0) ::dup2(in, STDIN_FILENO);
    if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
    }
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaultAction, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Nothing the starter inherited itself reaches the program (a package
    // manager's pipes, for one, would otherwise stay open for its whole run).
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(path, argv, envp);
    const int error = errno;
    WriteFull(reportFd, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

std::string ResolveProgram(const std::string& name) {
    if (name.empty()) return {};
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

CommandResult RunCommand(const std::vector<std::string>& argv) {
    CommandResult result;
    if (argv.empty()) return result;
    const std::string path = ResolveProgram(argv[0]);
    if (path.empty()) return result;
    UniqueFd readEnd, writeEnd;
    if (!MakeCloexecPipe(readEnd, writeEnd)) return result;
    std::vector<std::string> args = argv;
    auto argp = PointersOf(args);
    const pid_t pid = ::fork();
    if (pid < 0) return result;
    if (pid == 0) {
        ::dup2(writeEnd.Get(), STDOUT_FILENO);
        ::dup2(writeEnd.Get(), STDERR_FILENO);
        ::execve(path.c_str(), argp.data(), environ);
        _exit(127);
    }
    writeEnd.Reset();
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(readEnd.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.Output.append(buffer.data(), static_cast<size_t>(n));
    }
    int status = 0;
    if (WaitFor(pid, &status) == pid && WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
    return result;
}

pid_t SpawnDetached(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                    const std::string& logFile) {
    if (argv.empty() || argv[0].empty()) throw std::runtime_error("no program to start");
    // Everything the child needs is made here, before the fork.
    const std::string path = ResolveProgram(argv[0]);
    if (path.empty()) throw std::runtime_error("could not start " + argv[0] + ": no such program");
    std::vector<std::string> args = argv;
    auto argp = PointersOf(args);
    std::vector<std::string> env = EnvironmentWith(environment);
    auto envp = PointersOf(env);
    UniqueFd in, out;
    if (!logFile.empty()) {
        in.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        // The log may sit in a folder that others write: a link there is refused.
        out = OpenPlainFile(logFile, O_WRONLY | O_CREAT | O_APPEND, 0640);
    }
    // The program reports its pid, then either nothing (exec worked: the pipe
    // closes on exec) or the errno of its failed exec.
    UniqueFd readEnd, writeEnd;
    if (!MakeCloexecPipe(readEnd, writeEnd)) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    const pid_t middle = ::fork();
    if (middle < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (middle == 0) {
        ::setsid();
        const pid_t program = ::fork();
        if (program == 0)
            BecomeProgram(path.c_str(), argp.data(), envp.data(), in.Get(), out.Get(), writeEnd.Get());
        ::_exit(program < 0 ? 1 : 0);  // the program is handed to init (or the nearest subreaper)
    }
    writeEnd.Reset();
    // Only our own middle child is waited for; ECHILD means someone who waits for
    // any child took it first, which is as good.
    int status = 0;
    WaitFor(middle, &status);
    pid_t pid = 0;
    if (ReadFull(readEnd.Get(), &pid, sizeof pid) != sizeof pid) throw std::runtime_error("could not start " + argv[0]);
    int error = 0;
    if (ReadFull(readEnd.Get(), &error, sizeof error) == sizeof error)
        throw std::runtime_error("could not start " + argv[0] + ": " + std::strerror(error));
    return pid;
}

bool ProcessAlive(pid_t pid) {
    if (pid <= 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

namespace {

// The program's file as /proc shows it, without the mark of a replaced file.
std::optional<std::string> ExecutableOf(pid_t pid) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
    if (ec) return std::nullopt;
    constexpr std::string_view kDeleted = " (deleted)";
    if (exe.size() > kDeleted.size() && exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
    return exe;
}

// Real and effective user from /proc/PID/status ("Uid:\treal\teffective\t...").
std::optional<std::pair<uid_t, uid_t>> UsersOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) != 0) continue;
        unsigned long real = 0, effective = 0;
        if (std::sscanf(line.c_str(), "Uid: %lu %lu", &real, &effective) != 2) return std::nullopt;
        return std::pair{static_cast<uid_t>(real), static_cast<uid_t>(effective)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<bool> ProcessRunsProgram(pid_t pid, const std::string& program) {
    if (pid <= 0) return false;
    const auto exe = ExecutableOf(pid);
    if (!exe) return std::nullopt;
    std::error_code ec;
    const auto registered = std::filesystem::weakly_canonical(ResolveProgram(program), ec);
    return !ec && registered.string() == *exe;
}

bool TerminateIfRunsProgramAs(pid_t pid, const std::string& program, uid_t uid) {
    if (pid <= 0) return false;
    // The pidfd holds on to this very process: should it end and its pid be
    // reused before the signal, the signal goes nowhere.
    UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!process) return false;
    if (ProcessRunsProgram(pid, program) != true) return false;
    const auto users = UsersOf(pid);
    if (!users || users->first != uid || users->second != uid) return false;
    return ::syscall(SYS_pidfd_send_signal, process.Get(), SIGTERM, nullptr, 0) == 0;
}

std::string SelfExecutable() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

}  // namespace platform
