/*
 * Sums regular file sizes below a folder, depth first, using an explicit stack of open directory
 * streams instead of recursion. The top stream is read one entry at a time, each subfolder on the
 * same device is pushed, and an exhausted stream is popped. An entry that cannot be examined marks
 * the result Partial, but the walk goes on. The stop token and the deadline end the walk early.
 */
#include "agent/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// O_NOFOLLOW means a name that became a symbolic link after fstatat is not followed. If fdopendir
// fails, the descriptor is closed here because no DIR owns it.
DirHandle OpenDirAt(int parentFd, const char* name)
{
    int fd = -1;
    do {
        fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return nullptr;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
    }
    return DirHandle(dir);
}

} // namespace

WalkResult WalkFolder(int folderFd, std::atomic<std::uint64_t>& bytes, std::stop_token stop,
                      std::chrono::steady_clock::time_point deadline)
{
    struct stat top {};
    if (::fstat(folderFd, &top) != 0 || !S_ISDIR(top.st_mode)) {
        return WalkResult::Unreadable;
    }
    std::vector<DirHandle> stack;
    // Opening "." through the given descriptor gives a readable stream even when folderFd is
    // O_PATH.
    stack.push_back(OpenDirAt(folderFd, "."));
    if (!stack.back()) {
        return WalkResult::Unreadable;
    }
    bool partial = false;
    std::uint64_t entries = 0;
    while (!stack.empty()) {
        if (stop.stop_requested()) {
            return WalkResult::Stopped;
        }
        // The clock is read once per thousand entries: cheap, and often enough.
        if (++entries % 1024 == 0 && std::chrono::steady_clock::now() >= deadline) {
            return WalkResult::Partial;
        }
        DIR* dir = stack.back().get();
        // errno is cleared because readdir returns null both at the end and on an error.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            partial = partial || errno != 0; // a read error leaves the rest of this folder uncounted
            stack.pop_back();
            continue;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            partial = partial || errno != ENOENT; // a file gone meanwhile has no size to count
            continue;
        }
        if (S_ISREG(info.st_mode)) {
            bytes.fetch_add(static_cast<std::uint64_t>(info.st_size), std::memory_order_relaxed);
        } else if (S_ISDIR(info.st_mode) && info.st_dev == top.st_dev) {
            // The stack size is the current depth. A folder at the limit is left uncounted, so the
            // result becomes Partial.
            if (stack.size() >= static_cast<std::size_t>(kMaxFolderDepth)) {
                partial = true;
            } else if (DirHandle child = OpenDirAt(::dirfd(dir), entry->d_name)) {
                stack.push_back(std::move(child));
            } else {
                partial = true; // no permission, no descriptor left, or gone meanwhile
            }
        }
    }
    return partial ? WalkResult::Partial : WalkResult::Complete;
}
