/*
 * Keeps one console per user and display by holding an exclusive flock on a lock file named from
 * the runtime folder, the user id and the display. TryAcquire opens the file and takes the lock
 * without waiting. The descriptor stays open in m_fd until destruction, which releases the lock.
 */
#include "console/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Wayland is checked first. A value containing '/' such as "/tmp/x" becomes "_tmp_x", so the key
// stays a single file-name part.
std::string DisplayKey() {
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            std::string key = value;
            for (char& c : key)
                if (c == '/') c = '_';
            return key;
        }
    }
    // Without either variable, all of the user's consoles share this one lock.
    return "nodisplay";
}

std::string LockFolder() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && *dir != '\0') return dir;
    std::error_code ec;
    auto tmp = std::filesystem::temp_directory_path(ec);
    // If the standard library reports an error, the folder falls back to /tmp.
    return ec ? std::string("/tmp") : tmp.string();
}

}  // namespace

SingleInstance::SingleInstance(std::string name)
    : m_file(LockFolder() + "/orvane-" + name + "-" + std::to_string(getuid()) + "-" + DisplayKey() + ".lock") {}

SingleInstance::~SingleInstance() {
    if (m_fd >= 0) ::close(m_fd);  // closing drops the lock; the file stays for the next holder
}

SingleInstance::Result SingleInstance::TryAcquire() {
    // A second call after success keeps the same descriptor and lock.
    if (m_fd >= 0) return Result::Acquired;
    int fd = -1;
    do {
        // O_NOFOLLOW makes the open fail if the lock path is a symbolic link. An open interrupted
        // by a signal (EINTR) is retried.
        fd = ::open(m_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_error = "cannot open " + m_file + ": " + std::strerror(errno);
        return Result::Failed;
    }
    int rc = -1;
    do {
        // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting.
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // errno is saved before close, which may overwrite it.
        const int error = errno;
        ::close(fd);
        // Another process holding the lock is not an error, so m_error is left unchanged.
        if (error == EWOULDBLOCK) return Result::HeldElsewhere;
        m_error = "cannot lock " + m_file + ": " + std::strerror(error);
        return Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}
