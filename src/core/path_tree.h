// The tree view of created paths that `init` prints: children in first-insertion order,
// directories shown once with a trailing "/", connectors dimmed when colour is on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmor {

struct PathTreeNode {
  std::string name;
  std::vector<PathTreeNode> children;
};

PathTreeNode new_path_tree_node(std::string_view name);

// Inserts the path (its components, in order) below `node`; a path already present adds nothing.
void tree_insert_path(PathTreeNode& node, const std::vector<std::string>& components);

// Appends the lines of the node's descendants to `sink`; the top-level call passes an empty prefix.
void render_path_tree(const PathTreeNode& node, std::string_view prefix, std::string& sink, bool color);

}  // namespace pelmor
