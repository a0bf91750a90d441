#pragma once
// The folder tree as the stored paths make it, without widgets. It starts with
// the root "Folders"; each stored path (Folders\Office\Servers) is added in
// table order: every part but the last names an existing node (the last node of
// that caption in tree order) or becomes a new child of the node before it; the
// last part becomes a new child. Folder names are unique in the tree, which is
// what makes a caption name one node.
#include <string>
#include <vector>

inline constexpr const char* kRootFolder = "Folders";

struct FolderNode {
    std::string Caption;
    int Parent = -1;  // -1 for the root
    std::vector<int> Children;
    // The stored path that made this node, as stored; empty for the root and for
    // a node made for the head of another path. It differs from Path() for a
    // path stored without the root's name (Office for a folder shown below it).
    std::string StoredPath;
};

class FolderTree {
public:
    FolderTree();

    void AddStoredPath(const std::string& path);

    const std::vector<FolderNode>& Nodes() const { return m_nodes; }  // node 0 is the root
    // Node indices in tree order (depth first, children in order).
    std::vector<int> TreeOrder() const;
    // The path of a node: captions from the root down, joined by backslashes.
    std::string Path(int node) const;

private:
    int AddChild(int parent, const std::string& caption);
    int FindLast(const std::string& caption) const;

    std::vector<FolderNode> m_nodes;
};
