#include "kdl/document.h"

namespace kdl {

const Value* Node::first_value() const { return entries.empty() ? nullptr : &entries.front().value; }

const Value* Node::property(std::string_view key) const {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->name && *it->name == key) return &it->value;
  }
  return nullptr;
}

const Node* find_node(const std::vector<Node>& nodes, std::string_view name) {
  for (const auto& n : nodes) {
    if (n.name == name) return &n;
  }
  return nullptr;
}

}  // namespace kdl
