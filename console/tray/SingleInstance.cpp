#include "console/tray/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

std::string DisplayKey() {
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            std::string key = value;
            for (char& c : key)
                if (c == '/') c = '_';
            return key;
        }
    }
    return "nodisplay";
}

// A folder that only this user can write: one that another user made first
// (or a link planted in its place) is never used.
bool PrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR (the login's own folder); without it a folder of the
// user's own in the temporary folder, else in ~/.cache. Empty when none is safe.
std::string LockFolder() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && *dir != '\0') return dir;
    std::error_code ec;
    auto tmp = std::filesystem::temp_directory_path(ec);
    const std::string own = (ec ? std::string("/tmp") : tmp.string()) + "/orvane-" + std::to_string(::getuid());
    if (PrivateFolder(own)) return own;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        const std::string cache = std::string(home) + "/.cache";
        ::mkdir(cache.c_str(), 0700);
        if (PrivateFolder(cache + "/orvane")) return cache + "/orvane";
    }
    return {};
}

}  // namespace

SingleInstance::SingleInstance(std::string name) {
    const std::string folder = LockFolder();
    if (folder.empty()) {
        m_error = "no folder of this user's own for the single-instance lock (XDG_RUNTIME_DIR is not set)";
        return;
    }
    m_file = folder + "/orvane-" + name + "-" + std::to_string(getuid()) + "-" + DisplayKey() + ".lock";
}

SingleInstance::~SingleInstance() {
    if (m_fd >= 0) ::close(m_fd);  // closing drops the lock; the file stays for the next holder
}

SingleInstance::Result SingleInstance::TryAcquire() {
    if (m_fd >= 0) return Result::Acquired;
    if (m_file.empty()) return Result::Failed;
    int fd = -1;
    do {
        fd = ::open(m_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_error = "cannot open " + m_file + ": " + std::strerror(errno);
        return Result::Failed;
    }
    int rc = -1;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return Result::HeldElsewhere;
        m_error = "cannot lock " + m_file + ": " + std::strerror(error);
        return Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}
