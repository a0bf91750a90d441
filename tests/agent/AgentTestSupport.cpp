/*
 * Runs the agent as a child process and talks to it over TCP for the tests. AgentProcess spawns
 * the agent with its standard error on a pipe. It reads that pipe on the constructing thread until
 * "listening on" appears or 5 s pass, then hands the pipe to a reader thread that appends to m_log
 * under m_logMutex, where Log and WaitForLog read it. Stop sends SIGTERM, polls waitpid and falls
 * back to SIGKILL. Talk and HeldConnection share ConnectTo and ReadSome, so every wait is bounded
 * by a single deadline.
 */
#include "tests/agent/AgentTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Clamps at zero because a negative poll timeout would mean waiting forever; a deadline already
// passed makes poll return at once.
int MillisLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// One read of what is available before `deadline`: >0 bytes, 0 end of stream,
// -1 time-out or error.
ssize_t ReadSome(int fd, std::string& into, Clock::time_point deadline)
{
    pollfd p{fd, POLLIN, 0};
    int n = 0;
    do {
        // The remaining time is recomputed on each EINTR retry, so a signal does not stretch the
        // wait past the deadline.
        n = ::poll(&p, 1, MillisLeft(deadline));
    } while (n < 0 && errno == EINTR);
    // A time-out (0) and a poll failure both become -1, so callers cannot tell them apart.
    if (n <= 0) {
        return -1;
    }
    char buffer[4096];
    ssize_t got = 0;
    do {
        got = ::read(fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        into.append(buffer, static_cast<std::size_t>(got));
    }
    // A read error other than EINTR, such as a connection reset, reports 0, so callers' loops stop
    // as they would at end of stream.
    return got < 0 ? 0 : got; // a reset counts as the end
}

// Starts the agent with its standard error going to `stderrFd`.
pid_t Spawn(const std::vector<std::string>& args, int stderrFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        // posix_spawn takes char* const[], hence the const_cast; the pointers stay valid because
        // `args` outlives the call.
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // argv[0] is used as the path, and posix_spawn does not search PATH, so the first argument
    // must name the program's file.
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int ConnectTo(const std::string& address, int port, const std::string& source)
{
    sockaddr_storage target{};
    socklen_t length = 0;
    int family = AF_INET;
    if (auto* in4 = reinterpret_cast<sockaddr_in*>(&target); ::inet_pton(AF_INET, address.c_str(), &in4->sin_addr) == 1) {
        in4->sin_family = AF_INET;
        in4->sin_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&target);
        if (::inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr) != 1) {
            throw std::invalid_argument("bad address " + address);
        }
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof(sockaddr_in6);
        family = AF_INET6;
    }
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // A non-empty source is bound before connect, so the agent sees that address as the peer; a
    // failed bind returns -1.
    if (!source.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            return -1;
        }
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::filesystem::path TempFolder::WriteFile(const std::string& relative, std::size_t bytes) const
{
    const std::filesystem::path path = Path() / relative;
    // Parent directories are created so a relative path such as "root/five" works in a fresh
    // folder.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    const std::string block(64 * 1024, 'x');
    // Writes in 64 KiB blocks: 5000 bytes is one write of 5000, and 70000 is 65536 then 4464.
    for (std::size_t left = bytes; left > 0;) {
        const std::size_t n = left < block.size() ? left : block.size();
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    return path;
}

AgentProcess::AgentProcess(std::vector<std::string> args) : AgentProcess(std::move(args), {}) {}

AgentProcess::AgentProcess(std::vector<std::string> args, const std::vector<std::string>& launcher)
{
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the agent apart from the dup2 copy on its standard
    // error.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    args.insert(args.begin(), AgentBinary());
    // Inserting the binary first and then the launcher in front gives launcher..., binary, args.
    args.insert(args.begin(), launcher.begin(), launcher.end());
    m_pid = Spawn(args, fds[1]);
    ::close(fds[1]);
    m_stderr = fds[0];
    if (m_pid < 0) {
        return;
    }
    // No reader thread exists yet, so m_log is filled here without the lock.
    const auto deadline = Clock::now() + 5s;
    while (m_log.find("listening on") == std::string::npos) {
        if (ReadSome(m_stderr, m_log, deadline) <= 0) {
            break; // exited or too slow
        }
    }
    m_listening = m_log.find("listening on") != std::string::npos;
    // The reader waits in 100 ms slices so a stop request is noticed quickly; a time-out loops
    // again, while end of stream ends the thread.
    m_reader = std::jthread([this](std::stop_token stop) {
        while (!stop.stop_requested()) {
            std::string chunk;
            const ssize_t n = ReadSome(m_stderr, chunk, Clock::now() + 100ms);
            if (n == 0) {
                return;
            }
            const std::lock_guard lock(m_logMutex);
            m_log += chunk;
        }
    });
}

AgentProcess::~AgentProcess()
{
    Stop();
    // Resetting the jthread requests stop and joins it before the pipe is closed, so the reader
    // never reads a closed descriptor.
    m_reader = {};
    if (m_stderr >= 0) {
        ::close(m_stderr);
    }
    // In a sanitizer build the agent reports its own faults on standard error.
    for (const char* report : {"ERROR: AddressSanitizer", "runtime error:", "WARNING: ThreadSanitizer", "ERROR: LeakSanitizer"}) {
        // The reader is joined by now, so m_log is read directly.
        EXPECT_EQ(m_log.find(report), std::string::npos) << m_log;
    }
}

bool AgentProcess::Running()
{
    // WNOHANG returns the pid once the child has ended and reaps it; setting -1 keeps Stop from
    // signalling that pid afterwards.
    if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = -1;
    }
    return m_pid > 0;
}

std::string AgentProcess::Log() const
{
    const std::lock_guard lock(m_logMutex);
    return m_log;
}

bool AgentProcess::WaitForLog(const std::string& text, std::chrono::milliseconds limit) const
{
    const auto deadline = Clock::now() + limit;
    // Checks every 20 ms, copying the whole log under the lock each time.
    while (Log().find(text) == std::string::npos) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::optional<int> AgentProcess::Stop()
{
    // An agent already reaped gives an empty result, so the destructor's Stop after a test's Stop
    // does nothing.
    if (m_pid <= 0) {
        return std::nullopt;
    }
    ::kill(m_pid, SIGTERM);
    const auto deadline = Clock::now() + 5s;
    int status = 0;
    while (Clock::now() < deadline) {
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            // This is the raw waitpid status; use WIFEXITED and WEXITSTATUS to read it.
            return status;
        }
        std::this_thread::sleep_for(10ms);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
    // The blocking waitpid reaps the killed child; the empty result still marks the time-out.
    m_pid = -1;
    return std::nullopt;
}

Conversation Talk(const std::string& address, int port, const std::string& request, const std::string& source,
                  std::chrono::milliseconds limit)
{
    Conversation talk;
    const int fd = ConnectTo(address, port, source);
    if (fd < 0) {
        return talk;
    }
    talk.connected = true;
    const auto deadline = Clock::now() + limit;
    ssize_t n = 1;
    // Stops at the first newline, at end of stream (0) or at the deadline (-1).
    while (talk.greeting.find('\n') == std::string::npos && (n = ReadSome(fd, talk.greeting, deadline)) > 0) {
    }
    // If the agent closed before a full greeting, the request is never sent.
    if (n == 0) {
        talk.closedByAgent = true;
    } else if (!request.empty()) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        while ((n = ReadSome(fd, talk.answer, deadline)) > 0) {
        }
        // False when reading ended at the deadline rather than at a close.
        talk.closedByAgent = n == 0;
    }
    ::close(fd);
    return talk;
}

// A failed connect leaves m_fd at -1, so ReadLine returns empty and PeerClosed returns false.
HeldConnection::HeldConnection(const std::string& address, int port) : m_fd(ConnectTo(address, port, {})) {}

HeldConnection::~HeldConnection()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::string HeldConnection::ReadLine(std::chrono::milliseconds limit)
{
    std::string text;
    const auto deadline = Clock::now() + limit;
    // One read may bring more than one line, and all of it is returned.
    while (m_fd >= 0 && text.find('\n') == std::string::npos && ReadSome(m_fd, text, deadline) > 0) {
    }
    return text;
}

bool HeldConnection::PeerClosed(std::chrono::milliseconds limit)
{
    std::string ignored;
    const auto deadline = Clock::now() + limit;
    // Starting at 1 means a socket that never connected reports false.
    ssize_t n = 1;
    while (m_fd >= 0 && (n = ReadSome(m_fd, ignored, deadline)) > 0) {
    }
    // True only for end of stream or a reset; a time-out gives false.
    return n == 0;
}

std::string AgentBinary()
{
    // The build defines these macros.
    return ORVANE_AGENT_BINARY;
}

std::string AgentUnitFile()
{
    return ORVANE_AGENT_UNIT;
}

std::vector<std::string> RefusingOpenat2(const std::string& error)
{
    // The launcher program comes first, with the error name as its only argument.
    return {ORVANE_REFUSE_OPENAT2, error};
}
