/*
 * Maps an absolute requested path to a descriptor opened beneath one of the configured root
 * folders. Add opens each root and records its cleaned spelling and its realpath spelling, and on
 * the first root it probes once whether openat2 works. Open cleans the request, picks the root
 * with the longest matching spelling and cuts that prefix off to get a relative path. It then
 * opens that path with OpenBeneath and turns a negative errno into an Outcome with a reason text.
 */
#include "agent/PathRoots.h"

#include "agent/OpenBeneath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

namespace {

// True when `path` is `root` or lies below it, component-wise.
bool IsUnder(const std::string& path, const std::string& root)
{
    // Every absolute path lies under "/", which has no following character to check.
    if (root == "/") {
        return true;
    }
    // The check on the next character keeps "/data2" from matching root "/data".
    return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

} // namespace

std::string CleanAbsolutePath(std::string_view path)
{
    // An empty result means refused: relative paths are never cleaned.
    if (!path.starts_with('/')) {
        return {};
    }
    std::string clean;
    std::size_t pos = 0;
    while (pos < path.size()) {
        const std::size_t next = path.find('/', pos);
        const std::string_view part = path.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        // Empty and "." components are dropped but ".." is kept, so it is resolved beneath the
        // root later. Example: "//a/./b/" becomes "/a/b".
        if (!part.empty() && part != ".") {
            clean += '/';
            clean += part;
        }
        if (next == std::string_view::npos) {
            break;
        }
        pos = next + 1;
    }
    // A path of only slashes and dots cleans to nothing, which stands for "/".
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
    // The realpath spelling lets requests that use the resolved form of a root reached through
    // symbolic links match too.
    const std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(folder.c_str(), nullptr), &std::free);
    if (canonical && given != canonical.get()) {
        root.spellings.emplace_back(canonical.get());
    }
    if (m_roots.empty()) {
        // A sandbox may refuse openat2 (systemd's RestrictSUIDSGID= filter
        // makes it fail with ENOSYS); ask once, with the root itself.
        const int probe = OpenBeneathByKernel(root.fd.Get(), ".");
        // The probe runs only with the first root, and its result is used for every root.
        if (probe >= 0) {
            ::close(probe);
        } else if (probe == -ENOSYS || probe == -EPERM) {
            // Stored as a positive errno; zero means openat2 is tried on each open.
            m_openat2Refusal = -probe;
        }
    }
    m_roots.push_back(std::move(root));
}

int PathRoots::OpenBeneath(int rootFd, const std::string& relative) const
{
    if (m_openat2Refusal == 0) {
        const int fd = OpenBeneathByKernel(rootFd, relative);
        if (fd != -ENOSYS && fd != -EPERM) {
            return fd;
        }
        // Refused after all (a filter set later, or one that refuses only
        // some calls): the careful walk gives the same answer, also for a
        // path that was refused for itself.
    }
    return OpenBeneathStepByStep(rootFd, relative);
}

PathRoots::Resolved PathRoots::Open(std::string_view requested) const
{
    Resolved result;
    const std::string path = CleanAbsolutePath(requested);
    if (path.empty()) {
        result.outcome = Outcome::NotAllowed;
        result.why = "not an absolute path";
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
        result.why = m_roots.empty() ? "no --root given" : "outside every root";
        return result;
    }
    // Example: root "/srv" and path "/srv/a/b" give "/a/b", then "a/b" once the slash is erased.
    // With root "/", the length 1 cuts only the leading slash.
    std::string relative = path.substr(bestLength == 1 ? 1 : bestLength);
    if (relative.starts_with('/')) {
        relative.erase(0, 1);
    }
    // The root itself is opened as ".".
    if (relative.empty()) {
        relative = ".";
    }
    const int fd = OpenBeneath(best->fd.Get(), relative);
    if (fd >= 0) {
        result.fd.Reset(fd);
        result.outcome = Outcome::Opened;
        return result;
    }
    // Errnos from either way of opening map to an outcome here. Any errno not listed is Failed,
    // with its text.
    switch (-fd) {
    case EXDEV:
        result.outcome = Outcome::NotAllowed;
        result.why = "it leaves its root (\"..\" above the root or a symbolic link out of it)";
        break;
    case ELOOP:
        result.outcome = Outcome::NotAllowed;
        result.why = "a magic link of /proc or too many symbolic links";
        break;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
        result.outcome = Outcome::NotFound;
        result.why = std::strerror(-fd);
        break;
    case EACCES:
    case EPERM:
        result.outcome = Outcome::Denied;
        result.why = std::strerror(-fd);
        break;
    default:
        result.outcome = Outcome::Failed;
        result.why = std::string("cannot open it: ") + std::strerror(-fd);
        break;
    }
    return result;
}
