// Methods of texts, lists and maps, with Python's behaviour; values stay immutable, so the
// methods that would change a list or map in place are refused.
#include <algorithm>

#include "jinja/interp.h"
#include "jinja/text.h"

namespace jinja::detail {

namespace {

// has_method reports only these names; string_method handles each of them.
const char* kStringMethods[] = {
    "upper", "lower", "strip", "lstrip", "rstrip", "split", "rsplit", "startswith", "endswith", "replace",
    "title", "capitalize", "find", "rfind", "index", "rindex", "count", "join", "format", "isdigit", "isalpha",
    "isalnum", "isspace", "islower", "isupper", "isnumeric", "isdecimal", "splitlines", "zfill", "center",
    "ljust", "rjust", "partition", "rpartition", "casefold", "swapcase", "removeprefix", "removesuffix", "istitle"};
// list_method answers index, count and copy and refuses the rest as in-place changes.
const char* kListMethods[] = {"index", "count", "copy", "append", "extend", "insert", "pop", "remove", "sort", "reverse", "clear"};
// map_method answers items, keys, values, get and copy and refuses the rest as in-place changes.
const char* kMapMethods[] = {"items", "keys", "values", "get", "copy", "update", "pop", "popitem", "setdefault", "clear"};

// 12 is the length of the longest listed names, removeprefix and removesuffix; the first byte is
// compared before the whole text, so most mismatches cost one character comparison.
template <std::size_t N>
bool in(const char* (&names)[N], std::string_view n) {
  // Lengths first: most probes are attribute names that are no method at all.
  static constexpr std::size_t kMaxLen = 12;
  if (n.empty() || n.size() > kMaxLen) return false;
  for (const char* m : names)
    if (m[0] == n[0] && n == m) return true;
  return false;
}

// An absent argument gives nullptr, which callers pass on to select the default behaviour.
const std::string* opt_string(const Value& v, const char* who) {
  if (v.is_absent()) return nullptr;
  if (!v.is_string()) raise(ErrorKind::InvalidOperation, std::string(who) + " arg must be None or str");
  return &v.as_string();
}

// Bools pass as integers, as in Python, where True counts as 1.
std::int64_t int_arg(const Value& v, std::int64_t dflt, const char* who) {
  if (v.is_absent()) return dflt;
  if (!v.is_int() && !v.is_bool()) raise(ErrorKind::InvalidOperation, std::string(who) + ": '" + v.type_name() + "' object cannot be interpreted as an integer");
  return v.as_int();
}

const std::string& str_arg(const Value& v, const char* who) {
  if (!v.is_string()) raise(ErrorKind::InvalidOperation, std::string(who) + " argument must be str, not " + v.type_name());
  return v.as_string();
}

Value list_of(const std::vector<std::string>& parts) {
  List l;
  l.reserve(parts.size());
  for (const auto& p : parts) l.emplace_back(p);
  return Value(std::move(l));
}

// Code point index of the byte offset `b`.
std::int64_t cp_index(std::string_view s, std::size_t b) { return static_cast<std::int64_t>(utf8_length(s.substr(0, b))); }

// Resolves Python's start/end window to byte offsets.
std::pair<std::size_t, std::size_t> window(std::string_view s, const Value& start, const Value& end) {
  // Positions are code points: negative ones count from the end, and both are clamped to [0, n]
  // and then turned into byte offsets. E.g. in "héllo" (n=5, 6 bytes), start -3 becomes 2, whose
  // byte offset is 3 because 'é' takes two bytes; an absent end becomes 5, byte 6.
  std::int64_t n = static_cast<std::int64_t>(utf8_length(s));
  auto fix = [n](std::int64_t v) {
    if (v < 0) v += n;
    return std::clamp<std::int64_t>(v, 0, n);
  };
  std::int64_t a = start.is_absent() ? 0 : fix(int_arg(start, 0, "slice"));
  std::int64_t z = end.is_absent() ? n : fix(int_arg(end, n, "slice"));
  std::size_t ba = utf8_offset(s, static_cast<std::size_t>(a));
  // Using max(a, z) keeps the end at or after the start, so an end before the start gives an empty
  // window rather than a negative length.
  std::size_t bz = utf8_offset(s, static_cast<std::size_t>(std::max(a, z)));
  return {ba, bz};
}

// Uppercases a cased character at the start or after an uncased one and lowercases the rest; e.g.
// "they're 3rd" gives "They'Re 3Rd", because ' and 3 are uncased.
std::string py_title(std::string_view s) {
  std::string out;
  bool prev_cased = false;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t start = pos;
    char32_t cp = utf8_next(s, pos);
    std::string_view ch = s.substr(start, pos - start);
    if (is_cased_cp(cp)) {
      out += prev_cased ? to_lower(ch) : to_upper(ch);
      prev_cased = true;
    } else {
      out += ch;
      prev_cased = false;
    }
  }
  return out;
}

std::string py_capitalize(std::string_view s) {
  if (s.empty()) return "";
  std::size_t pos = 0;
  // Advances past exactly one UTF-8 character, so a multi-byte first letter is uppercased whole.
  utf8_next(s, pos);
  return to_upper(s.substr(0, pos)) + to_lower(s.substr(pos));
}

std::string pad(std::string_view s, std::int64_t width, const std::string& fill, int where) {
  std::int64_t n = static_cast<std::int64_t>(utf8_length(s));
  if (width <= n) return std::string(s);
  std::int64_t marg = width - n;
  // where < 0 pads on the right, where > 0 on the left, 0 centres; the extra fill goes left only
  // when both margin and width are odd, as in Python: "ab" at width 5 has margin 3 and gives "  ab
  // ", "abc" at width 6 gives " abc  ".
  std::int64_t left = where < 0 ? 0 : where > 0 ? marg : marg / 2 + (marg & width & 1);
  std::string out;
  for (std::int64_t i = 0; i < left; ++i) out += fill;
  out += s;
  for (std::int64_t i = 0; i < marg - left; ++i) out += fill;
  return out;
}

template <class Pred>
bool all_chars(std::string_view s, Pred p) {
  // Empty text gives false, as Python's isdigit and its kin do.
  if (s.empty()) return false;
  std::size_t pos = 0;
  while (pos < s.size())
    if (!p(utf8_next(s, pos))) return false;
  return true;
}

// Returns false only when no branch matches the name, so the caller can fall back to other
// lookups.
bool string_method(State& st, const Value& self, std::string_view name, const CallArgs& a, Value& out) {
  const std::string& s = self.as_string();
  const Value& a0 = a.arg(0);
  const Value& a1 = a.arg(1);
  const Value& a2 = a.arg(2);
  if (name == "upper") { out = text_like(self, to_upper(s)); return true; }
  if (name == "lower" || name == "casefold") { out = text_like(self, to_lower(s)); return true; }
  if (name == "strip" || name == "lstrip" || name == "rstrip") {
    const std::string* chars = opt_string(a0, name.data());
    // Strips the left side for strip and lstrip, the right side for strip and rstrip.
    out = text_like(self, std::string(strip_text(s, chars, name != "rstrip", name != "lstrip")));
    return true;
  }
  if (name == "split" || name == "rsplit") {
    // The keywords sep and maxsplit take precedence over the positional arguments; maxsplit is -1
    // when absent, as in Python.
    const Value* sepv = a.kwarg("sep");
    const Value* maxv = a.kwarg("maxsplit");
    const std::string* sep = opt_string(sepv ? *sepv : a0, "split");
    std::int64_t maxsplit = int_arg(maxv ? *maxv : a1, -1, "split");
    if (sep && sep->empty()) raise(ErrorKind::InvalidOperation, "empty separator");
    out = list_of(name == "split" ? split_text(s, sep, maxsplit) : rsplit_text(s, sep, maxsplit));
    return true;
  }
  if (name == "startswith" || name == "endswith") {
    auto [b, e] = window(s, a1, a2);
    std::string_view part = std::string_view(s).substr(b, e - b);
    auto test = [&](const Value& v) {
      const std::string& p = str_arg(v, name.data());
      return name == "startswith" ? part.starts_with(p) : part.ends_with(p);
    };
    bool r = false;
    // Only a tuple supplies several candidates; a plain list goes to str_arg and is refused. Once
    // one candidate matches, the rest are not checked.
    if (a0.is_list() && a0.is_tuple()) {
      for (const auto& v : a0.as_list()) r = r || test(v);
    } else {
      r = test(a0);
    }
    out = Value(r);
    return true;
  }
  if (name == "replace") {
    const std::string& from = str_arg(a0, "replace");
    const std::string& to = str_arg(a1, "replace");
    out = text_like(self, replace_text(s, from, to, int_arg(a2, -1, "replace")));
    return true;
  }
  if (name == "title") { out = text_like(self, py_title(s)); return true; }
  if (name == "capitalize") { out = text_like(self, py_capitalize(s)); return true; }
  if (name == "swapcase") {
    std::string r;
    std::size_t pos = 0;
    while (pos < s.size()) {
      std::size_t start = pos;
      char32_t cp = utf8_next(s, pos);
      std::string_view ch = std::string_view(s).substr(start, pos - start);
      r += is_upper_cp(cp) ? to_lower(ch) : is_lower_cp(cp) ? to_upper(ch) : std::string(ch);
    }
    out = text_like(self, std::move(r));
    return true;
  }
  if (name == "find" || name == "rfind" || name == "index" || name == "rindex") {
    const std::string& sub = str_arg(a0, name.data());
    auto [b, e] = window(s, a1, a2);
    std::string_view part = std::string_view(s).substr(b, e - b);
    // The byte position inside the window is turned into a code-point index in the whole text:
    // "héllo".find("l") finds byte 3 and returns 2.
    std::size_t at = (name == "find" || name == "index") ? part.find(sub) : part.rfind(sub);
    if (at == std::string_view::npos) {
      if (name == "index" || name == "rindex") raise(ErrorKind::InvalidOperation, "substring not found");
      out = Value(std::int64_t{-1});
    } else {
      out = Value(cp_index(s, b + at));
    }
    return true;
  }
  if (name == "count") {
    const std::string& sub = str_arg(a0, "count");
    auto [b, e] = window(s, a1, a2);
    std::string_view part = std::string_view(s).substr(b, e - b);
    std::int64_t n = 0;
    // An empty substring counts length plus one, as in Python: "abc".count("") is 4.
    if (sub.empty()) n = static_cast<std::int64_t>(utf8_length(part)) + 1;
    else
      for (std::size_t at = part.find(sub); at != std::string_view::npos; at = part.find(sub, at + sub.size())) ++n;
    out = Value(n);
    return true;
  }
  if (name == "join") {
    std::string r;
    bool first = true;
    // With a safe separator, unsafe items are escaped as they are joined, so the result can keep
    // the safe flag through text_like.
    for (const auto& item : to_items(a0)) {
      if (!item.is_string()) raise(ErrorKind::InvalidOperation, "sequence item: expected str instance, " + item.type_name() + " found");
      if (!first) r += self.is_safe() ? s : s;
      first = false;
      if (self.is_safe() && !item.is_safe()) append_escaped(r, item.as_string());
      else r += item.as_string();
    }
    out = text_like(self, std::move(r));
    return true;
  }
  if (name == "format") { out = text_like(self, brace_format(st, s, a)); return true; }
  // All three names share one digit test.
  if (name == "isdigit" || name == "isdecimal" || name == "isnumeric") { out = Value(all_chars(s, is_digit_cp)); return true; }
  if (name == "isalpha") { out = Value(all_chars(s, is_alpha_cp)); return true; }
  if (name == "isalnum") { out = Value(all_chars(s, is_alnum_cp)); return true; }
  if (name == "isspace") { out = Value(all_chars(s, is_space_cp)); return true; }
  if (name == "islower" || name == "isupper") {
    // Fails on any character of the opposite case and also needs at least one cased character:
    // "abc1".islower() is true, "123".islower() is false.
    bool cased = false, ok = true;
    std::size_t pos = 0;
    while (pos < s.size()) {
      char32_t cp = utf8_next(s, pos);
      if (name == "islower" ? is_upper_cp(cp) : is_lower_cp(cp)) ok = false;
      if (is_cased_cp(cp)) cased = true;
    }
    out = Value(ok && cased);
    return true;
  }
  // E.g. "Hello World" is true; "hello" is false because its title form differs; "123" is false
  // because it equals its lowercase form.
  if (name == "istitle") { out = Value(!s.empty() && py_title(s) == s && s != to_lower(s)); return true; }
  if (name == "splitlines") { out = list_of(splitlines_text(s, a0.truthy())); return true; }
  if (name == "zfill") {
    std::int64_t w = int_arg(a0, 0, "zfill");
    std::int64_t n = static_cast<std::int64_t>(utf8_length(s));
    if (w <= n) { out = self; return true; }
    std::string r = s;
    // Zeros go after a leading sign: "-42".zfill(5) gives "-0042". The width counts code points.
    std::size_t at = (!r.empty() && (r[0] == '-' || r[0] == '+')) ? 1 : 0;
    r.insert(at, static_cast<std::size_t>(w - n), '0');
    out = Value(std::move(r));
    return true;
  }
  if (name == "center" || name == "ljust" || name == "rjust") {
    std::int64_t w = int_arg(a0, 0, name.data());
    // A non-string fill falls back to a space; the fill must be one code point but may span
    // several bytes.
    std::string fill = a1.is_string() ? a1.as_string() : " ";
    if (utf8_length(fill) != 1) raise(ErrorKind::InvalidOperation, "The fill character must be exactly one character long");
    out = text_like(self, pad(s, w, fill, name == "center" ? 0 : name == "ljust" ? -1 : 1));
    return true;
  }
  if (name == "partition" || name == "rpartition") {
    const std::string& sep = str_arg(a0, name.data());
    if (sep.empty()) raise(ErrorKind::InvalidOperation, "empty separator");
    std::size_t at = name == "partition" ? s.find(sep) : s.rfind(sep);
    if (at == std::string::npos) {
      // When the separator is absent, partition puts the whole text first and rpartition puts it
      // last.
      out = name == "partition" ? Value::tuple({Value(s), Value(""), Value("")}) : Value::tuple({Value(""), Value(""), Value(s)});
    } else {
      out = Value::tuple({Value(s.substr(0, at)), Value(sep), Value(s.substr(at + sep.size()))});
    }
    return true;
  }
  if (name == "removeprefix") {
    const std::string& p = str_arg(a0, name.data());
    // An empty prefix matches at the start and leaves the text unchanged.
    out = text_like(self, s.starts_with(p) ? s.substr(p.size()) : s);
    return true;
  }
  if (name == "removesuffix") {
    const std::string& p = str_arg(a0, name.data());
    out = text_like(self, !p.empty() && s.ends_with(p) ? s.substr(0, s.size() - p.size()) : s);
    return true;
  }
  return false;
}

bool list_method(const Value& self, std::string_view name, const CallArgs& a, Value& out) {
  const List& l = self.as_list();
  if (name == "index") {
    for (std::size_t i = 0; i < l.size(); ++i)
      if (values_equal(l[i], a.arg(0))) { out = Value(static_cast<std::int64_t>(i)); return true; }
    // raise does not return, so a missing item ends here with an error.
    raise(ErrorKind::InvalidOperation, a.arg(0).repr() + " is not in list");
  }
  if (name == "count") {
    std::int64_t n = 0;
    for (const auto& v : l) n += values_equal(v, a.arg(0)) ? 1 : 0;
    out = Value(n);
    return true;
  }
  // copy returns the value itself, which serves because no method changes it.
  if (name == "copy") { out = self; return true; }
  if (in(kListMethods, name)) raise(ErrorKind::InvalidOperation, "lists are read-only in templates; '" + std::string(name) + "' cannot change them");
  return false;
}

bool map_method(const Value& self, std::string_view name, const CallArgs& a, Value& out) {
  const Map& m = self.as_map();
  if (name == "items") {
    List l;
    l.reserve(m.size());
    // Pairs come as (key, value) tuples in the map's iteration order.
    for (const auto& [k, v] : m) l.push_back(Value::tuple({Value(k), v}));
    out = Value(std::move(l));
    return true;
  }
  if (name == "keys") {
    List l;
    l.reserve(m.size());
    for (const auto& [k, v] : m) l.emplace_back(k);
    out = Value(std::move(l));
    return true;
  }
  if (name == "values") {
    List l;
    l.reserve(m.size());
    for (const auto& [k, v] : m) l.push_back(v);
    out = Value(std::move(l));
    return true;
  }
  if (name == "get") {
    const Value& key = a.arg(0);
    // Non-string keys are looked up by their text form, so get(1) finds the key "1"; a missing key
    // gives the second positional argument, or none.
    const Value* v = key.is_string() ? m.find(key.as_string()) : m.find(key.to_string());
    out = v ? *v : (a.positional.size() > 1 ? a.positional[1] : Value::none());
    return true;
  }
  if (name == "copy") { out = self; return true; }
  // Refused names raise instead of returning false, so the call fails rather than falling through
  // to other lookups.
  if (in(kMapMethods, name)) raise(ErrorKind::InvalidOperation, "maps are read-only in templates; '" + std::string(name) + "' cannot change them");
  return false;
}

}  // namespace

// A check by name only: for lists and maps it is also true for the refused names, whose calls then
// raise.
bool has_method(const Value& obj, std::string_view name) {
  if (obj.is_string()) return in(kStringMethods, name);
  if (obj.is_list()) return in(kListMethods, name);
  if (obj.is_map()) return in(kMapMethods, name);
  return false;
}

// Values of other kinds have no methods and give false.
bool call_method(State& st, const Value& obj, std::string_view name, const CallArgs& args, Value& out) {
  if (obj.is_string()) return string_method(st, obj, name, args, out);
  if (obj.is_list()) return list_method(obj, name, args, out);
  if (obj.is_map()) return map_method(obj, name, args, out);
  return false;
}

// The result keeps the safe flag of like, so methods on safe text return safe text.
Value text_like(const Value& like, std::string text) { return Value::string(std::move(text), like.is_safe()); }

}  // namespace jinja::detail
