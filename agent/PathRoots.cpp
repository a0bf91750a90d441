#include "agent/PathRoots.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace {

int OpenBeneath(int rootFd, const std::string& relative)
{
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
        if (fd >= 0) {
            return static_cast<int>(fd);
        }
        // EAGAIN: a rename raced with the lookup; EINTR: a signal. Both are retried.
        if (errno != EINTR && errno != EAGAIN) {
            return -1;
        }
    }
    return -1;
}

// True when `path` is `root` or lies below it, component-wise.
bool IsUnder(const std::string& path, const std::string& root)
{
    if (root == "/") {
        return true;
    }
    return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

} // namespace

std::string CleanAbsolutePath(std::string_view path)
{
    if (!path.starts_with('/')) {
        return {};
    }
    std::string clean;
    std::size_t pos = 0;
    while (pos < path.size()) {
        const std::size_t next = path.find('/', pos);
        const std::string_view part = path.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        if (!part.empty() && part != ".") {
            clean += '/';
            clean += part;
        }
        if (next == std::string_view::npos) {
            break;
        }
        pos = next + 1;
    }
    return clean.empty() ? "/" : clean;
}

void PathRoots::Add(const std::string& folder)
{
    Root root;
    root.fd.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.fd) {
        throw std::system_error(errno, std::generic_category(), "cannot open root folder \"" + folder + "\"");
    }
    const std::string given = CleanAbsolutePath(folder);
    if (given.empty()) {
        throw std::system_error(EINVAL, std::generic_category(), "root folder \"" + folder + "\" is not absolute");
    }
    root.spellings.push_back(given);
    const std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(folder.c_str(), nullptr), &std::free);
    if (canonical && given != canonical.get()) {
        root.spellings.emplace_back(canonical.get());
    }
    m_roots.push_back(std::move(root));
}

PathRoots::Resolved PathRoots::Open(std::string_view requested) const
{
    Resolved result;
    const std::string path = CleanAbsolutePath(requested);
    if (path.empty()) {
        result.outcome = Outcome::NotAllowed;
        return result;
    }
    // The most specific root wins, so nested roots behave as expected.
    const Root* best = nullptr;
    std::size_t bestLength = 0;
    for (const Root& root : m_roots) {
        for (const std::string& spelling : root.spellings) {
            if (IsUnder(path, spelling) && (best == nullptr || spelling.size() > bestLength)) {
                best = &root;
                bestLength = spelling.size();
            }
        }
    }
    if (best == nullptr) {
        result.outcome = Outcome::NotAllowed;
        return result;
    }
    std::string relative = path.substr(bestLength == 1 ? 1 : bestLength);
    if (relative.starts_with('/')) {
        relative.erase(0, 1);
    }
    if (relative.empty()) {
        relative = ".";
    }
    result.fd.Reset(OpenBeneath(best->fd.Get(), relative));
    if (result.fd) {
        result.outcome = Outcome::Opened;
        return result;
    }
    switch (errno) {
    case EXDEV:
    case ELOOP:
        result.outcome = Outcome::NotAllowed;
        break;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
        result.outcome = Outcome::NotFound;
        break;
    case EACCES:
    case EPERM:
        result.outcome = Outcome::Denied;
        break;
    default:
        result.outcome = Outcome::Failed;
        break;
    }
    return result;
}
