/*
 * Read-only lookups over the parsed KDL tree, plus decimal printing of 128-bit integers.
 */
#include "kdl/document.h"

namespace kdl {

const Value* Node::first_value() const { return entries.empty() ? nullptr : &entries.front().value; }

// Scans backwards so a repeated property resolves to its last occurrence; arguments have no name
// and are skipped.
const Value* Node::property(std::string_view key) const {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->name && *it->name == key) return &it->value;
  }
  return nullptr;
}

std::string to_string(Int128 value) {
  if (value == 0) return "0";
  bool negative = value < 0;
  char digits[48];
  char* end = digits + sizeof digits;
  char* p = end;
  // Fills the buffer from its end; 48 bytes exceed the 39 digits and sign of any 128-bit value.
  while (value != 0) {
    int d = static_cast<int>(value % 10);  // negative for negative values: no overflow at the minimum
    *--p = static_cast<char>('0' + (negative ? -d : d));
    value /= 10;
  }
  if (negative) *--p = '-';
  return std::string(p, end);
}

const Node* find_node(const std::vector<Node>& nodes, std::string_view name) {
  for (const auto& n : nodes) {
    if (n.name == name) return &n;
  }
  return nullptr;
}

}  // namespace kdl
