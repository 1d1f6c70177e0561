// The KDL document tree: nodes with typed entries in source order and optional children.
// Produced by kdl::parse_document; read by the configuration and plugin-manifest readers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kdl {

__extension__ typedef __int128 Int128;

enum class ValueKind { String, Integer, Float, Bool, Null };

struct Value {
  ValueKind kind = ValueKind::Null;
  // String: the decoded text. Float: the number as written, canonical (no "_", upper-case
  // "E" with a signed exponent, no leading "+"), or "inf", "-inf", "nan" for the keywords.
  std::string text;
  Int128 integer = 0;
  double number = 0;  // Float only; out-of-range literals become infinity or zero
  bool boolean = false;
  std::optional<std::string> type;  // the type annotation, kept but not interpreted

  bool is_string() const { return kind == ValueKind::String; }
  bool is_integer() const { return kind == ValueKind::Integer; }
  bool is_float() const { return kind == ValueKind::Float; }
  bool is_bool() const { return kind == ValueKind::Bool; }
  bool is_null() const { return kind == ValueKind::Null; }
};

// An argument (no name) or a property (name set).
struct Entry {
  std::optional<std::string> name;
  Value value;

  bool is_property() const { return name.has_value(); }
};

struct Node {
  std::optional<std::string> type;
  std::string name;
  std::vector<Entry> entries;  // arguments and properties interleaved, as written
  std::optional<std::vector<Node>> children;  // present when the node has a block, even "{}"

  // The value of the first entry, argument or property; null when there is none.
  const Value* first_value() const;
  // The last property named `key`; null when there is none.
  const Value* property(std::string_view key) const;
};

struct Document {
  std::vector<Node> nodes;
};

// The decimal text of a 128-bit integer ("-170141183460469231731687303715884105728").
std::string to_string(Int128 value);

// The first node of `nodes` named exactly `name`, or null.
const Node* find_node(const std::vector<Node>& nodes, std::string_view name);

}  // namespace kdl
