#pragma once
// The folders whose trees the agent may measure. A requested path is opened
// only beneath one of them, relative to the root's own descriptor, refusing
// any ".." or symbolic link that would leave the root, so nothing outside a
// root is ever looked at. The kernel resolves the path (openat2) where it may;
// where a sandbox refuses openat2 the agent walks the path itself, one
// component at a time, with the same guarantees.
#include "platform/UniqueFd.h"

#include <string>
#include <string_view>
#include <vector>

class PathRoots {
public:
    enum class Outcome { Opened, NotAllowed, NotFound, Denied, Failed };
    struct Resolved {
        Outcome outcome = Outcome::Failed;
        UniqueFd fd;     // O_PATH descriptor when Opened
        std::string why; // otherwise, for the log: why the path was refused or not opened
    };

    // Throws std::system_error when the folder cannot be opened as a directory.
    void Add(const std::string& folder);
    bool Empty() const { return m_roots.empty(); }
    // ENOSYS or EPERM when openat2 was refused as the first root was added,
    // so that paths are opened one component at a time; else 0.
    int Openat2Refusal() const { return m_openat2Refusal; }

    // `requested` must be absolute and name the root itself or something below it.
    Resolved Open(std::string_view requested) const;

private:
    struct Root {
        std::vector<std::string> spellings; // as given and canonical, cleaned
        UniqueFd fd;
    };
    int OpenBeneath(int rootFd, const std::string& relative) const;

    std::vector<Root> m_roots;
    int m_openat2Refusal = 0;
};

// Collapses repeated slashes and "." components and drops a trailing slash;
// ".." is kept for the kernel to judge. Empty when `path` is not absolute.
std::string CleanAbsolutePath(std::string_view path);
