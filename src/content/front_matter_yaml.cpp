// YAML front matter to JSON with yaml-cpp. yaml-cpp leaves scalars as text, so plain scalars
// are resolved here by the YAML 1.2 core schema (null, booleans, integers, floats, else text);
// quoted scalars are always text. Aliases are expanded under a size and depth budget.
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <vector>

#include "content/front_matter.h"

namespace pelmor {
namespace {

using json = nlohmann::json;

// Generous for any real front matter; an alias bomb hits them long before memory runs out.
constexpr std::size_t kMaxValues = 200000;
// 16 MiB, counting scalar and key text as expanded through aliases rather than the size of the
// source.
constexpr std::size_t kMaxTextBytes = 16u << 20;
constexpr int kMaxDepth = 128;

// Thrown by JsonBuilder when a budget or a structural rule is broken, and caught in
// yaml_front_matter_to_json, which turns it into a Yaml content error.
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
  // Hex and octal take no sign and need the lower-case 0x or 0o prefix, so "0X1F" and "-0x1" match
  // neither the integer nor the float rule and stay text.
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
    // A negative magnitude may be one past INT64_MAX: "-9223372036854775808" gives INT64_MIN
    // through the unsigned negation 0 - magnitude.
    if (magnitude <= static_cast<uint64_t>(INT64_MAX) + 1) {
      return json(static_cast<int64_t>(0 - magnitude));
    }
  }
  if (base != 10) return std::nullopt;  // too wide for 64 bits: leave it as text
  // A decimal integer outside the 64-bit ranges, such as "-9223372036854775809" or one above
  // UINT64_MAX, is read by strtod into a double instead.
  return json(std::strtod(std::string(s).c_str(), nullptr));
}

