/*
 * Builds the folder tree from stored paths as a flat vector of nodes, with 0 the root and each
 * node holding its parent's index and its children's. AddStoredPath splits a path on backslashes
 * and reuses an existing node for each leading caption. TreeOrder gives the preorder used by
 * FindLast, and Path joins captions back up to the root.
 */
#include "console/mainwindow/FolderTree.h"

// The root's parent is -1, which ends the upward walk in Path.
FolderTree::FolderTree() { m_nodes.push_back({kRootFolder, -1, {}, {}}); }

int FolderTree::AddChild(int parent, const std::string& caption) {
    m_nodes.push_back({caption, parent, {}, {}});
    const int index = static_cast<int>(m_nodes.size()) - 1;
    // The new node's index is taken after push_back, and the parent must already exist.
    m_nodes[static_cast<std::size_t>(parent)].Children.push_back(index);
    return index;
}

// Depth-first preorder: children are pushed in reverse so they are popped in their stored order.
std::vector<int> FolderTree::TreeOrder() const {
    std::vector<int> order;
    order.reserve(m_nodes.size());
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const int node = stack.back();
        stack.pop_back();
        order.push_back(node);
        const auto& children = m_nodes[static_cast<std::size_t>(node)].Children;
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    return order;
}

// Returns the last node with this caption in preorder, anywhere in the tree, or -1 when there is
// none.
int FolderTree::FindLast(const std::string& caption) const {
    int found = -1;
    for (int node : TreeOrder()) {
        if (m_nodes[static_cast<std::size_t>(node)].Caption == caption) found = node;
    }
    return found;
}

void FolderTree::AddStoredPath(const std::string& path) {
    int current = 0;
    std::string rest = path;
    // For Folders\Office\Servers the loop handles "Folders" and "Office", and leaves "Servers" in
    // rest.
    for (auto slash = rest.find('\\'); slash != std::string::npos; slash = rest.find('\\')) {
        const std::string head = rest.substr(0, slash);
        rest.erase(0, slash + 1);
        const int found = FindLast(head);
        current = found >= 0 ? found : AddChild(current, head);
    }
    // The final caption always gets a new node, which alone records the stored path.
    const int node = AddChild(current, rest);
    m_nodes[static_cast<std::size_t>(node)].StoredPath = path;
}

std::string FolderTree::Path(int node) const {
    std::string path;
    for (int n = node; n >= 0; n = m_nodes[static_cast<std::size_t>(n)].Parent) {
        const std::string& caption = m_nodes[static_cast<std::size_t>(n)].Caption;
        // Builds upward: for Servers it gives Servers, then Office\Servers, then
        // Folders\Office\Servers.
        path = path.empty() && n == node ? caption : caption + "\\" + path;
    }
    return path;
}
