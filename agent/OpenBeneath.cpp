#include "agent/OpenBeneath.h"

#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <string>
#include <vector>

namespace {

// As the kernel: at most this many symbolic links in one lookup.
constexpr int kMaxSymbolicLinks = 40;
// Folders held open at once while walking one path; a path this deep is
// treated as too long rather than holding thousands of descriptors.
constexpr std::size_t kMaxDepth = 1024;

void PrependComponents(std::deque<std::string>& pending, std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        const std::size_t slash = path.find('/', pos);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > pos) {
            parts.emplace_back(path.substr(pos, end - pos));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        pos = slash + 1;
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
}

int OpenComponent(int folderFd, const std::string& name)
{
    int fd = -1;
    do {
        fd = ::openat(folderFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The text of the symbolic link open as `linkFd` (O_PATH | O_NOFOLLOW), or
// minus the errno.
int ReadLinkText(int linkFd, std::string& text)
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlinkat(linkFd, "", buffer, sizeof buffer);
    if (n < 0) {
        return -errno;
    }
    if (static_cast<std::size_t>(n) >= sizeof buffer) {
        return -ENAMETOOLONG;
    }
    text.assign(buffer, static_cast<std::size_t>(n));
    return 0;
}

} // namespace

int OpenBeneathByKernel(int rootFd, std::string_view relative)
{
    const std::string path(relative);
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, rootFd, path.c_str(), &how, sizeof how);
        if (fd >= 0) {
            return static_cast<int>(fd);
        }
        // EAGAIN: a rename raced with the lookup; EINTR: a signal. Both are retried.
        if (errno != EINTR && errno != EAGAIN) {
            return -errno;
        }
    }
    return -EAGAIN;
}

int OpenBeneathStepByStep(int rootFd, std::string_view relative)
{
    std::vector<UniqueFd> walked; // below the root, outermost first
    std::deque<std::string> pending;
    PrependComponents(pending, relative);
    int links = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (walked.empty()) {
                return -EXDEV; // above the root, even if a later part comes back in
            }
            walked.pop_back();
            continue;
        }
        const int folderFd = walked.empty() ? rootFd : walked.back().Get();
        UniqueFd fd(OpenComponent(folderFd, part));
        if (!fd) {
            return -errno;
        }
        struct stat info {};
        if (::fstat(fd.Get(), &info) != 0) {
            return -errno;
        }
        if (S_ISLNK(info.st_mode)) {
            if (++links > kMaxSymbolicLinks) {
                return -ELOOP;
            }
            struct statfs fs {};
            if (::fstatfs(fd.Get(), &fs) != 0) {
                return -errno;
            }
            if (fs.f_type == PROC_SUPER_MAGIC) {
                return -ELOOP; // cwd, root, exe, fd/N lead anywhere
            }
            std::string target;
            if (const int rc = ReadLinkText(fd.Get(), target); rc != 0) {
                return rc;
            }
            if (target.empty() || target.front() == '/') {
                return target.empty() ? -ENOENT : -EXDEV;
            }
            // The link's text goes on from the folder that holds the link.
            PrependComponents(pending, target);
            continue;
        }
        if (!pending.empty() && !S_ISDIR(info.st_mode)) {
            return -ENOTDIR;
        }
        if (walked.size() >= kMaxDepth) {
            return -ENAMETOOLONG;
        }
        walked.push_back(std::move(fd));
    }
    if (walked.empty()) {
        const int fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0); // the root itself
        return fd >= 0 ? fd : -errno;
    }
    return walked.back().Release();
}
