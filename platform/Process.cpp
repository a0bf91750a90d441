#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace platform {
namespace {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept { Reset(std::exchange(o.m_fd, -1)); return *this; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int Get() const { return m_fd; }
    void Reset(int fd = -1) { if (m_fd >= 0) ::close(m_fd); m_fd = fd; }
private:
    int m_fd = -1;
};

std::pair<Fd, Fd> MakePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    return {Fd(fds[0]), Fd(fds[1])};
}

std::vector<char*> ArgvOf(const std::vector<std::string>& args) {
    std::vector<char*> out;
    for (const auto& a : args) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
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

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv) {
    CommandResult result;
    if (argv.empty()) return result;
    auto [readEnd, writeEnd] = MakePipe();
    auto args = ArgvOf(argv);
    const pid_t pid = ::fork();
    if (pid < 0) return result;
    if (pid == 0) {
        ::dup2(writeEnd.Get(), STDOUT_FILENO);
        ::dup2(writeEnd.Get(), STDERR_FILENO);
        ::execvp(args[0], args.data());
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
    if (argv.empty()) throw std::runtime_error("no program to start");
    // The grandchild reports its pid, then either nothing (exec worked: the pipe
    // closes on exec) or the errno of the failed exec.
    auto [readEnd, writeEnd] = MakePipe();
    auto args = ArgvOf(argv);
    std::vector<std::string> env = environment;
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (child == 0) {
        readEnd.Reset();
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        const pid_t self = ::getpid();
        WriteFull(writeEnd.Get(), &self, sizeof self);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(logFile.empty() ? "/dev/null" : logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0640);
        if (in >= 0) ::dup2(in, STDIN_FILENO);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        for (auto& e : env) ::putenv(e.data());
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(args[0], args.data());
        const int error = errno;
        WriteFull(writeEnd.Get(), &error, sizeof error);
        _exit(127);
    }
    writeEnd.Reset();
    int status = 0;
    WaitFor(child, &status);
    pid_t pid = 0;
    if (ReadFull(readEnd.Get(), &pid, sizeof pid) != sizeof pid)
        throw std::runtime_error("could not start " + argv[0]);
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

std::string SelfExecutable() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

}  // namespace platform
