/*
 * Reads and writes the built-in manager's per-service "Name=Value" files. ParsePairs splits the
 * lines; ReadRegistration and ReadState turn the pairs into a ServiceConfig or a ServiceStatus.
 * WriteRegistration and WriteState format them back and replace the file through WriteAtomically.
 * UpdateState runs a ReadState, a caller's change and a WriteState under an exclusive flock on a
 * companion ".lock" file, which is how the manager and the running service take turns.
 */
#include "platform/ServiceStateFile.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "platform/GuardedOpen.h"

namespace platform {
namespace {

// Splits each line at its first '='. Lines without one are dropped and every duplicate key is
// kept. Unlike the registry reader, it neither strips CR nor skips '#' lines.
std::multimap<std::string, std::string> ParsePairs(const std::string& text) {
    std::multimap<std::string, std::string> pairs;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) pairs.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return pairs;
}

void WriteAtomically(const std::filesystem::path& file, const std::string& text, mode_t mode) {
    std::error_code ec;
    // The directory error is not checked here. Exceptions from ReplaceFile are rethrown as
    // ServiceError, so callers catch a single type.
    std::filesystem::create_directories(file.parent_path(), ec);
    try {
        ReplaceFile(file, text, mode);
    } catch (const std::exception& e) {
        throw ServiceError(e.what());
    }
}

std::uint32_t ToU32(const std::string& s) {
    // Unparsable text gives 0. std::stoul reads leading digits, so "42x" gives 42 and "x" gives 0.
    try { return static_cast<std::uint32_t>(std::stoul(s)); } catch (...) { return 0; }
}

}  // namespace

std::filesystem::path BuiltinServiceDir() {
    if (const char* dir = std::getenv("ORVANE_SERVICE_DIR"); dir != nullptr && *dir != '\0') return dir;
    return "/var/lib/orvane/services";
}

std::filesystem::path BuiltinRegistrationDir() {
    if (const char* dir = std::getenv("ORVANE_SERVICE_REGISTRATIONS"); dir != nullptr && *dir != '\0') return dir;
    // Registrations fall back to the service folder, so setting only ORVANE_SERVICE_DIR keeps both
    // kinds of file in one place.
    if (const char* dir = std::getenv("ORVANE_SERVICE_DIR"); dir != nullptr && *dir != '\0') return dir;
    return "/etc/orvane/services";
}

std::filesystem::path RegistrationFile(const std::filesystem::path& dir, const std::string& name) {
    return dir / (name + ".service");
}
std::filesystem::path StateFile(const std::filesystem::path& dir, const std::string& name) {
    return dir / (name + ".state");
}
std::filesystem::path LogFile(const std::filesystem::path& dir, const std::string& name) {
    return dir / (name + ".log");
}

void WriteRegistration(const std::filesystem::path& file, const ServiceConfig& c) {
    std::string text = "Name=" + c.Name + "\nDisplayName=" + c.DisplayName +
                       "\nAutoStart=" + (c.AutoStart ? "1" : "0") + "\nWaitHint=" + std::to_string(c.WaitHint) + "\n";
    // One Arg line per command word, in order. ReadRegistration rebuilds Command from these lines
    // in the same order.
    for (const auto& arg : c.Command) text += "Arg=" + arg + "\n";
    for (const auto& env : c.Environment) text += "Env=" + env + "\n";
    if (!c.User.empty()) text += "User=" + c.User + "\n";
    WriteAtomically(file, text, 0644);
}

std::optional<ServiceConfig> ReadRegistration(const std::filesystem::path& file) {
    std::optional<std::string> text;
    try {
        text = ReadOwnerOnlyFile(file);
    } catch (const std::exception& e) {
        throw ServiceError("refusing the registration " + file.string() + ": " + e.what() +
                           ". Only root may write a registration and the folders it is in; register the "
                           "service again as root (orvanesvc -install).");
    }
    if (!text) return std::nullopt;
    const auto pairs = ParsePairs(*text);
    ServiceConfig c;
    // std::multimap keeps equal keys in insertion order, so arguments stay in order.
    for (const auto& [key, value] : pairs) {
        // Unknown keys are ignored and missing ones keep ServiceConfig's defaults; for example, a
        // file without a WaitHint line leaves it at 5000.
        if (key == "Name") c.Name = value;
        else if (key == "DisplayName") c.DisplayName = value;
        else if (key == "AutoStart") c.AutoStart = value == "1";
        else if (key == "WaitHint") c.WaitHint = ToU32(value);
        else if (key == "Arg") c.Command.push_back(value);
        else if (key == "Env") c.Environment.push_back(value);
        else if (key == "User") c.User = value;
    }
    return c;
}

void WriteState(const std::filesystem::path& file, const ServiceStatus& s) {
    // The state is stored as its number (Running as 4), matching ServiceState's values. Mode 0660
    // lets the shared group write the file.
    WriteAtomically(file, "State=" + std::to_string(static_cast<std::uint32_t>(s.State)) +
                              "\nPid=" + std::to_string(s.Pid) + "\nCheckPoint=" + std::to_string(s.CheckPoint) +
                              "\nWaitHint=" + std::to_string(s.WaitHint) + "\n",
                    0660);
}

std::optional<ServiceStatus> ReadState(const std::filesystem::path& file) {
    // A link or anything but a plain file counts as no state; the next write
    // replaces it.
    const auto text = ReadPlainFile(file);
    if (!text) return std::nullopt;
    const auto pairs = ParsePairs(*text);
    ServiceStatus s;
    // Keys are visited in insertion order, so a repeated key ends with its last value.
    for (const auto& [key, value] : pairs) {
        if (key == "State") {
            const auto v = ToU32(value);
            // Numbers outside 1..7, including the 0 that unparsable text gives, read as Stopped.
            s.State = (v >= 1 && v <= 7) ? static_cast<ServiceState>(v) : ServiceState::Stopped;
        } else if (key == "Pid") {
            s.Pid = static_cast<pid_t>(ToU32(value));
        } else if (key == "CheckPoint") {
            s.CheckPoint = ToU32(value);
        } else if (key == "WaitHint") {
            s.WaitHint = ToU32(value);
        }
    }
    return s;
}

}  // namespace platform

#include <fcntl.h>
#include <sys/file.h>

#include "platform/UniqueFd.h"

namespace platform {

void UpdateState(const std::filesystem::path& file, const std::function<void(std::optional<ServiceStatus>&)>& change) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // The lock is taken on a separate file because WriteState replaces the state file by rename,
    // and a lock held on the old file would not cover the new one.
    const auto lockName = file.string() + ".lock";
    // The manager (root, or a console user) and a service running as its own
    // account share the folder through a group; flock needs no write access, so
    // the lock file is opened for reading. A link planted at its name is refused.
    UniqueFd lock;  // closing releases the lock
    try {
        lock = OpenPlainFile(lockName, O_RDONLY);
        // The first open has no O_CREAT. The file is created, with mode 0660 so the group can
        // share it, only when that open yields nothing.
        if (!lock) lock = OpenPlainFile(lockName, O_RDONLY | O_CREAT, 0660);
    } catch (const std::exception& e) {
        throw ServiceError(e.what());
    }
    while (::flock(lock.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) throw ServiceError("cannot lock " + lockName);
    }
    auto state = ReadState(file);
    change(state);
    // When change leaves the state empty, nothing is written. In either case the lock is released
    // when lock is destroyed on return, including when change throws.
    if (state) WriteState(file, *state);
}

}  // namespace platform
