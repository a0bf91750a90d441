#pragma once
// Helpers of the agent tests: a scoped temporary folder, the real orvane-agent
// run as a child process, and a plain TCP client that can choose its source
// address on loopback.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"  // RunProgram
#include "tests/support/ScratchFolder.h"

using namespace std::chrono_literals;

class TempFolder : public ScratchFolder {
public:
    // Writes `bytes` bytes to a new file below the folder; returns its path.
    std::filesystem::path WriteFile(const std::string& relative, std::size_t bytes) const;
};

// Runs the built orvane-agent with the given arguments and waits until it
// listens. Its standard error is collected for the tests to read. The
// destructor stops it with SIGTERM (SIGKILL after 5 s) and reaps it.
class AgentProcess {
public:
    explicit AgentProcess(std::vector<std::string> args);
    // The agent's command line behind `launcher`, a program with its own
    // arguments that ends by executing the agent (such as setpriv).
    AgentProcess(std::vector<std::string> args, const std::vector<std::string>& launcher);
    ~AgentProcess();
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    bool Listening() const { return m_listening; }
    pid_t Pid() const { return m_pid; }
    bool Running(); // reaps the agent when it has ended
    std::string Log() const;
    bool WaitForLog(const std::string& text, std::chrono::milliseconds limit) const;
    // SIGTERM and wait; the exit status as waitpid gives it, or empty on time-out.
    std::optional<int> Stop();

private:
    pid_t m_pid = -1;
    int m_stderr = -1;
    bool m_listening = false;
    mutable std::mutex m_logMutex;
    std::string m_log;
    std::jthread m_reader;
};

struct Conversation {
    bool connected = false;
    std::string greeting;  // what arrived before the request was sent
    std::string answer;    // what arrived after it, up to the agent's close
    bool closedByAgent = false;
};

// Connects (from `source` when given), waits for the greeting line (or for the
// agent to close), sends `request` unless it is empty, then reads until the
// agent closes or `limit` passes.
Conversation Talk(const std::string& address, int port, const std::string& request,
                  const std::string& source = {}, std::chrono::milliseconds limit = 3s);

// A connected socket that a test holds open (for the connection limit).
class HeldConnection {
public:
    HeldConnection(const std::string& address, int port);
    ~HeldConnection();
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;
    // Reads until a line end arrives, the peer closes, or `limit` passes.
    std::string ReadLine(std::chrono::milliseconds limit = 2s);
    bool PeerClosed(std::chrono::milliseconds limit = 2s);

private:
    int m_fd = -1;
};

// The built agent program and its systemd unit, set by CMake.
std::string AgentBinary();
std::string AgentUnitFile();
// A launcher for AgentProcess that refuses the agent openat2() with `error`
// ("ENOSYS" or "EPERM") by a seccomp filter.
std::vector<std::string> RefusingOpenat2(const std::string& error);
