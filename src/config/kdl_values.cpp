/*
 * Reads typed values from KDL child nodes for the config readers and converts KDL values and node
 * trees to JSON, with debug text for values and nodes. Each child_* lookup takes the first value
 * of the node found for its key. A missing or mistyped value gives nullopt rather than an error.
 * Strings are also accepted for booleans and integers.
 */
#include "config/kdl_values.h"

#include <cmath>
#include <limits>

#include "config/config_text.h"
#include "core/json_writer.h"

namespace pelmor {

const kdl::Value* child_value(const std::vector<kdl::Node>& nodes, std::string_view key) {
  const kdl::Node* node = kdl::find_node(nodes, key);
  return node ? node->first_value() : nullptr;
}

std::optional<std::string> child_string_value(const std::vector<kdl::Node>& nodes, std::string_view key) {
  const kdl::Value* v = child_value(nodes, key);
  // A value of another kind, such as an integer, gives nullopt rather than being converted.
  if (v && v->is_string()) return v->text;
  return std::nullopt;
}

std::optional<bool> child_bool_value(const std::vector<kdl::Node>& nodes, std::string_view key) {
  const kdl::Value* v = child_value(nodes, key);
  if (!v) return std::nullopt;
  if (v->is_bool()) return v->boolean;
  if (v->is_string()) {
    // String booleans compare case-insensitively in ASCII, so "TRUE" and "False" are accepted and
    // "yes" is not.
    std::string lower = ascii_lower(v->text);
    if (lower == "true") return true;
    if (lower == "false") return false;
  }
  return std::nullopt;
}

std::optional<std::int64_t> parse_i64_text(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  // One leading sign is allowed; empty text, or a lone "+" or "-", fails at the next check.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i >= text.size()) return std::nullopt;
  // Accumulate as a negative number so that the minimum fits.
  std::int64_t acc = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    int d = c - '0';
    // Overflow guard: acc * 10 - d must stay at or above kMin. For "-9223372036854775808", the
    // last step has acc -922337203685477580 and d 8; (kMin + 8) / 10 equals acc, so the step
    // passes and acc becomes exactly kMin.
    if (acc < (kMin + d) / 10) return std::nullopt;
    acc = acc * 10 - d;
  }
  if (negative) return acc;
  // The positive value 9223372036854775808 reaches kMin but cannot be negated, so it is rejected.
  if (acc == kMin) return std::nullopt;
  return -acc;
}

std::optional<std::int64_t> value_as_i64(const kdl::Value& value) {
  if (!value.is_integer()) return std::nullopt;
  // Integers outside the int64 range give nullopt.
  if (value.integer < std::numeric_limits<std::int64_t>::min() ||
      value.integer > std::numeric_limits<std::int64_t>::max())
    return std::nullopt;
  return static_cast<std::int64_t>(value.integer);
}

std::optional<std::int64_t> child_integer_value(const std::vector<kdl::Node>& nodes, std::string_view key) {
  const kdl::Value* v = child_value(nodes, key);
  if (!v) return std::nullopt;
  if (v->is_integer()) return value_as_i64(*v);
  // Integer strings are parsed strictly: only an optional sign and digits, with no spaces.
  if (v->is_string()) return parse_i64_text(v->text);
  return std::nullopt;
}

nlohmann::json kdl_value_to_json(const kdl::Value& value) {
  switch (value.kind) {
    case kdl::ValueKind::String: return value.text;
    case kdl::ValueKind::Integer:
      // Integers outside the int64 range become doubles, which can lose precision.
      if (auto i = value_as_i64(value)) return *i;
      return static_cast<double>(value.integer);
    case kdl::ValueKind::Float:
      // Infinity and NaN become null.
      if (std::isfinite(value.number)) return value.number;
      return nullptr;
    case kdl::ValueKind::Bool: return value.boolean;
    case kdl::ValueKind::Null: return nullptr;
  }
  return nullptr;
}

nlohmann::json kdl_children_to_json(const std::vector<kdl::Node>& nodes) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& node : nodes) {
    // A node with children becomes a nested object and its entries are ignored. Otherwise its
    // first entry's value is used, and the entry name is ignored. A repeated node name overwrites
    // the earlier one.
    if (node.children) {
      out[node.name] = kdl_children_to_json(*node.children);
    } else if (!node.entries.empty()) {
      out[node.name] = kdl_value_to_json(node.entries.front().value);
    } else {
      out[node.name] = nullptr;
    }
  }
  return out;
}

std::optional<nlohmann::json> node_children_to_json(const kdl::Node& node) {
  if (!node.children) return std::nullopt;
  return kdl_children_to_json(*node.children);
}

std::string debug_kdl_value(const kdl::Value& value) {
  // A type annotation is printed first, in parentheses as a JSON string, for example ("u8")5.
  std::string out = value.type ? "(" + json::write_json_string(*value.type) + ")" : "";
  switch (value.kind) {
    case kdl::ValueKind::String: return out + json::write_json_string(value.text);
    case kdl::ValueKind::Integer: return out + kdl::to_string(value.integer);
    case kdl::ValueKind::Float:
      // The special floats get a # prefix; other floats keep their source text.
      if (value.text == "inf" || value.text == "-inf" || value.text == "nan") return out + "#" + value.text;
      return out + value.text;
    case kdl::ValueKind::Bool: return out + (value.boolean ? "#true" : "#false");
    case kdl::ValueKind::Null: return out + "#null";
  }
  return out;
}

std::string debug_kdl_node(const kdl::Node& node) {
  std::string out = json::write_json_string(node.name);
  for (const auto& e : node.entries) {
    out += ' ';
    if (e.name) out += json::write_json_string(*e.name) + "=";
    out += debug_kdl_value(e.value);
  }
  // Children are shown only as {} or { ... } and are not recursed into.
  if (node.children) out += node.children->empty() ? " {}" : " { ... }";
  return out;
}

}  // namespace pelmor
