#pragma once
// Starting other programs: a command run to its end with its output captured,
// and a detached process that outlives its starter and is never its child.
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

struct CommandResult {
    int ExitCode = -1;   // -1 when the program could not be run or was killed
    std::string Output;  // stdout and stderr together
};

// Runs argv[0] (searched in PATH) with the arguments and waits for it.
CommandResult RunCommand(const std::vector<std::string>& argv);

// Starts argv[0] (searched in PATH when it holds no slash) in a session of its
// own with default signal handling, detached: it runs as a grandchild whose
// parent is reaped at once, so the starter never has a child to wait for. It gets
// the starter's environment with `environment` (NAME=VALUE) laid over it, and
// its stdout/stderr appended to `logFile`, or the starter's own when empty.
// Returns its pid once its exec has succeeded; throws std::runtime_error when it
// could not be started. Safe in a process with threads: everything between fork
// and exec is async-signal-safe.
pid_t SpawnDetached(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                    const std::string& logFile);

// The file a program name runs: the name itself when it holds a slash, else the
// first executable file of that name in PATH; empty when there is none.
std::string ResolveProgram(const std::string& name);

// True while a process with this pid exists and is not a zombie.
bool ProcessAlive(pid_t pid);

// Whether `pid` runs `program` (the file it was started from, also when that
// file has since been replaced); nullopt when we may not look (another account's
// process) or it has gone.
std::optional<bool> ProcessRunsProgram(pid_t pid, const std::string& program);

// Sends SIGTERM to `pid` only when it runs `program` with `uid` as its real and
// effective user, checked on the process the signal then reaches (a pid reused
// meanwhile is not signalled). True when the signal was sent.
bool TerminateIfRunsProgramAs(pid_t pid, const std::string& program, uid_t uid);

// Absolute path of the running program.
std::string SelfExecutable();

}  // namespace platform
