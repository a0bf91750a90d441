#pragma once
// A program started by a test, its stdout and stderr going to a file. Killed
// and reaped on destruction if it still runs.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& outputFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    void Signal(int signal) const;
    // Exit status once the program has ended within `limit`; nullopt if it still runs.
    std::optional<int> WaitFor(std::chrono::milliseconds limit);
    std::string Output() const;

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    std::filesystem::path m_outputFile;
};

// Runs a program to its end (at most `limit`) and returns its exit status and output.
struct RunResult {
    int ExitCode = -1;
    std::string Output;
};
RunResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit = std::chrono::seconds(30));

// The processes (other than zombies) whose command line contains `text`: to
// wait until detached programs started by the code under test have ended.
// With `inEnvironment`, only those whose environment also contains it, so
// that a test touches its own processes and never those of a test running
// beside it.
std::vector<pid_t> ProcessesMentioning(const std::string& text, const std::string& inEnvironment = {});

// Polls `condition` every 20 ms until it holds or `limit` has passed.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);
