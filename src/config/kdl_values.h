// How site.kdl and theme.kdl values are taken from KDL nodes: the first node of a name counts,
// a node's value is its first entry, a wrong type counts as absent; and how KDL values and
// blocks become JSON (objects only, later keys replacing earlier ones).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kdl/document.h"

namespace pelmor {

// The value (first entry) of the first node named `key`; null when there is no such node or
// it has no entry.
const kdl::Value* child_value(const std::vector<kdl::Node>& nodes, std::string_view key);

// The node's value when it is a text (an empty text counts); absent otherwise.
std::optional<std::string> child_string_value(const std::vector<kdl::Node>& nodes, std::string_view key);

// A boolean value, or a text "true"/"false" in any ASCII case; absent otherwise.
std::optional<bool> child_bool_value(const std::vector<kdl::Node>& nodes, std::string_view key);

// An integer within the signed 64-bit range, or a text holding one in decimal
// (optional single sign, digits, nothing else); absent otherwise.
std::optional<std::int64_t> child_integer_value(const std::vector<kdl::Node>& nodes, std::string_view key);

// `text` as a signed 64-bit decimal: optional "+" or "-", at least one digit, no overflow.
std::optional<std::int64_t> parse_i64_text(std::string_view text);

// The integer when it fits the signed 64-bit range.
std::optional<std::int64_t> value_as_i64(const kdl::Value& value);

// Text, integer (past 64 bits: the nearest double), finite float, bool; null for the rest.
nlohmann::json kdl_value_to_json(const kdl::Value& value);

// One object member per node, keyed by name: its block as an object (recursively), else its
// first entry, else null. A later node of the same name replaces an earlier one.
nlohmann::json kdl_children_to_json(const std::vector<kdl::Node>& nodes);

// The object built from the node's block; absent when the node has none.
std::optional<nlohmann::json> node_children_to_json(const kdl::Node& node);

// A short KDL-like rendering for messages: `format 1 key="x"`, or `#true`, `"text"`.
std::string debug_kdl_node(const kdl::Node& node);
std::string debug_kdl_value(const kdl::Value& value);

}  // namespace pelmor
