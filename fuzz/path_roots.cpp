// The agent's path roots over a real tree with ways out: ".." that climbs
// above a root, symbolic links (relative and absolute) that point outside, a
// root reached through a symbolic link. Whatever path is asked, an opened path
// lies below the real location of the root it names, and a path that names no
// root is refused.
#include "agent/PathRoots.h"
#include "fuzz/FuzzCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Tree {
    fs::path top;
    std::string root;       // given as it is
    std::string linkedRoot; // given through a symbolic link
    std::string realLinkedRoot;
    PathRoots roots;
};

Tree* g_tree = nullptr;

void RemoveTree() {
    if (g_tree != nullptr) {
        std::error_code ignored;
        fs::remove_all(g_tree->top, ignored);
    }
}

void MakeTree() {
    char pattern[] = "/tmp/orvane-fuzz-roots.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    static Tree tree;
    g_tree = &tree;
    tree.top = fs::canonical(pattern);
    const fs::path top = tree.top;
    fs::create_directories(top / "root/a/b");
    fs::create_directories(top / "root/c");
    fs::create_directories(top / "outside/deep");
    fs::create_directories(top / "elsewhere/inner");
    std::ofstream(top / "root/a/b/file") << "inside";
    std::ofstream(top / "outside/secret") << "outside";
    fs::create_symlink("../a", top / "root/c/up-and-in");        // stays inside
    fs::create_symlink("../../outside", top / "root/c/out");     // leaves by ".."
    fs::create_symlink(top / "outside", top / "root/abs-out");   // absolute
    fs::create_symlink("/", top / "root/a/slash");
    fs::create_symlink("../../../..", top / "root/a/b/far-up");
    fs::create_symlink("../../root", top / "elsewhere/inner/back"); // from the second root into the first
    fs::create_symlink(top / "elsewhere", top / "linked");
    tree.root = (top / "root").string();
    tree.linkedRoot = (top / "linked").string();
    tree.realLinkedRoot = (top / "elsewhere").string();
    tree.roots.Add(tree.root);
    tree.roots.Add(tree.linkedRoot);
    std::atexit(RemoveTree);
}

bool Below(const std::string& path, const std::string& root) {
    return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakeTree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Tree& tree = *g_tree;
    // The first byte picks how the path starts, so that most inputs reach a root.
    const std::array<std::string, 5> starts = {tree.root, tree.linkedRoot, tree.realLinkedRoot, tree.top.string(), ""};
    const std::string requested = starts[data[0] % starts.size()] + std::string(AsText(data + 1, size - 1));
    if (requested.find('\0') != std::string::npos) return -1;  // a request line holds no NUL

    const PathRoots::Resolved resolved = tree.roots.Open(requested);
    const std::string clean = CleanAbsolutePath(requested);
    const bool inRoot = Below(clean, tree.root);
    const bool inLinkedRoot = Below(clean, tree.linkedRoot) || Below(clean, tree.realLinkedRoot);
    if (!inRoot && !inLinkedRoot) {
        FUZZ_CHECK(resolved.outcome == PathRoots::Outcome::NotAllowed, "\"" + Shown(requested) + "\" names no root");
    }
    if (resolved.outcome != PathRoots::Outcome::Opened) return 0;
    char target[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(resolved.fd.Get());
    const ssize_t n = ::readlink(link.c_str(), target, PATH_MAX);
    FUZZ_CHECK(n > 0, "readlink " + link);
    const std::string opened(target, static_cast<std::size_t>(n));
    const std::string& root = inRoot ? tree.root : tree.realLinkedRoot;
    FUZZ_CHECK(Below(opened, root), "\"" + Shown(requested) + "\" opened \"" + Shown(opened) + "\" outside its root " + root);
    return 0;
}
