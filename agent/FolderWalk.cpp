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

bool WalkFolder(int folderFd, std::atomic<std::uint64_t>& bytes, std::stop_token stop)
{
    struct stat top {};
    if (::fstat(folderFd, &top) != 0 || !S_ISDIR(top.st_mode)) {
        return false;
    }
    std::vector<DirHandle> stack;
    stack.push_back(OpenDirAt(folderFd, "."));
    if (!stack.back()) {
        return false;
    }
    while (!stack.empty()) {
        if (stop.stop_requested()) {
            return false;
        }
        DIR* dir = stack.back().get();
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            stack.pop_back(); // end of folder, or an unreadable one: its files are not counted
            continue;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue; // vanished meanwhile
        }
        if (S_ISREG(info.st_mode)) {
            bytes.fetch_add(static_cast<std::uint64_t>(info.st_size), std::memory_order_relaxed);
        } else if (S_ISDIR(info.st_mode) && info.st_dev == top.st_dev &&
                   stack.size() < static_cast<std::size_t>(kMaxFolderDepth)) {
            if (DirHandle child = OpenDirAt(::dirfd(dir), entry->d_name)) {
                stack.push_back(std::move(child));
            }
        }
    }
    return true;
}
