/*
 * Starts and watches programs for tests. ChildProcess spawns a program with stdout and stderr
 * going to one file and stdin reading /dev/null. WaitFor polls for its end, and the destructor
 * kills and reaps it if WaitFor never saw it end. RunProgram wraps this with a temporary output
 * file. WaitUntil and ProcessesMentioning let a test wait for conditions and scan /proc for
 * processes.
 */
#include "tests/support/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& outputFile)
    : m_outputFile(outputFile) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Runs after the open, so descriptor 2 becomes a copy of the output file's descriptor 1.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The test runner may block signals; the child starts with none blocked.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    // posix_spawn does not search PATH, so argv[0] must be a path to the executable.
    const int rc = posix_spawn(&m_pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The action and attribute objects are destroyed before throwing, so a failed start leaks
    // neither.
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess() {
    if (!m_reaped && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

void ChildProcess::Signal(int signal) const {
    if (!m_reaped) ::kill(m_pid, signal);
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        // WNOHANG makes this a non-blocking check; the loop sleeps 10 ms between checks until
        // `limit` passes.
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_reaped = true;
            // A normal exit gives its status. A death by signal gives 128 plus the signal number,
            // so SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ChildProcess::Output() const {
    std::ifstream in(m_outputFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

RunResult RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    char name[] = "/tmp/orvane-run-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    RunResult result;
    {
        ChildProcess child(argv, name);
        // -1 when the program still runs at `limit`. It is killed and reaped when `child` leaves
        // the block, after its output has been read.
        result.ExitCode = child.WaitFor(limit).value_or(-1);
        result.Output = child.Output();
    }
    // Removed only after the block, once the child is reaped and no longer writing.
    std::filesystem::remove(name);
    return result;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<pid_t> ProcessesMentioning(const std::string& text, const std::string& inEnvironment) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = ::readdir(proc)) {
        // Entries that are not numbers, such as "self", give 0 from strtol and are skipped.
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        if (pid <= 0) continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        std::ifstream cmdline(dir + "/cmdline", std::ios::binary);
        const std::string words(std::istreambuf_iterator<char>(cmdline), {});
        if (words.find(text) == std::string::npos) continue;
        if (!inEnvironment.empty()) {
            // When environ cannot be read, the string is empty and the find fails, so the process
            // is left out.
            std::ifstream environ(dir + "/environ", std::ios::binary);
            const std::string variables(std::istreambuf_iterator<char>(environ), {});
            if (variables.find(inEnvironment) == std::string::npos) continue;
        }
        std::ifstream stat(dir + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command name in parentheses may itself contain ')', so the last one is used. The
        // state letter sits two characters after it, and 'Z' marks a zombie.
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') continue;
        found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}