std::optional<json> resolve_float(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // As in the core schema, an infinity may take a sign but NaN may not, so "-.nan" stays text;
  // infinities and NaN both become null because JSON cannot hold them.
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
  // A body without digits, such as "." or a lone "-", is not a float and stays text.
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '-' || body[i] == '+')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && dec(body[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  // strtod reads the unsigned body and the sign is applied afterwards; an overflow such as "1e400"
  // gives infinity and so null.
  double v = std::strtod(std::string(body).c_str(), nullptr);
  if (!std::isfinite(v)) return json(nullptr);
  return json(negative ? -v : v);
}

// Integers are tried before floats, so "10" becomes the integer 10 and "10.0" the float 10.0;
// anything else, such as "yes" or "1_000", stays text.
json resolve_plain(const std::string& s) {
  if (auto v = resolve_null(s)) return *v;
  if (auto v = resolve_bool(s)) return *v;
  if (auto v = resolve_int(s)) return *v;
  if (auto v = resolve_float(s)) return *v;
  return json(s);
}

constexpr std::string_view kCoreTag = "tag:yaml.org,2002:";

json resolve_scalar(const std::string& tag, const std::string& s) {
  if (tag == "!") return json(s);  // quoted or block scalar
  // An explicit core tag forces that type, and text that does not fit it, such as !!int "abc", is
  // kept as a string rather than failing.
  if (tag.starts_with(kCoreTag)) {
    std::string_view name = std::string_view(tag).substr(kCoreTag.size());
    std::optional<json> v;
    if (name == "str") return json(s);
    if (name == "null") v = resolve_null(s);
    if (name == "bool") v = resolve_bool(s);
    if (name == "int") v = resolve_int(s);
    if (name == "float") v = resolve_float(s);
    // This also accepts integer forms that the float rule rejects: !!float 0x10 gives 16.0.
    if (name == "float" && !v) {
      if (auto i = resolve_int(s)) v = json(i->get<double>());
    }
    if (v) return *v;
    return json(s);
  }
  return resolve_plain(s);
}

ContentError yaml_error(std::string text) {
  return ContentError{ContentErrorKind::Yaml, std::move(text), {}};
}

// Builds JSON straight from parser events. yaml-cpp's own document loader is not used: on some
// inputs (a stray "," at document level) it produces empty documents without end.
class JsonBuilder final : public YAML::EventHandler {
 public:
  // The top-level value, set when the outermost node finishes; it stays empty when the document
  // has no node.
  std::optional<json> root;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override {
    // A null in key position is taken as the key "null" instead of a value.
    if (take_key("null")) return;
    add(json(nullptr), anchor, 1, 0);
  }

  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    auto it = anchors_.find(anchor);
    // Anchors are recorded only when their node finishes, so an alias inside its own anchored
    // collection is refused here.
    if (it == anchors_.end()) throw YamlLimit{"alias to an unfinished or unknown anchor"};
    const Anchored& a = it->second;
    if (expecting_key()) {
      if (!a.value.is_string()) throw YamlLimit{"mapping keys must be scalars"};
      take_key(a.value.get<std::string>());
      return;
    }
    // The anchored copy is re-added and its full recorded size is charged again; this is what
    // makes nested aliases hit the value and byte budgets. Passing anchor 0 keeps the copy from
    // being re-anchored.
    add(a.value, 0, a.values, a.bytes);
  }

  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    if (expecting_key()) {
      // Keys are kept as raw text and never resolved, so a key written 1 or true is the string "1"
      // or "true".
      if (anchor != 0) anchors_[anchor] = Anchored{json(value), 1, value.size()};
      take_key(value);
      return;
    }
    add(resolve_scalar(tag, value), anchor, 1, value.size());
  }

  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(json::array(), anchor);
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(json::object(), anchor);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Frame {
    json value;
    YAML::anchor_t anchor;
    std::size_t values_at_start;
    std::size_t bytes_at_start;
    std::optional<std::string> key;
  };
  struct Anchored {
    json value;
    std::size_t values;
    std::size_t bytes;
  };

  // In a mapping, keys and values alternate: the next node must be a key exactly when the top
  // frame has no pending key.
  bool expecting_key() const { return !stack_.empty() && stack_.back().value.is_object() && !stack_.back().key; }

  bool take_key(const std::string& key) {
    if (!expecting_key()) return false;
    Frame& top = stack_.back();
    // Duplicate keys are rejected rather than overwritten, and each key counts as one value plus
    // its length.
    if (top.value.contains(key)) throw YamlLimit{"duplicate key `" + key + "`"};
    count(1, key.size());
    top.key = key;
    return true;
  }

  void count(std::size_t values, std::size_t bytes) {
    values_ += values;
    bytes_ += bytes;
    if (values_ > kMaxValues) throw YamlLimit{"document expands to more than 200000 values"};
    if (bytes_ > kMaxTextBytes) throw YamlLimit{"document expands to more than 16 MiB of text"};
  }

  void open(json value, YAML::anchor_t anchor) {
    if (expecting_key()) throw YamlLimit{"mapping keys must be scalars"};
    if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) throw YamlLimit{"nesting deeper than 128 levels"};
    count(1, 0);
    // The counters at open time let close() work out how much the finished collection cost, for
    // later aliases to it.
    stack_.push_back(Frame{std::move(value), anchor, values_, bytes_, std::nullopt});
  }

  void close() {
    if (stack_.empty()) return;
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (frame.anchor != 0) {
      anchors_[frame.anchor] =
          Anchored{frame.value, values_ - frame.values_at_start + 1, bytes_ - frame.bytes_at_start};
    }
    place(std::move(frame.value));
  }

  // A finished value: counted, remembered under its anchor, placed in its parent.
  void add(json value, YAML::anchor_t anchor, std::size_t values, std::size_t bytes) {
    count(values, bytes);
    if (anchor != 0) anchors_[anchor] = Anchored{value, values, bytes};
    place(std::move(value));
  }

  void place(json value) {
    // With no open collection, the value becomes the document root; a document that is a single
    // scalar lands here.
    if (stack_.empty()) {
      root = std::move(value);
      return;
    }
    Frame& top = stack_.back();
    if (top.value.is_array()) {
      top.value.push_back(std::move(value));
    } else {
      // The pending key is consumed and cleared, so the next scalar in this mapping is read as a
      // key again.
      top.value[*top.key] = std::move(value);
      top.key.reset();
    }
  }

  std::vector<Frame> stack_;
  std::map<YAML::anchor_t, Anchored> anchors_;
  std::size_t values_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace

ContentResult<json> yaml_front_matter_to_json(std::string_view text, std::size_t first_line) {
  try {
    std::istringstream in{std::string(text)};
    YAML::Parser parser(in);
    JsonBuilder builder;
    // A second builder checks for a further document, so "a: 1\n---\nb: 2" fails instead of
    // keeping only the first.
    if (!parser.HandleNextDocument(builder)) return fail(yaml_error("no YAML document in front matter"));
    JsonBuilder rest;
    if (parser.HandleNextDocument(rest)) {
      return fail(yaml_error("more than one YAML document in front matter"));
    }
    return builder.root ? std::move(*builder.root) : json(nullptr);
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
