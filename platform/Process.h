#pragma once
// Starting other programs: a command run to its end with its output captured,
// and a detached process that outlives its starter and is never its child.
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

// Starts argv in a new session, detached (double fork: the starter never has to
// reap it), with `environment` (NAME=VALUE) added to the starter's environment and
// stdout/stderr appended to `logFile` (or /dev/null when empty). Returns the new
// process's pid; throws std::runtime_error when it could not be started.
pid_t SpawnDetached(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                    const std::string& logFile);

// True while a process with this pid exists and is not a zombie.
bool ProcessAlive(pid_t pid);

// Absolute path of the running program.
std::string SelfExecutable();

}  // namespace platform
