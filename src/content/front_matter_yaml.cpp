// YAML front matter to JSON with yaml-cpp. yaml-cpp leaves scalars as text, so plain scalars
// are resolved here by the YAML 1.2 core schema (null, booleans, integers, floats, else text);
// quoted scalars are always text. Aliases are expanded under a size and depth budget.
#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "content/front_matter.h"

namespace pelmor {
namespace {

using json = nlohmann::json;

// Generous for any real front matter; an alias bomb hits them long before memory runs out.
constexpr std::size_t kMaxValues = 200000;
constexpr std::size_t kMaxTextBytes = 16u << 20;
constexpr int kMaxDepth = 128;

struct YamlLimit {
  std::string what;
};

bool is_digits(std::string_view s, bool (*ok)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!ok(c)) return false;
  }
  return true;
}
bool dec(char c) { return c >= '0' && c <= '9'; }
bool oct(char c) { return c >= '0' && c <= '7'; }
bool hex(char c) { return dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<json> resolve_null(std::string_view s) {
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return json(nullptr);
  return std::nullopt;
}

std::optional<json> resolve_bool(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE") return json(true);
  if (s == "false" || s == "False" || s == "FALSE") return json(false);
  return std::nullopt;
}

// An integer beyond 64 bits becomes a float, as it would in JSON.
std::optional<json> resolve_int(std::string_view s) {
  int base = 10;
  std::string_view digits = s;
  bool negative = false;
  if (s.starts_with("0x")) {
    base = 16;
    digits = s.substr(2);
    if (!is_digits(digits, hex)) return std::nullopt;
  } else if (s.starts_with("0o")) {
    base = 8;
    digits = s.substr(2);
    if (!is_digits(digits, oct)) return std::nullopt;
  } else {
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    if (!is_digits(digits, dec)) return std::nullopt;
  }
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (ec == std::errc() && end == digits.data() + digits.size()) {
    if (!negative) {
      if (magnitude <= static_cast<uint64_t>(INT64_MAX)) return json(static_cast<int64_t>(magnitude));
      return json(magnitude);
    }
    if (magnitude <= static_cast<uint64_t>(INT64_MAX) + 1) {
      return json(static_cast<int64_t>(0 - magnitude));
    }
  }
  if (base != 10) return std::nullopt;  // too wide for 64 bits: leave it as text
  return json(std::strtod(std::string(s).c_str(), nullptr));
}

std::optional<json> resolve_float(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") return json(nullptr);
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return json(nullptr);
  // [0-9]+ ( . [0-9]* )? | . [0-9]+, then an optional exponent.
  std::size_t i = 0;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < body.size() && dec(body[i])) ++i, ++int_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && dec(body[i])) ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '-' || body[i] == '+')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && dec(body[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  double v = std::strtod(std::string(body).c_str(), nullptr);
  if (!std::isfinite(v)) return json(nullptr);
  return json(negative ? -v : v);
}

json resolve_plain(const std::string& s) {
  if (auto v = resolve_null(s)) return *v;
  if (auto v = resolve_bool(s)) return *v;
  if (auto v = resolve_int(s)) return *v;
  if (auto v = resolve_float(s)) return *v;
  return json(s);
}

constexpr std::string_view kCoreTag = "tag:yaml.org,2002:";

json resolve_scalar(const YAML::Node& node) {
  const std::string& tag = node.Tag();
  const std::string& s = node.Scalar();
  if (tag == "!") return json(s);  // quoted or block scalar
  if (tag.starts_with(kCoreTag)) {
    std::string_view name = std::string_view(tag).substr(kCoreTag.size());
    std::optional<json> v;
    if (name == "str") return json(s);
    if (name == "null") v = resolve_null(s);
    if (name == "bool") v = resolve_bool(s);
    if (name == "int") v = resolve_int(s);
    if (name == "float") v = resolve_float(s);
    if (name == "float" && !v) {
      if (auto i = resolve_int(s)) v = json(i->get<double>());
    }
    if (v) return *v;
    return json(s);
  }
  return resolve_plain(s);
}

struct Converter {
  std::size_t values = 0;
  std::size_t text_bytes = 0;

  void count(std::size_t bytes) {
    if (++values > kMaxValues) throw YamlLimit{"document expands to more than 200000 values"};
    text_bytes += bytes;
    if (text_bytes > kMaxTextBytes) throw YamlLimit{"document expands to more than 16 MiB of text"};
  }

  std::string key_text(const YAML::Node& key) {
    if (key.IsScalar()) return key.Scalar();
    if (key.IsNull()) return "null";
    throw YamlLimit{"mapping keys must be scalars"};
  }

  json convert(const YAML::Node& node, int depth) {
    if (depth > kMaxDepth) throw YamlLimit{"nesting deeper than 128 levels"};
    switch (node.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        count(0);
        if (node.Tag() == std::string(kCoreTag) + "str") return json("");
        return json(nullptr);
      case YAML::NodeType::Scalar:
        count(node.Scalar().size());
        return resolve_scalar(node);
      case YAML::NodeType::Sequence: {
        count(0);
        json arr = json::array();
        for (const auto& item : node) arr.push_back(convert(item, depth + 1));
        return arr;
      }
      case YAML::NodeType::Map: {
        count(0);
        json obj = json::object();
        for (const auto& entry : node) {
          std::string key = key_text(entry.first);
          count(key.size());
          if (obj.contains(key)) throw YamlLimit{"duplicate key `" + key + "`"};
          obj[key] = convert(entry.second, depth + 1);
        }
        return obj;
      }
    }
    return json(nullptr);
  }
};

ContentError yaml_error(std::string text) {
  return ContentError{ContentErrorKind::Yaml, std::move(text), {}};
}

}  // namespace

ContentResult<json> yaml_front_matter_to_json(std::string_view text, std::size_t first_line) {
  try {
    std::vector<YAML::Node> docs = YAML::LoadAll(std::string(text));
    if (docs.empty()) return fail(yaml_error("no YAML document in front matter"));
    if (docs.size() > 1) return fail(yaml_error("more than one YAML document in front matter"));
    Converter conv;
    return conv.convert(docs.front(), 0);
  } catch (const YamlLimit& e) {
    return fail(yaml_error(e.what));
  } catch (const YAML::Exception& e) {
    std::string msg = e.msg;
    if (!e.mark.is_null()) {
      msg += " at line " + std::to_string(static_cast<std::size_t>(e.mark.line) + first_line) + ", column " +
             std::to_string(e.mark.column + 1);
    }
    return fail(yaml_error(std::move(msg)));
  } catch (const std::exception& e) {
    return fail(yaml_error(e.what()));
  }
}

}  // namespace pelmor
