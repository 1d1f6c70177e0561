/*
 * Builds a tree of path components and renders it as connector-prefixed lines. tree_insert_path
 * matches each component against the children by exact name, so paths with a common prefix share
 * nodes. render_path_tree then walks the children depth first in their stored order.
 */
#include "core/path_tree.h"

#include "core/console.h"

namespace pelmor {

PathTreeNode new_path_tree_node(std::string_view name) { return PathTreeNode{std::string(name), {}}; }

void tree_insert_path(PathTreeNode& node, const std::vector<std::string>& components) {
  PathTreeNode* current = &node;
  for (const auto& component : components) {
    PathTreeNode* next = nullptr;
    for (auto& child : current->children) {
      if (child.name == component) {
        next = &child;
        break;
      }
    }
    if (next == nullptr) {
      current->children.push_back(new_path_tree_node(component));
      // The child is taken from back() only after push_back has run. current points into its
      // parent's vector, which is not modified here.
      next = &current->children.back();
    }
    current = next;
  }
}

void render_path_tree(const PathTreeNode& node, std::string_view prefix, std::string& sink, bool color) {
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    const PathTreeNode& child = node.children[i];
    const bool last = i + 1 == node.children.size();
    std::string lead(prefix);
    lead += last ? "\xE2\x94\x94\xE2\x94\x80\xE2\x94\x80 " : "\xE2\x94\x9C\xE2\x94\x80\xE2\x94\x80 ";
    sink += paint(lead, color, PaintStyle::Dim);
    sink += child.name;
    if (!child.children.empty()) sink += '/';
    sink += '\n';
    if (!child.children.empty()) {
      // Descendants get a wider prefix, blank after the last child and a continuing line
      // otherwise, so lower siblings stay visually joined.
      std::string deeper(prefix);
      deeper += last ? "    " : "\xE2\x94\x82   ";
      render_path_tree(child, deeper, sink, color);
    }
  }
}

}  // namespace pelmor
