#pragma once
// The folders whose trees the agent may measure. A requested path is opened
// only beneath one of them: the kernel resolves it relative to the root's own
// descriptor and refuses any ".." or symbolic link that would leave the root,
// so nothing outside a root is ever looked at.
#include "platform/UniqueFd.h"

#include <string>
#include <string_view>
#include <vector>

class PathRoots {
public:
    enum class Outcome { Opened, NotAllowed, NotFound, Denied, Failed };
    struct Resolved {
        Outcome outcome = Outcome::Failed;
        UniqueFd fd; // O_PATH descriptor when Opened
    };

    // Throws std::system_error when the folder cannot be opened as a directory.
    void Add(const std::string& folder);
    bool Empty() const { return m_roots.empty(); }

    // `requested` must be absolute and name the root itself or something below it.
    Resolved Open(std::string_view requested) const;

private:
    struct Root {
        std::vector<std::string> spellings; // as given and canonical, cleaned
        UniqueFd fd;
    };
    std::vector<Root> m_roots;
};

// Collapses repeated slashes and "." components and drops a trailing slash;
// ".." is kept for the kernel to judge. Empty when `path` is not absolute.
std::string CleanAbsolutePath(std::string_view path);
