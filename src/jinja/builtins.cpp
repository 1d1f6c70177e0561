// The standard filters, tests and globals, with the behaviour template authors know.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "jinja/interp.h"
#include "jinja/text.h"

namespace jinja::detail {

// Produces `<Namespace {'k': v, ...}>` in the map's iteration order, each key quoted as a Python
// string literal and each value through repr.
std::string NamespaceObject::to_string() const {
  std::string out = "<Namespace {";
  bool first = true;
  for (const auto& [k, v] : attrs) {
    if (!first) out += ", ";
    first = false;
    out += python_repr_string(k) + ": " + v.repr();
  }
  return out + "}>";
}

// Maps a call's arguments onto named parameter slots: positional values fill slots in order, then
// each keyword goes to the slot with the same name. The Bound holds pointers into args, so args
// must outlive it. Example: names {"value", "width"} with positional (s) and keyword width=10
// gives v[0] = s and v[1] = 10. Too many positional values, or a keyword matching no name, raises
// TooManyArguments.
Bound bind(const CallArgs& args, std::initializer_list<const char*> names, const char* who) {
  static const Value undefined;
  Bound b;
  b.n = names.size();
  // Every slot up to kMax, not only the first n, starts at the shared static undefined, so any
  // unfilled slot reads as undefined.
  for (std::size_t i = 0; i < Bound::kMax; ++i) b.v[i] = &undefined;
  if (args.positional.size() > names.size())
    raise(ErrorKind::TooManyArguments, std::string(who) + " takes at most " + std::to_string(names.size() - 1) + " argument(s)");
  for (std::size_t i = 0; i < args.positional.size(); ++i) b.v[i] = &args.positional[i];
  for (const auto& [k, v] : args.kwargs) {
    // i ends equal to names.size() exactly when no name matches the keyword.
    std::size_t i = 0;
    for (const char* n : names) {
      if (k == n) break;
      ++i;
    }
    if (i == names.size()) raise(ErrorKind::TooManyArguments, std::string(who) + " got an unexpected keyword argument '" + std::string(k) + "'");
    b.v[i] = &v;
  }
  return b;
}

std::string str(const Value& v) { return v.to_string(); }

// Three-way comparison returning -1, 0 or 1. Two integral numbers compare as int64, any float
// makes both doubles; strings compare bytewise; lists compare element by element up to the first
// unequal pair, then by length. Every other pairing raises, UndefinedError first when either side
// is undefined.
int compare(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) {
    // `a > b` converts to 0 or 1, so the expression yields only -1, 0 or 1.
    if (!a.is_float() && !b.is_float()) return a.as_int() < b.as_int() ? -1 : a.as_int() > b.as_int();
    double x = a.as_float(), y = b.as_float();
    return x < y ? -1 : x > y;
  }
  if (a.is_string() && b.is_string()) {
    int c = a.as_string().compare(b.as_string());
    return c < 0 ? -1 : c > 0;
  }
  if (a.is_list() && b.is_list()) {
    const List& x = a.as_list();
    const List& y = b.as_list();
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
      // Checking equality first skips equal elements, so only the first differing pair is ever
      // ordered.
      if (values_equal(x[i], y[i])) continue;
      return compare(x[i], y[i]);
    }
    // A proper prefix sorts first: [1, 2] against [1, 2, 3] gives -1.
    return x.size() < y.size() ? -1 : x.size() > y.size();
  }
  if (a.is_undefined()) raise(ErrorKind::UndefinedError, a.undefined_hint().empty() ? "value is undefined" : a.undefined_hint());
  if (b.is_undefined()) raise(ErrorKind::UndefinedError, b.undefined_hint().empty() ? "value is undefined" : b.undefined_hint());
  raise(ErrorKind::InvalidOperation, "'<' not supported between instances of '" + a.type_name() + "' and '" + b.type_name() + "'");
}

// Implements `item in c`: substring search in strings (a non-string item raises), values_equal
// membership in lists, key lookup in maps and namespace objects where a non-string item simply
// gives false, and false for undefined.
bool contains(const Value& c, const Value& item) {
  switch (c.kind()) {
    case Value::Kind::String:
      if (!item.is_string()) raise(ErrorKind::InvalidOperation, "'in <string>' requires string as left operand, not " + item.type_name());
      return c.as_string().find(item.as_string()) != std::string::npos;
    case Value::Kind::List:
      for (const auto& v : c.as_list())
        if (values_equal(v, item)) return true;
      return false;
    case Value::Kind::Map: return item.is_string() && c.as_map().contains(item.as_string());
    case Value::Kind::Undefined: return false;
    case Value::Kind::Object:
      if (auto* ns = dynamic_cast<const NamespaceObject*>(c.as_object())) return item.is_string() && ns->attrs.contains(item.as_string());
      // Objects other than namespaces fall into the default case and raise.
      [[fallthrough]];
    default: raise(ErrorKind::InvalidOperation, "argument of type '" + c.type_name() + "' is not iterable");
  }
}

// Turns a value into the list filters iterate: a list is copied, a map gives its keys, a string
// gives one element per UTF-8 character carrying the string's safe flag, undefined gives an empty
// list, and anything else raises.
List to_items(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::List: return v.as_list();
    case Value::Kind::Undefined: return {};
    case Value::Kind::Map: {
      List out;
      out.reserve(v.as_map().size());
      for (const auto& [k, x] : v.as_map()) out.emplace_back(k);
      return out;
    }
    case Value::Kind::String: {
      List out;
      for (auto& ch : utf8_chars(v.as_string())) out.push_back(Value::string(std::move(ch), v.is_safe()));
      return out;
    }
    default: raise(ErrorKind::InvalidOperation, "'" + v.type_name() + "' object is not iterable");
  }
}

namespace {

// ---- formatting ----

std::string format_int_spec(std::int64_t v, bool plus, bool space) {
  // A leading plus wins over a space when both flags are set; negative numbers keep only their own
  // minus.
  std::string s = std::to_string(v);
  if (v >= 0 && plus) s = "+" + s;
  else if (v >= 0 && space) s = " " + s;
  return s;
}

// Formats one double with a printf spec built by format_one, which passes only the f, F, e, E, g
// and G conversions.
std::string c_format(const char* spec, double v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, spec, v);
  return buf;
}

// Formats one printf conversion: builds the body for conv, then pads to width counting UTF-8
// characters, not bytes. '-' left-aligns and overrides '0'; zero padding goes after any sign and
// never applies to s or r. Example: %05d of -42 builds "-42", three characters, so two zeros go in
// at index 1, giving "-0042".
std::string format_one(char conv, const std::string& flags, int width, int prec, const Value& v) {
  bool left = flags.find('-') != std::string::npos;
  bool zero = flags.find('0') != std::string::npos && !left;
  bool plus = flags.find('+') != std::string::npos;
  bool space = flags.find(' ') != std::string::npos;
  bool alt = flags.find('#') != std::string::npos;
  std::string body;
  auto need_number = [&]() {
    if (!v.is_number()) raise(ErrorKind::InvalidOperation, std::string("%") + conv + " format: a real number is required, not " + v.type_name());
  };
  switch (conv) {
    // Precision on %s keeps that many characters; utf8_offset turns the count into a byte position
    // so no character is split.
    case 's': body = v.to_string(); if (prec >= 0) body = body.substr(0, utf8_offset(body, static_cast<std::size_t>(prec))); break;
    case 'r': body = v.is_string() ? python_repr_string(v.as_string()) : v.repr(); break;
    case 'd': case 'i': case 'u': {
      need_number();
      // Floats are truncated toward zero, so %d of -2.7 gives -2.
      std::int64_t i = v.is_float() ? static_cast<std::int64_t>(std::trunc(v.as_float())) : v.as_int();
      body = format_int_spec(i, plus, space);
      // Precision on integers is a minimum digit count after any sign: %.3d of 7 gives "007", and
      // of -7 gives "-007".
      if (prec >= 0) {
        bool neg = body[0] == '-' || body[0] == '+' || body[0] == ' ';
        std::string digits = neg ? body.substr(1) : body;
        while (static_cast<int>(digits.size()) < prec) digits = "0" + digits;
        body = (neg ? body.substr(0, 1) : "") + digits;
      }
      break;
    }
    case 'x': case 'X': case 'o': {
      if (!v.is_int() && !v.is_bool()) raise(ErrorKind::InvalidOperation, std::string("%") + conv + " format: an integer is required, not " + v.type_name());
      std::int64_t i = v.as_int();
      char buf[40];
      // The magnitude is formatted unsigned and the sign added afterwards, so %x of -255 gives
      // "-ff" and %#x gives "-0xff".
      std::snprintf(buf, sizeof buf, conv == 'x' ? "%llx" : conv == 'X' ? "%llX" : "%llo", static_cast<unsigned long long>(i < 0 ? -i : i));
      body = buf;
      if (alt) body = (conv == 'o' ? "0o" : conv == 'x' ? "0x" : "0X") + body;
      if (i < 0) body = "-" + body;
      else if (plus) body = "+" + body;
      break;
    }
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': {
      need_number();
      std::string spec = "%";
      if (plus) spec += '+';
      if (space) spec += ' ';
      if (alt) spec += '#';
      // Precision defaults to 6, as in C printf.
      spec += "." + std::to_string(prec < 0 ? 6 : prec) + conv;
      body = c_format(spec.c_str(), v.as_float());
      break;
    }
    // A string argument is used as it is; any other value is read as an integer code point and
    // encoded as UTF-8.
    case 'c':
      if (v.is_string()) body = v.as_string();
      else { body.clear(); utf8_append(body, static_cast<char32_t>(v.as_int())); }
      break;
    default: raise(ErrorKind::InvalidOperation, std::string("unsupported format character '") + conv + "'");
  }
  int len = static_cast<int>(utf8_length(body));
  if (width > len) {
    std::size_t padn = static_cast<std::size_t>(width - len);
    if (left) body += std::string(padn, ' ');
    else if (zero && conv != 's' && conv != 'r') {
      std::size_t at = (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
      body.insert(at, padn, '0');
    } else body = std::string(padn, ' ') + body;
  }
  return body;
}

}  // namespace

// Implements Python's `%` string operator. A tuple supplies positional arguments, a map supplies
// `%(key)` lookups, and any other value is the single argument. Each spec is read as
// [(key)][flags][* or width][.precision][l/h/L]conversion and passed to format_one. Example:
// "%-4s|%03d" with ("ab", 5) gives "ab  |005".
std::string percent_format(const std::string& fmt, const Value& args) {
  List positional;
  const Map* named = nullptr;
  if (args.is_tuple()) positional = args.as_list();
  else if (args.is_map()) named = &args.as_map();
  else positional.push_back(args);
  std::size_t next = 0;
  std::string out;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') { out += fmt[i]; continue; }
    if (++i >= fmt.size()) raise(ErrorKind::InvalidOperation, "incomplete format");
    // "%%" writes one percent sign and uses no argument.
    if (fmt[i] == '%') { out += '%'; continue; }
    const Value* value = nullptr;
    if (fmt[i] == '(') {
      std::size_t close = fmt.find(')', i);
      if (close == std::string::npos) raise(ErrorKind::InvalidOperation, "incomplete format key");
      std::string key = fmt.substr(i + 1, close - i - 1);
      if (!named) raise(ErrorKind::InvalidOperation, "format requires a mapping");
      value = named->find(key);
      if (!value) raise(ErrorKind::InvalidOperation, "format key '" + key + "' not found");
      // Leaves i just past ')' so flag parsing starts after the key.
      i = close + 1;
    }
    std::string flags;
    while (i < fmt.size() && std::string_view("-+ #0").find(fmt[i]) != std::string_view::npos) flags += fmt[i++];
    int width = 0, prec = -1;
    // Returns the keyed value when there is one, otherwise the next positional argument; a `*`
    // width and the value itself each take one positional argument in that order.
    auto take = [&]() -> const Value& {
      if (value) return *value;
      if (next >= positional.size()) raise(ErrorKind::InvalidOperation, "not enough arguments for format string");
      return positional[next++];
    };
    if (i < fmt.size() && fmt[i] == '*') { width = static_cast<int>(take().as_int()); ++i; }
    while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i]))) width = std::min(width * 10 + (fmt[i++] - '0'), 100000);
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      prec = 0;
      while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i]))) prec = std::min(prec * 10 + (fmt[i++] - '0'), 1000);
    }
    while (i < fmt.size() && (fmt[i] == 'l' || fmt[i] == 'h' || fmt[i] == 'L')) ++i;
    if (i >= fmt.size()) raise(ErrorKind::InvalidOperation, "incomplete format");
    const Value& v = value ? *value : take();
    out += format_one(fmt[i], flags, width, prec, v);
  }
  // Unused positional arguments raise as in Python; with a mapping, unused keys are allowed.
  if (!named && next < positional.size()) raise(ErrorKind::InvalidOperation, "not all arguments converted during string formatting");
  return out;
}

// Implements str.format: `{{` and `}}` are literal braces, and each field is
// `{name.attr[key]!r:spec}`. An empty name takes the next automatic index, a leading digit an
// explicit index, and anything else a keyword argument; the attribute and item parts then go
// through get_attr and get_item in order. The spec supports fill and align, sign flags, a zero
// flag, width, comma grouping, precision and a type letter.
std::string brace_format(State& st, const std::string& fmt, const CallArgs& args) {
  std::string out;
  std::size_t auto_index = 0;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c == '}') {
      // A lone '}' is copied as it is; "}}" also writes a single '}'.
      if (i + 1 < fmt.size() && fmt[i + 1] == '}') ++i;
      out += '}';
      continue;
    }
    if (c != '{') { out += c; continue; }
    if (i + 1 < fmt.size() && fmt[i + 1] == '{') { out += '{'; ++i; continue; }
    // The field runs to the first '}' after the opening brace.
    std::size_t close = fmt.find('}', i);
    if (close == std::string::npos) raise(ErrorKind::InvalidOperation, "Single '{' encountered in format string");
    std::string field = fmt.substr(i + 1, close - i - 1);
    i = close;
    std::string spec;
    if (auto colon = field.find(':'); colon != std::string::npos) { spec = field.substr(colon + 1); field = field.substr(0, colon); }
    bool repr = false;
    // Only "!r" changes the output; any other conversion letter is dropped and the value formats
    // normally.
    if (auto bang = field.find('!'); bang != std::string::npos) { repr = field.substr(bang + 1) == "r"; field = field.substr(0, bang); }
    std::string head = field, rest;
    if (auto dot = field.find_first_of(".["); dot != std::string::npos) { head = field.substr(0, dot); rest = field.substr(dot); }
    Value v;
    if (head.empty()) v = args.arg(auto_index++);
    else if (std::isdigit(static_cast<unsigned char>(head[0]))) v = args.arg(static_cast<std::size_t>(std::atoi(head.c_str())));
    else if (const Value* k = args.kwarg(head)) v = *k;
    else raise(ErrorKind::InvalidOperation, "KeyError: '" + head + "'");
    while (!rest.empty()) {
      if (rest[0] == '.') {
        std::size_t end = rest.find_first_of(".[", 1);
        v = get_attr(st, v, rest.substr(1, end == std::string::npos ? std::string::npos : end - 1));
        rest = end == std::string::npos ? "" : rest.substr(end);
      } else {
        std::size_t end = rest.find(']');
        std::string key = rest.substr(1, end - 1);
        // Bracket keys that parse as base-10 integers index with an integer, others with the
        // string: `{0[1]}` takes element 1, `{0[a]}` looks up "a".
        auto idx = parse_python_int(key, 10);
        v = get_item(st, v, idx ? Value(*idx) : Value(key));
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
      }
    }
    if (repr) { out += v.is_string() ? python_repr_string(v.as_string()) : v.repr(); continue; }
    if (spec.empty()) { out += v.to_string(); continue; }
    // [[fill]align][sign][#][0][width][,][.precision][type]
    std::size_t p = 0;
    char fill = ' ', align = '\0';
    // A fill character is recognised only when the second character is an align mark: "*^9"
    // centres with '*', while "^9" centres with spaces.
    if (spec.size() >= 2 && std::string_view("<>^=").find(spec[1]) != std::string_view::npos) { fill = spec[0]; align = spec[1]; p = 2; }
    else if (!spec.empty() && std::string_view("<>^=").find(spec[0]) != std::string_view::npos) { align = spec[0]; p = 1; }
    std::string flags;
    while (p < spec.size() && std::string_view("+- #").find(spec[p]) != std::string_view::npos) flags += spec[p++];
    // A '0' before the width means zero fill with padding placed after the sign, unless an
    // alignment was already given.
    if (p < spec.size() && spec[p] == '0') { if (!align) { fill = '0'; align = '='; } ++p; }
    int width = 0;
    while (p < spec.size() && std::isdigit(static_cast<unsigned char>(spec[p]))) width = std::min(width * 10 + (spec[p++] - '0'), 100000);
    bool comma = false;
    if (p < spec.size() && spec[p] == ',') { comma = true; ++p; }
    int prec = -1;
    if (p < spec.size() && spec[p] == '.') { ++p; prec = 0; while (p < spec.size() && std::isdigit(static_cast<unsigned char>(spec[p]))) prec = std::min(prec * 10 + (spec[p++] - '0'), 1000); }
    char type = p < spec.size() ? spec[p] : '\0';
    std::string body;
    // Chooses the body: no type on a non-number, or type 's', uses to_string; a float with no type
    // uses 'g' when a precision is given, else format_float; no type or 'd' on other numbers goes
    // through %d; '%' multiplies by 100 and formats as 'f' before appending the percent sign.
    if (type == '\0' && !v.is_number()) body = v.to_string();
    else if (type == 's') body = v.to_string();
    else if (type == '\0' && v.is_float()) body = prec >= 0 ? format_one('g', flags, 0, prec, v) : format_float(v.as_float());
    else if (type == '\0' || type == 'd') body = format_one('d', flags, 0, -1, v);
    else body = format_one(type == '%' ? 'f' : type, flags, 0, prec, type == '%' ? Value(v.as_float() * 100) : v);
    if (type == '%') body += '%';
    // Commas go every three digits leftward from the decimal point, never before a leading sign.
    // Example: "1234567.5" gets a comma at 4, then at 1, giving "1,234,567.5".
    if (comma) {
      std::size_t start = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
      std::size_t end = body.find('.');
      if (end == std::string::npos) end = body.size();
      for (std::ptrdiff_t k = static_cast<std::ptrdiff_t>(end) - 3; k > static_cast<std::ptrdiff_t>(start); k -= 3) body.insert(static_cast<std::size_t>(k), ",");
    }
    // Without an explicit alignment numbers go right and everything else left, as in Python.
    if (!align) align = v.is_number() && type != 's' ? '>' : '<';
    int len = static_cast<int>(utf8_length(body));
    if (width > len) {
      std::size_t n = static_cast<std::size_t>(width - len);
      if (align == '<') body += std::string(n, fill);
      else if (align == '>') body = std::string(n, fill) + body;
      else if (align == '^') body = std::string(n / 2, fill) + body + std::string(n - n / 2, fill);
      else {
        // '=' puts the padding between the sign and the digits: width 6 with zero fill turns "-42"
        // into "-00042".
        std::size_t at = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
        body.insert(at, n, fill);
      }
    }
    out += body;
  }
  return out;
}

namespace {

using F = Value (*)(State&, const CallArgs&);

// The filter's input: the first positional argument.
const Value& in0(const CallArgs& a) { return a.arg(0); }

std::string soft(const Value& v) { return v.to_string(); }

// A filter's text input without copying it when it already is a text.
class TextRef {
 public:
  // Points at the value's own string when it holds one, otherwise at owned_, a converted copy. The
  // value must outlive the TextRef, and since p_ may point at this object's own owned_, each
  // TextRef is used where it is built.
  explicit TextRef(const Value& v) : p_(v.is_string() ? &v.as_string() : nullptr) {
    if (!p_) {
      owned_ = v.to_string();
      p_ = &owned_;
    }
  }
  const std::string& get() const { return *p_; }

 private:
  std::string owned_;
  const std::string* p_;
};

[[noreturn]] void undefined_error(const Value& v) {
  raise(ErrorKind::UndefinedError, v.undefined_hint().empty() ? "value is undefined" : v.undefined_hint());
}

// Ints and bools pass through, floats are truncated toward zero by the cast, undefined raises
// UndefinedError, and other types raise InvalidOperation naming the caller.
std::int64_t to_int(const Value& v, const char* who) {
  if (v.is_int() || v.is_bool()) return v.as_int();
  if (v.is_float()) return static_cast<std::int64_t>(v.as_float());
  if (v.is_undefined()) undefined_error(v);
  raise(ErrorKind::InvalidOperation, std::string(who) + ": expected an integer, got " + v.type_name());
}

// Resolves "a.b.0" style attribute paths as the sort, map and group filters do.
Value attr_path(State& st, const Value& item, const std::string& path) {
  // Splits the path on '.' and looks each part up with get_item; a part that starts with a digit
  // and parses as an integer becomes an integer index, so "rows.0.name" takes element 0 of rows,
  // then its name. An empty path makes one lookup of the empty key, because the loop runs while
  // start <= size.
  Value cur = item;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t dot = path.find('.', start);
    std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    auto idx = parse_python_int(part, 10);
    cur = idx && !part.empty() && std::isdigit(static_cast<unsigned char>(part[0])) ? get_item(st, cur, Value(*idx)) : get_item(st, cur, Value(part));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return cur;
}

// With no attribute the key is the item itself; when not case sensitive, string keys are
// lowercased so "B" and "b" compare equal.
Value key_of(State& st, const Value& item, const Value& attribute, bool case_sensitive) {
  Value v = attribute.is_absent() ? item : attr_path(st, item, attribute.to_string());
  if (!case_sensitive && v.is_string()) return Value(to_lower(v.as_string()));
  return v;
}

// Stable sort by one or more keys. A string attribute is split on commas and each piece trimmed,
// so "a, b" sorts by a and then by b; a non-string attribute is one key. Items are paired with
// their original index, the pairs are sorted, and items are copied out once at the end. reverse
// flips the comparison, so equal keys still keep their input order.
void sort_values(State& st, List& items, const Value& attribute, bool case_sensitive, bool reverse) {
  std::vector<std::string> attrs;
  if (attribute.is_string()) {
    std::string s = attribute.as_string();
    std::size_t start = 0;
    for (;;) {
      std::size_t comma = s.find(',', start);
      attrs.emplace_back(strip_text(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start), nullptr, true, true));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else if (!attribute.is_absent()) {
    attrs.push_back(attribute.to_string());
  }
  // With zero or one key each item gets a single key value.
  if (attrs.size() <= 1) {
    // One key per item: no list of keys to build.
    std::vector<std::pair<Value, std::size_t>> single;
    single.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
      single.emplace_back(key_of(st, items[i], attrs.empty() ? Value() : Value(attrs[0]), case_sensitive), i);
    std::stable_sort(single.begin(), single.end(), [&](const auto& x, const auto& y) {
      int c = compare(x.first, y.first);
      return reverse ? c > 0 : c < 0;
    });
    List out;
    out.reserve(items.size());
    for (auto& [k, i] : single) out.push_back(items[i]);
    items = std::move(out);
    return;
  }
  std::vector<std::pair<List, std::size_t>> keyed;
  keyed.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    List keys;
    if (attrs.empty()) keys.push_back(key_of(st, items[i], Value(), case_sensitive));
    for (const auto& a : attrs) keys.push_back(key_of(st, items[i], Value(a), case_sensitive));
    keyed.emplace_back(std::move(keys), i);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
    for (std::size_t k = 0; k < x.first.size(); ++k) {
      int c = compare(x.first[k], y.first[k]);
      if (c != 0) return reverse ? c > 0 : c < 0;
    }
    // All keys equal: report not-less so the stable sort keeps input order.
    return false;
  });
  List out;
  out.reserve(items.size());
  for (auto& [k, i] : keyed) out.push_back(items[i]);
  items = std::move(out);
}

// ---- filters ----

Value f_abs(State&, const CallArgs& a) {
  auto b = bind(a, {"value"}, "abs");
  const Value& v = b[0];
  if (v.is_float()) return Value(std::fabs(v.as_float()));
  if (v.is_int() || v.is_bool()) {
    // INT64_MIN has no positive int64 counterpart, so it raises instead of wrapping.
    if (v.as_int() == std::numeric_limits<std::int64_t>::min()) raise(ErrorKind::InvalidOperation, "integer overflow");
    return Value(v.as_int() < 0 ? -v.as_int() : v.as_int());
  }
  if (v.is_undefined()) undefined_error(v);
  raise(ErrorKind::InvalidOperation, "bad operand type for abs(): '" + v.type_name() + "'");
}

Value f_attr(State& st, const CallArgs& a) {
  auto b = bind(a, {"value", "name"}, "attr");
  const Value& v = b[0];
  std::string n = b[1].to_string();
  if (v.is_undefined()) undefined_error(v);
  // A mapping gives undefined unless the name is one of its methods, so attr reads attributes and
  // never map entries.
  if (v.is_map() && !has_method(v, n)) return make_undefined_attr(v, n);
  return get_attr(st, v, n);
}

// Splits items into lists of linecount, filling only the last list with fill_with when given.
// Example: five items, count 2, fill x give [a, b], [c, d], [e, x]. A negative count never equals
// a batch size, so every item lands in one batch.
Value f_batch(State&, const CallArgs& a) {
  auto b = bind(a, {"value", "linecount", "fill_with"}, "batch");
  std::int64_t n = to_int(b[1], "batch");
  List out, cur;
  // Python's generator: a full batch is emitted before the next item joins, so 0 yields an empty one.
  for (auto& item : to_items(b[0])) {
    if (static_cast<std::int64_t>(cur.size()) == n) {
      out.emplace_back(std::move(cur));
      cur.clear();
    }
    cur.push_back(std::move(item));
  }
  if (!cur.empty()) {
    if (!b[2].is_absent()) while (static_cast<std::int64_t>(cur.size()) < n) cur.push_back(b[2]);
    out.emplace_back(std::move(cur));
  }
  return Value(std::move(out));
}

Value f_capitalize(State& st, const CallArgs& a) {
  Value r;
  // Capitalisation goes through the string's own capitalize method, on a string that keeps the
  // input's safe flag.
  Value s = Value::string(soft(in0(a)), in0(a).is_safe());
  call_method(st, s, "capitalize", CallArgs{}, r);
  return r;
}

Value f_center(State&, const CallArgs& a) {
  auto b = bind(a, {"value", "width"}, "center");
  TextRef s_ref(b[0]);
  const std::string& s = s_ref.get();
  std::int64_t width = b.has(1) ? to_int(b[1], "center") : 80;
  std::int64_t n = static_cast<std::int64_t>(utf8_length(s));
  if (width <= n) return text_like(b[0], s);
  // Python's str.center split: "ab" in width 5 gives marg 3 and left 1 + (3 & 5 & 1) = 2, so "  ab
  // ".
  std::int64_t marg = width - n, left = marg / 2 + (marg & width & 1);
  return text_like(b[0], std::string(static_cast<std::size_t>(left), ' ') + s + std::string(static_cast<std::size_t>(marg - left), ' '));
}

Value f_default(State&, const CallArgs& a) {
  auto b = bind(a, {"value", "default_value", "boolean"}, "default");
  // With boolean true, falsy values such as "" or 0 are replaced as well as undefined; the
  // replacement defaults to an empty string.
  bool boolean = b[2].truthy();
  if (b[0].is_undefined() || (boolean && !b[0].truthy())) return b.has(1) ? b[1] : Value("");
  return b[0];
}

Value f_dictsort(State& st, const CallArgs& a) {
  auto b = bind(a, {"value", "case_sensitive", "by", "reverse"}, "dictsort");
  if (!b[0].is_map()) raise(ErrorKind::InvalidOperation, "dictsort expects a mapping, got " + b[0].type_name());
  // by selects the tuple element to sort on: "key" becomes attribute path "0" and "value" path "1"
  // into each (key, value) tuple.
  std::string by = b.has(2) ? b[2].to_string() : "key";
  if (by != "key" && by != "value") raise(ErrorKind::InvalidOperation, "You can only sort by either \"key\" or \"value\"");
  List items;
  for (const auto& [k, v] : b[0].as_map()) items.push_back(Value::tuple({Value(k), v}));
  sort_values(st, items, Value(by == "key" ? "0" : "1"), b[1].truthy(), b[3].truthy());
  return Value(std::move(items));
}

Value f_escape(State&, const CallArgs& a) {
  const Value& v = in0(a);
  // Safe input passes through unchanged; anything else is converted, HTML-escaped and marked safe.
  if (v.is_safe()) return v;
  if (v.is_absent() && v.is_none()) return Value::safe("None");
  return Value::safe(escape_html(soft(v)));
}

// Escapes even safe input, so existing markup is escaped again.
Value f_forceescape(State&, const CallArgs& a) { return Value::safe(escape_html(soft(in0(a)))); }

// Formats a byte count with decimal (kB, MB...) or binary (KiB, MiB...) units and one decimal
// place. Example: 1500 decimal stops at the first unit, 1000², with prefix kB, and prints 1000 ×
// 1500 / 10⁶ = "1.5 kB". Strings must parse as floats; other non-numbers raise.
Value f_filesizeformat(State&, const CallArgs& a) {
  auto b = bind(a, {"value", "binary"}, "filesizeformat");
  double bytes;
  if (b[0].is_number()) bytes = b[0].as_float();
  else if (b[0].is_string()) {
    auto f = parse_python_float(b[0].as_string());
    if (!f) raise(ErrorKind::InvalidOperation, "could not convert string to float: " + python_repr_string(b[0].as_string()));
    bytes = *f;
  } else raise(ErrorKind::InvalidOperation, "filesizeformat expects a number, got " + b[0].type_name());
  bool binary = b[1].truthy();
  double base = binary ? 1024 : 1000;
  static const char* bin[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
  static const char* dec[] = {"kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  // Exactly one gives the singular; anything below the base prints whole bytes, truncated.
  if (bytes == 1) return Value("1 Byte");
  if (bytes < base) return Value(std::to_string(static_cast<std::int64_t>(bytes)) + " Bytes");
  double unit = base;
  const char* prefix = "";
  // At index i the limit is base^(i+2) and the printed value is bytes / base^(i+1); past the last
  // prefix the loop ends on the largest unit.
  for (int i = 0; i < 8; ++i) {
    unit = std::pow(base, i + 2);
    prefix = binary ? bin[i] : dec[i];
    if (bytes < unit) break;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f %s", base * bytes / unit, prefix);
  return Value(std::string(buf));
}

Value f_first(State&, const CallArgs& a) {
  // The list case reads the first element in place instead of copying the list through to_items.
  if (in0(a).is_list()) return in0(a).as_list().empty() ? Value::undefined("No first item, sequence was empty.") : in0(a).as_list().front();
  List l = to_items(in0(a));
  return l.empty() ? Value::undefined("No first item, sequence was empty.") : l.front();
}
Value f_last(State&, const CallArgs& a) {
  List l = to_items(in0(a));
  return l.empty() ? Value::undefined("No last item, sequence was empty.") : l.back();
}

// Numbers convert, strings are parsed, and everything else, including an unparsable string, gives
// the default, 0.0 when none is given.
Value f_float(State&, const CallArgs& a) {
  auto b = bind(a, {"value", "default"}, "float");
  Value dflt = b.has(1) ? b[1] : Value(0.0);
  const Value& v = b[0];
  if (v.is_number()) return Value(v.as_float());
  if (v.is_string()) {
    auto f = parse_python_float(v.as_string());
    return f ? Value(*f) : dflt;
  }
  return dflt;
}

// Percent formatting of the input: keyword arguments become a mapping for `%(name)s` fields,
// otherwise the positional arguments after the input become a tuple; using both raises. With a
// safe format string, each unsafe string argument is HTML-escaped before formatting and the result
// is safe.
Value f_format(State&, const CallArgs& a) {
  if (!a.kwargs.empty() && a.positional.size() > 1) raise(ErrorKind::InvalidOperation, "can't handle positional and keyword arguments at the same time");
  std::string fmt = soft(in0(a));
  Value args;
  if (!a.kwargs.empty()) {
    Map m;
    for (const auto& [k, v] : a.kwargs) m.set(std::string(k), v);
    args = Value(std::move(m));
  } else {
    args = Value::tuple(List(a.positional.begin() + (a.positional.empty() ? 0 : 1), a.positional.end()));
  }
  if (in0(a).is_safe()) {
    // A safe format escapes what it is given, as markupsafe does.
    auto esc = [](const Value& v) { return v.is_string() && !v.is_safe() ? Value::safe(escape_html(v.as_string())) : v; };
    if (args.is_map()) {
      Map m;
      for (const auto& [k, v] : args.as_map()) m.set(k, esc(v));
      args = Value(std::move(m));
    } else {
      List l;
      for (const auto& v : args.as_list()) l.push_back(esc(v));
      args = Value::tuple(std::move(l));
    }
    return Value::safe(percent_format(fmt, args));
  }
  return text_like(in0(a), percent_format(fmt, args));
}

// Sorts items stably by key, then turns each run of equal keys into a (grouper, list) tuple. Not
// case sensitive, keys are lowercased for sorting and grouping, and the grouper is recomputed
// unfolded from the group's first item, so "Ab" then "ab" group under "Ab". Undefined keys are
// replaced by default when one is given.
Value f_groupby(State& st, const CallArgs& a) {
  auto b = bind(a, {"value", "attribute", "default", "case_sensitive"}, "groupby");
  List items = to_items(b[0]);
  bool cs = b[3].truthy();
  auto key = [&](const Value& item, bool fold) {
    Value k = attr_path(st, item, b[1].to_string());
    if (k.is_undefined() && b.has(2)) k = b[2];
    if (fold && k.is_string()) return Value(to_lower(k.as_string()));
    return k;
  };
  List sorted = std::move(items);
  std::vector<std::pair<Value, std::size_t>> keyed;
  for (std::size_t i = 0; i < sorted.size(); ++i) keyed.emplace_back(key(sorted[i], !cs), i);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return compare(x.first, y.first) < 0; });
  List out;
  for (std::size_t i = 0; i < keyed.size();) {
    std::size_t j = i;
    List group;
    while (j < keyed.size() && values_equal(keyed[j].first, keyed[i].first)) group.push_back(sorted[keyed[j++].second]);
    Value grouper = cs ? keyed[i].first : key(group.front(), false);
    out.push_back(Value::group_tuple({grouper, Value(std::move(group))}));
    i = j;
  }
  return Value(std::move(out));
}

Value f_indent(State&, const CallArgs& a) {
  auto b = bind(a, {"value", "width", "first", "blank"}, "indent");
  // A string width is the indent text itself; otherwise the count is clamped to 0..10000,
  // defaulting to 4 spaces.
  std::string ind = b[1].is_string() ? b[1].as_string() : std::string(static_cast<std::size_t>(b.has(1) ? std::clamp<std::int64_t>(to_int(b[1], "indent"), 0, 10000) : 4), ' ');
  // The appended newline keeps a trailing one: "a\n" splits into ["a", ""], so the output ends in
  // a newline again.
  std::string s = soft(b[0]) + "\n";
  auto lines = splitlines_text(s, false);
  std::string rv;
  // With blank set, empty lines are indented too; otherwise they stay empty. The first line is
  // indented only when first is set.
  if (b[3].truthy()) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) rv += "\n" + ind;
      rv += lines[i];
    }
  } else {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) rv += "\n" + (lines[i].empty() ? "" : ind);
      rv += lines[i];
    }
  }
  if (b[2].truthy()) rv = ind + rv;
  return text_like(b[0], rv);
}

Value f_int(State&, const CallArgs& a) {
  auto b = bind(a, {"value", "default", "base"}, "int");
  Value dflt = b.has(1) ? b[1] : Value(std::int64_t{0});
  // Base applies only to strings; a base outside 2..36 returns the default.
  int base = b.has(2) ? static_cast<int>(to_int(b[2], "int")) : 10;
  const Value& v = b[0];
  if (v.is_int() || v.is_bool()) return Value(v.as_int());
  if (v.is_float()) {
    double f = v.as_float();
    // 9.2e18 is just below INT64_MAX, about 9.22e18, so the cast stays in range; NaN and
    // infinities give the default.
    if (!std::isfinite(f) || std::fabs(f) >= 9.2e18) return dflt;
    return Value(static_cast<std::int64_t>(f));
  }
  if (v.is_string()) {
    if (base < 2 || base > 36) return dflt;
    if (auto i = parse_python_int(v.as_string(), base)) return Value(*i);
    // A string that isn't an integer in the base but parses as a float is truncated: "3.9" gives
    // 3.
    if (auto f = parse_python_float(v.as_string()); f && std::isfinite(*f) && std::fabs(*f) < 9.2e18) return Value(static_cast<std::int64_t>(*f));
  }
  return dflt;
}

Value f_items(State& st, const CallArgs& a) {
  const Value& v = in0(a);
  // Undefined gives an empty list; other non-mappings raise.
  if (v.is_undefined()) return Value(List{});
  if (!v.is_map()) raise(ErrorKind::InvalidOperation, "can only get item pairs from a mapping");
  Value out;
  call_method(st, v, "items", CallArgs{}, out);
  return out;
}

// Joins items, first mapped through attribute when given. When autoescape is on and the separator
// or any item is safe, unsafe pieces are escaped and the result is marked safe; otherwise pieces
// are concatenated as text and the result is not marked safe.
Value f_join(State& st, const CallArgs& a) {
  auto b = bind(a, {"value", "d", "attribute"}, "join");
  List items = to_items(b[0]);
  if (b.has(2))
    for (auto& item : items) item = attr_path(st, item, b[2].to_string());
  Value sep = b.has(1) ? b[1] : Value("");
  bool any_safe = sep.is_safe();
  for (const auto& i : items) any_safe |= i.is_safe();
  bool escape = autoescape(st) && any_safe;
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) {
      if (escape && !sep.is_safe()) append_escaped(out, soft(sep));
      else out += soft(sep);
    }
    if (escape && !items[i].is_safe()) append_escaped(out, soft(items[i]));
    else items[i].append_to(out);
  }
  return Value::string(std::move(out), escape);
}

Value f_length(State&, const CallArgs& a) {
  const Value& v = in0(a);
  switch (v.kind()) {
    // Strings count UTF-8 code points, lists and maps their entries, undefined counts as 0.
    case Value::Kind::String: return Value(static_cast<std::int64_t>(utf8_length(v.as_string())));
    case Value::Kind::List: return Value(static_cast<std::int64_t>(v.as_list().size()));
    case Value::Kind::Map: return Value(static_cast<std::int64_t>(v.as_map().size()));
    case Value::Kind::Undefined: return Value(std::int64_t{0});
    default: raise(ErrorKind::InvalidOperation, "object of type '" + v.type_name() + "' has no len()");
  }
}

Value f_list(State&, const CallArgs& a) { return Value(to_items(in0(a))); }
Value f_lower(State&, const CallArgs& a) { return text_like(in0(a), to_lower(TextRef(in0(a)).get())); }
Value f_upper(State&, const CallArgs& a) { return text_like(in0(a), to_upper(TextRef(in0(a)).get())); }

// Two modes. With attribute=, each item becomes its attr_path value, with default= replacing
// undefined results. With a filter name as the second positional argument, that filter runs on
// each item with the remaining positional and all keyword arguments.
Value f_map(State& st, const CallArgs& a) {
  List items = to_items(a.arg(0));
  const Value* attribute = a.kwarg("attribute");
  if (attribute || a.positional.size() < 2) {
    if (!attribute) {
      if (!a.kwargs.empty() || true) raise(ErrorKind::MissingArgument, "map requires a filter name or attribute=");
    }
    const Value* dflt = a.kwarg("default");
    for (auto& item : items) {
      Value v = attr_path(st, item, attribute->to_string());
      if (v.is_undefined() && dflt) v = *dflt;
      item = std::move(v);
    }
    return Value(std::move(items));
  }
  std::string name = a.positional[1].to_string();
  for (auto& item : items) {
    std::vector<Value> args{item};
    args.insert(args.end(), a.positional.begin() + 2, a.positional.end());
    item = call_filter(st, name, CallArgs{args, a.kwargs});
  }
  return Value(std::move(items));
}

// Returns the item with the smallest or largest key; comparison is strict, so among equal keys the
// earliest item wins. An empty sequence gives undefined.
Value minmax(State& st, const CallArgs& a, bool want_max) {
  auto b = bind(a, {"value", "case_sensitive", "attribute"}, want_max ? "max" : "min");
  List items = to_items(b[0]);
  if (items.empty()) return Value::undefined(std::string("No aggregated item, sequence was empty."));
  std::size_t best = 0;
  Value best_key = key_of(st, items[0], b[2], b[1].truthy());
  for (std::size_t i = 1; i < items.size(); ++i) {
    Value k = key_of(st, items[i], b[2], b[1].truthy());
    int c = compare(k, best_key);
    if (want_max ? c > 0 : c < 0) { best = i; best_key = k; }
  }
  return items[best];
}
Value f_max(State& st, const CallArgs& a) { return minmax(st, a, true); }
Value f_min(State& st, const CallArgs& a) { return minmax(st, a, false); }

// Python-like repr with map keys sorted, applied recursively; a one-element tuple prints as (1,),
// and undefined prints as "Undefined".
std::string pretty(const Value& v) {
  if (v.is_map()) {
    std::vector<std::pair<std::string, Value>> entries(v.as_map().begin(), v.as_map().end());
    std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::string out = "{";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i) out += ", ";
      out += python_repr_string(entries[i].first) + ": " + pretty(entries[i].second);
    }
    return out + "}";
  }
  if (v.is_list()) {
    std::string out = v.is_tuple() ? "(" : "[";
    const List& l = v.as_list();
    for (std::size_t i = 0; i < l.size(); ++i) {
      if (i) out += ", ";
      out += pretty(l[i]);
    }
    if (v.is_tuple() && l.size() == 1) out += ",";
    return out + (v.is_tuple() ? ")" : "]");
  }
  if (v.is_undefined()) return "Undefined";
  return v.repr();
}
Value f_pprint(State&, const CallArgs& a) { return Value(pretty(in0(a))); }

Value f_random(State&, const CallArgs& a) {
  List items = to_items(in0(a));
  if (items.empty()) return Value::undefined("No random item, sequence was empty.");
  // One generator per thread, seeded once from random_device; the index is taken by modulo.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return items[rng() % items.size()];
}

// Shared body of select, reject, selectattr and rejectattr. For the attr forms, argument 1 is the
// attribute and the test name follows at 2; otherwise the test name is at 1. Without a test name
// the value's truthiness decides; with one, the test gets the value, the remaining positional and
// all keyword arguments. Items are kept when the result equals want, and the original items are
// kept, not their attribute values.
Value select_impl(State& st, const CallArgs& a, bool by_attr, bool want) {
  List items = to_items(a.arg(0));
  std::size_t first = 1;
  std::string attribute;
  if (by_attr) {
    if (a.positional.size() < 2) raise(ErrorKind::MissingArgument, "missing parameter for attribute name");
    attribute = a.positional[1].to_string();
    first = 2;
  }
  bool has_test_name = a.positional.size() > first;
  std::string test = has_test_name ? a.positional[first].to_string() : "";
  List out;
  for (const auto& item : items) {
    Value v = by_attr ? attr_path(st, item, attribute) : item;
    bool ok;
    if (!has_test_name) ok = v.truthy();
    else {
      std::vector<Value> args{v};
      args.insert(args.end(), a.positional.begin() + static_cast<std::ptrdiff_t>(first) + 1, a.positional.end());
      ok = call_test(st, test, CallArgs{args, a.kwargs});
    }
    if (ok == want) out.push_back(item);
  }
  return Value(std::move(out));
}
Value f_select(State& st, const CallArgs& a) { return select_impl(st, a, false, true); }
Value f_reject(State& st, const CallArgs& a) { return select_impl(st, a, false, false); }
Value f_selectattr(State& st, const CallArgs& a) { return select_impl(st, a, true, true); }
Value f_rejectattr(State& st, const CallArgs& a) { return select_impl(st, a, true, false); }

// Without autoescape this is a plain text replace. With it, when old or new is safe but the input
// isn't, the input and any unsafe old or new are escaped first and the result is safe; a safe
// input escapes unsafe old and new the same way; otherwise a plain replace. count is -1 when not
// given.
Value f_replace(State& st, const CallArgs& a) {
  auto b = bind(a, {"value", "old", "new", "count"}, "replace");
  std::int64_t count = b.has(3) ? to_int(b[3], "replace") : -1;
  std::string from = soft(b[1]), to = soft(b[2]);
  if (!autoescape(st)) return Value(replace_text(TextRef(b[0]).get(), from, to, count));
  bool markup = b[0].is_safe();
  if ((b[1].is_safe() || b[2].is_safe()) && !markup) {
    return Value::safe(replace_text(escape_html(soft(b[0])), b[1].is_safe() ? from : escape_html(from), b[2].is_safe() ? to : escape_html(to), count));
  }
  if (markup) return Value::safe(replace_text(soft(b[0]), b[1].is_safe() ? from : escape_html(from), b[2].is_safe() ? to : escape_html(to), count));
  return Value(replace_text(TextRef(b[0]).get(), from, to, count));
}

// Strings reverse by UTF-8 character and keep their safe flag through text_like; anything else
// goes through to_items, so a map gives its keys reversed.
Value f_reverse(State&, const CallArgs& a) {
  const Value& v = in0(a);
  if (v.is_string()) {
    auto chars = utf8_chars(v.as_string());
    std::string out;
    for (auto it = chars.rbegin(); it != chars.rend(); ++it) out += *it;
    return text_like(v, out);
  }
  List items = to_items(v);
  std::reverse(items.begin(), items.end());
  return Value(std::move(items));
}

// common leaves ints unchanged; a positive precision rounds through printf's decimal conversion,
// capped at 300 digits, and strtod reads it back, while a negative precision uses nearbyint on a
// scaled value: 1234.0 at -2 gives 12.34, rounded to 12, times 100 is 1200.0. ceil and floor scale
// by 10^precision: floor of 2.567 at 2 is floor(256.7) / 100 = 2.56.
Value f_round(State&, const CallArgs& a) {
  auto b = bind(a, {"value", "precision", "method"}, "round");
  std::int64_t prec = b.has(1) ? to_int(b[1], "round") : 0;
  std::string method = b.has(2) ? b[2].to_string() : "common";
  if (method != "common" && method != "ceil" && method != "floor") raise(ErrorKind::InvalidOperation, "method must be common, ceil or floor");
  const Value& v = b[0];
  if (!v.is_number()) {
    if (v.is_undefined()) undefined_error(v);
    raise(ErrorKind::InvalidOperation, "round expects a number, got " + v.type_name());
  }
  if (method == "common") {
    if (!v.is_float()) return Value(v.as_int());
    double x = v.as_float();
    if (!std::isfinite(x)) return Value(x);
    if (prec < 0) {
      double p = std::pow(10.0, static_cast<double>(-prec));
      return Value(std::nearbyint(x / p) * p);
    }
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(std::min<std::int64_t>(prec, 300)), x);
    return Value(std::strtod(buf, nullptr));
  }
  double p = std::pow(10.0, static_cast<double>(prec));
  double x = v.as_float() * p;
  return Value((method == "ceil" ? std::ceil(x) : std::floor(x)) / p);
}

// Safe input passes through; anything else is converted to text and marked safe without escaping.
Value f_safe(State&, const CallArgs& a) {
  const Value& v = in0(a);
  if (v.is_safe()) return v;
  return Value::safe(soft(v));
}

// Splits into a fixed number of columns, the first length % slices getting one extra item.
// Example: ten items in three slices gives per 3, extra 1 and ranges [0,4), [4,7), [7,10); with
// fill_with, the two shorter slices each get one fill value.
Value f_slice(State&, const CallArgs& a) {
  auto b = bind(a, {"value", "slices", "fill_with"}, "slice");
  List seq = to_items(b[0]);
  std::int64_t slices = to_int(b[1], "slice");
  if (slices <= 0) raise(ErrorKind::InvalidOperation, "slice count must be positive");
  std::int64_t length = static_cast<std::int64_t>(seq.size());
  std::int64_t per = length / slices, extra = length % slices, offset = 0;
  List out;
  for (std::int64_t n = 0; n < slices; ++n) {
    std::int64_t start = offset + n * per;
    if (n < extra) ++offset;
    std::int64_t end = offset + (n + 1) * per;
    List tmp(seq.begin() + start, seq.begin() + end);
    if (!b[2].is_absent() && n >= extra) tmp.push_back(b[2]);
    out.emplace_back(std::move(tmp));
  }
  return Value(std::move(out));
}

Value f_sort(State& st, const CallArgs& a) {
  auto b = bind(a, {"value", "reverse", "case_sensitive", "attribute"}, "sort");
  List items = to_items(b[0]);
  sort_values(st, items, b[3], b[2].truthy(), b[1].truthy());
  return Value(std::move(items));
}

// A string, safe or not, passes through unchanged; other values are converted to text.
Value f_string(State&, const CallArgs& a) {
  const Value& v = in0(a);
  if (v.is_string()) return v;
  return Value(soft(v));
}

// Decodes the named entities in the table and numeric &#N; or &#xH; forms. Text without '&' is
// copied in runs. An entity more than ten bytes from '&' to ';', an unknown name or an
// out-of-range number leaves the '&' as it is and scanning resumes at the next byte.
std::string unescape_entities(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      std::size_t amp = s.find('&', i);
      if (amp == std::string::npos) amp = s.size();
      out.append(s, i, amp - i);
      // Set one short because the loop's ++i then lands on the '&'.
      i = amp - 1;
      continue;
    }
    std::size_t semi = s.find(';', i);
    if (semi == std::string::npos || semi - i > 10) { out += s[i]; continue; }
    std::string ent = s.substr(i + 1, semi - i - 1);
    static const std::pair<const char*, const char*> named[] = {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xc2\xa0"}};
    bool done = false;
    for (const auto& [n, r] : named)
      if (ent == n) { out += r; done = true; }
    if (!done && !ent.empty() && ent[0] == '#') {
      auto v = ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X') ? parse_python_int(ent.substr(2), 16) : parse_python_int(ent.substr(1), 10);
      // Only code points 1 through 0x10FFFF decode; &#0; stays literal.
      if (v && *v > 0 && *v <= 0x10ffff) { utf8_append(out, static_cast<char32_t>(*v)); done = true; }
    }
    if (!done) { out += s[i]; continue; }
    i = semi;
  }
  return out;
}

// Removes comments and tags, collapses white space to single spaces and unescapes entities,
// in one pass over the text.
Value f_striptags(State&, const CallArgs& a) {
  // owned holds the converted text when the input isn't a string, and s binds to whichever
  // applies.
  std::string owned;
  const std::string& s = in0(a).is_string() ? in0(a).as_string() : (owned = soft(in0(a)));
  std::string out;
  out.reserve(s.size());
  bool pending_space = false;
  bool has_amp = false;
  std::size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '<') {
      // A comment without a closing "-->" is not removed and its '<' is kept as text; likewise a
      // '<' with no later '>', or an empty "<>".
      if (i + 3 < n && s[i + 1] == '!' && s[i + 2] == '-' && s[i + 3] == '-') {
        std::size_t e = s.find("-->", i + 4);
        if (e != std::string::npos) {
          i = e + 3;
          continue;
        }
      } else {
        std::size_t e = s.find('>', i + 1);
        if (e != std::string::npos && e > i + 1) {
          i = e + 1;
          continue;
        }
      }
    }
    bool space;
    std::size_t next = i + 1;
    if (c < 0x80) {
      space = c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f);
    } else {
      next = i;
      space = is_space_cp(utf8_next(s, next));
    }
    if (space) {
      // A space is queued only after some text has been written and is emitted only before the
      // next visible character, so leading and trailing white space disappear and every run
      // becomes one space.
      pending_space = !out.empty();
      i = next;
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    // Copy the run of ordinary ASCII bytes at once.
    std::size_t run = next;
    while (run < n) {
      unsigned char d = static_cast<unsigned char>(s[run]);
      if (d == '<' || d >= 0x80 || d == ' ' || (d >= 0x09 && d <= 0x0d) || (d >= 0x1c && d <= 0x1f)) break;
      ++run;
    }
    // Noting whether any '&' was copied lets text without one skip the entity pass.
    if (!has_amp && std::memchr(s.data() + i, '&', run - i)) has_amp = true;
    out.append(s, i, run - i);
    i = run;
  }
  return Value(has_amp ? unescape_entities(out) : std::move(out));
}

// Adds items, or their attribute values, to start (0 by default). Any float makes the total a
// float; integer addition raises on overflow; a non-number item or start raises.
Value f_sum(State& st, const CallArgs& a) {
  auto b = bind(a, {"iterable", "attribute", "start"}, "sum");
  Value total = b.has(2) ? b[2] : Value(std::int64_t{0});
  for (const auto& item : to_items(b[0])) {
    Value v = b.has(1) ? attr_path(st, item, b[1].to_string()) : item;
    if (!v.is_number() || !total.is_number()) raise(ErrorKind::InvalidOperation, "unsupported operand type(s) for +: '" + total.type_name() + "' and '" + v.type_name() + "'");
    if (total.is_float() || v.is_float()) total = Value(total.as_float() + v.as_float());
    else {
      std::int64_t r;
      if (__builtin_add_overflow(total.as_int(), v.as_int(), &r)) raise(ErrorKind::InvalidOperation, "integer overflow");
      total = Value(r);
    }
  }
  return total;
}

Value f_title(State&, const CallArgs& a) {
  TextRef s_ref(in0(a));
  const std::string& s = s_ref.get();
  std::string out;
  out.reserve(s.size());
  // Words begin after runs of white space and the characters - ( { [ <.
  bool start = true;
  std::size_t pos = 0;
  while (pos < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      ++pos;
      bool sep = c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f) || c == '-' || c == '(' || c == '{' || c == '[' || c == '<';
      // ASCII letters change case by 32; separator characters are copied and make the next
      // character start a word.
      if (sep) out += static_cast<char>(c);
      else if (start) out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      else out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      start = sep;
      continue;
    }
    std::size_t b = pos;
    char32_t cp = utf8_next(s, pos);
    std::string_view ch = std::string_view(s).substr(b, pos - b);
    if (is_space_cp(cp)) {
      out += ch;
      start = true;
      continue;
    }
    // A non-ASCII non-space character is cased with to_upper or to_lower on its bytes and always
    // ends word start.
    out += start ? to_upper(ch) : to_lower(ch);
    start = false;
  }
  return text_like(in0(a), out);
}

void json_string(std::string& out, std::string_view s) {
  out += '"';
  std::size_t pos = 0;
  while (pos < s.size()) {
    char32_t cp = utf8_next(s, pos);
    char buf[16];
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (cp < 0x20 || cp >= 0x7f) {
          if (cp >= 0x10000) {
            char32_t v = cp - 0x10000;
            std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", static_cast<unsigned>(0xd800 + (v >> 10)), static_cast<unsigned>(0xdc00 + (v & 0x3ff)));
          } else {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
          }
          out += buf;
        } else {
          out += static_cast<char>(cp);
        }
    }
  }
  out += '"';
}

// Serialises v as JSON: undefined and none become null, non-finite floats NaN, Infinity or
// -Infinity, and map keys are sorted. A negative indent gives one line with ", " between elements;
// otherwise each element goes on its own line indented indent × level spaces. Nesting deeper than
// 200 raises, as do objects.
void to_json_text(std::string& out, const Value& v, int indent, int level, int depth) {
  if (depth > 200) raise(ErrorKind::InvalidOperation, "value nests too deeply for tojson");
  auto newline = [&](int lv) {
    if (indent < 0) return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent * lv), ' ');
  };
  switch (v.kind()) {
    case Value::Kind::Undefined:
    case Value::Kind::None: out += "null"; return;
    case Value::Kind::Bool: out += v.as_bool() ? "true" : "false"; return;
    case Value::Kind::Int: out += std::to_string(v.as_int()); return;
    case Value::Kind::Float: {
      double f = v.as_float();
      if (std::isnan(f)) out += "NaN";
      else if (std::isinf(f)) out += f > 0 ? "Infinity" : "-Infinity";
      else append_float(out, f);
      return;
    }
    case Value::Kind::String: json_string(out, v.as_string()); return;
    case Value::Kind::List: {
      const List& l = v.as_list();
      if (l.empty()) { out += "[]"; return; }
      out += '[';
      for (std::size_t i = 0; i < l.size(); ++i) {
        if (i) out += indent < 0 ? ", " : ",";
        newline(level + 1);
        to_json_text(out, l[i], indent, level + 1, depth + 1);
      }
      newline(level);
      out += ']';
      return;
    }
    case Value::Kind::Map: {
      std::vector<const Map::Entry*> entries;
      for (const auto& e : v.as_map()) entries.push_back(&e);
      std::sort(entries.begin(), entries.end(), [](auto* x, auto* y) { return x->first < y->first; });
      if (entries.empty()) { out += "{}"; return; }
      out += '{';
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += indent < 0 ? ", " : ",";
        newline(level + 1);
        json_string(out, entries[i]->first);
        out += ": ";
        to_json_text(out, entries[i]->second, indent, level + 1, depth + 1);
      }
      newline(level);
      out += '}';
      return;
    }
    case Value::Kind::Object: raise(ErrorKind::InvalidOperation, "Object of type " + v.type_name() + " is not JSON serializable");
  }
}

Value f_tojson(State&, const CallArgs& a) {
  auto b = bind(a, {"value", "indent"}, "tojson");
  std::string json;
  to_json_text(json, b[0], b.has(1) ? static_cast<int>(std::clamp<std::int64_t>(to_int(b[1], "tojson"), 0, 100)) : -1, 0, 0);
  std::string out;
  for (char c : json) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      case '\'': out += "\\u0027"; break;
      default: out += c;
    }
  }
  return Value::safe(std::move(out));
}

Value f_trim(State&, const CallArgs& a) {
  auto b = bind(a, {"value", "chars"}, "trim");
  TextRef s_ref(b[0]);
  const std::string& s = s_ref.get();
  // chars is passed only when it is a string, otherwise null.
  const std::string* chars = b[1].is_string() ? &b[1].as_string() : nullptr;
  return text_like(b[0], std::string(strip_text(s, chars, true, true)));
}

// Strings no longer than length + leeway characters come back whole. Otherwise the first length −
// len(end) characters are kept, cut back to the last space unless killwords, and end is appended.
// Example: length 10 and the defaults ("...", leeway 5) keep up to 15 characters; longer text
// keeps 7 characters, trimmed to a word.
Value f_truncate(State&, const CallArgs& a) {
  auto b = bind(a, {"s", "length", "killwords", "end", "leeway"}, "truncate");
  TextRef s_ref(b[0]);
  const std::string& s = s_ref.get();
  std::int64_t length = b.has(1) ? to_int(b[1], "truncate") : 255;
  std::string end = b.has(3) ? soft(b[3]) : "...";
  std::int64_t leeway = b.has(4) ? to_int(b[4], "truncate") : 5;
  std::int64_t endlen = static_cast<std::int64_t>(utf8_length(end));
  if (length < endlen) raise(ErrorKind::InvalidOperation, "expected length >= " + std::to_string(endlen) + ", got " + std::to_string(length));
  if (leeway < 0) raise(ErrorKind::InvalidOperation, "expected leeway >= 0, got " + std::to_string(leeway));
  if (static_cast<std::int64_t>(utf8_length(s)) <= length + leeway) return Value(s);
  std::string head = s.substr(0, utf8_offset(s, static_cast<std::size_t>(length - endlen)));
  if (b[2].truthy()) return Value(head + end);
  // With no space in the head the head is kept whole.
  std::size_t sp = head.rfind(' ');
  if (sp != std::string::npos) head = head.substr(0, sp);
  return Value(head + end);
}

// Keeps the first item for each key, checking each key against every kept one with values_equal;
// string keys are lowercased unless case_sensitive is set.
Value f_unique(State& st, const CallArgs& a) {
  auto b = bind(a, {"value", "case_sensitive", "attribute"}, "unique");
  List out, seen;
  for (const auto& item : to_items(b[0])) {
    Value k = key_of(st, item, b[2], b[1].truthy());
    bool dup = false;
    for (const auto& s : seen)
      if (values_equal(s, k)) { dup = true; break; }
    if (dup) continue;
    seen.push_back(k);
    out.push_back(item);
  }
  return Value(std::move(out));
}

// Keeps letters, digits and _ . - ~ and, outside query mode, '/'; every other byte becomes %XX.
// Query mode then turns "%20" into '+'.
std::string url_quote(std::string_view s, bool for_qs) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~' || (c == '/' && !for_qs)) out += static_cast<char>(c);
    else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  if (for_qs) out = replace_text(out, "%20", "+", -1);
  return out;
}

// A string is quoted as a path, keeping '/'. A map, or a list of pairs, becomes k=v joined by '&'
// with both sides query-quoted. Any other value is converted to text and quoted as a path.
Value f_urlencode(State&, const CallArgs& a) {
  const Value& v = in0(a);
  if (v.is_string()) return Value(url_quote(v.as_string(), false));
  if (v.is_map() || v.is_list()) {
    std::string out;
    auto add = [&](const Value& k, const Value& x) {
      if (!out.empty()) out += '&';
      out += url_quote(soft(k), true) + "=" + url_quote(soft(x), true);
    };
    if (v.is_map())
      for (const auto& [k, x] : v.as_map()) add(Value(k), x);
    else
      for (const auto& item : v.as_list()) {
        List pair = to_items(item);
        if (pair.size() != 2) raise(ErrorKind::InvalidOperation, "urlencode expects pairs");
        add(pair[0], pair[1]);
      }
    return Value(std::move(out));
  }
  return Value(url_quote(soft(v), false));
}

// ^\S+@\w[\w.-]*\.\w+$ without a colon, as urlize recognises addresses.
bool is_email(const std::string& w) {
  std::size_t at = w.find('@');
  if (at == std::string::npos || at == 0 || w.find(':') != std::string::npos) return false;
  auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80; };
  std::string dom = w.substr(at + 1);
  std::size_t dot = dom.rfind('.');
  if (dom.empty() || !word(dom[0]) || dot == std::string::npos || dot == 0 || dot + 1 >= dom.size()) return false;
  for (std::size_t i = 0; i < dot; ++i)
    if (!word(dom[i]) && dom[i] != '.' && dom[i] != '-') return false;
  for (std::size_t i = dot + 1; i < dom.size(); ++i)
    if (!word(dom[i])) return false;
  return true;
}

Value f_urlize(State&, const CallArgs& a) {
  auto b = bind(a, {"value", "trim_url_limit", "nofollow", "target", "rel", "extra_schemes"}, "urlize");
  TextRef s_ref(b[0]);
  const std::string& s = s_ref.get();
  std::string rel = b.has(4) ? soft(b[4]) : "noopener";
  // nofollow is put in front of the rel value, default "noopener".
  if (b[2].truthy()) rel = "nofollow " + rel;
  std::string attrs = " rel=\"" + escape_html(rel) + "\"";
  if (b.has(3)) attrs += " target=\"" + escape_html(soft(b[3])) + "\"";
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && !is_space_cp(static_cast<unsigned char>(s[j]))) ++j;
    std::string word = s.substr(i, j - i);
    std::string lead, trail;
    while (!word.empty() && std::string_view("(<&lt;").find(word.front()) != std::string_view::npos && word.front() == '(') { lead += word.front(); word.erase(0, 1); }
    while (!word.empty() && std::string_view(".,)>\n").find(word.back()) != std::string_view::npos) { trail.insert(0, 1, word.back()); word.pop_back(); }
    std::string href;
    if (word.starts_with("http://") || word.starts_with("https://")) href = word;
    else if (word.starts_with("www.")) href = "https://" + word;
    else if (is_email(word)) href = "mailto:" + word;
    if (!href.empty()) {
      std::string shown = word;
      if (b.has(1)) {
        std::int64_t lim = to_int(b[1], "urlize");
        // The limit counts bytes, and a negative limit is treated as 0 before "..." is appended.
        if (static_cast<std::int64_t>(shown.size()) > lim) shown = shown.substr(0, static_cast<std::size_t>(std::max<std::int64_t>(lim, 0))) + "...";
      }
      out += escape_html(lead) + "<a href=\"" + escape_html(href) + "\"" + (href.starts_with("mailto:") ? std::string() : attrs) + ">" + escape_html(shown) + "</a>" + escape_html(trail);
    } else {
      out += escape_html(s.substr(i, j - i));
    }
    while (j < s.size() && is_space_cp(static_cast<unsigned char>(s[j]))) out += s[j++];
    i = j;
  }
  return Value::safe(std::move(out));
}

// Counts runs of consecutive word code points.
Value f_wordcount(State&, const CallArgs& a) {
  TextRef s_ref(in0(a));
  const std::string& s = s_ref.get();
  std::int64_t n = 0;
  bool in_word = false;
  std::size_t pos = 0;
  while (pos < s.size()) {
    bool w = is_word_cp(utf8_next(s, pos));
    if (w && !in_word) ++n;
    in_word = w;
  }
  return Value(n);
}

// Wraps each input line separately and joins all lines with wrapstring. Words too long for width
// are broken when break_long_words holds, the default, first filling the room left on the current
// line. Example: width 5 with "ab cdefghij" gives "ab cd", "efghi" and "j".
Value f_wordwrap(State&, const CallArgs& a) {
  auto b = bind(a, {"s", "width", "break_long_words", "wrapstring", "break_on_hyphens"}, "wordwrap");
  TextRef s_ref(b[0]);
  const std::string& s = s_ref.get();
  std::int64_t width = b.has(1) ? to_int(b[1], "wordwrap") : 79;
  if (width <= 0) raise(ErrorKind::InvalidOperation, "invalid width " + std::to_string(width) + " (must be > 0)");
  bool break_long = !b.has(2) || b[2].truthy();
  std::string wrap = b.has(3) ? soft(b[3]) : "\n";
  std::string out;
  bool first_para = true;
  for (const auto& para : splitlines_text(s, false)) {
    if (!first_para) out += wrap;
    first_para = false;
    std::vector<std::string> lines;
    std::string line;
    std::int64_t len = 0;
    for (auto word : split_text(para, nullptr, -1)) {
      std::int64_t wl = static_cast<std::int64_t>(utf8_length(word));
      while (break_long && wl > width) {
        if (len > 0) {
          std::int64_t room = width - len - 1;
          // No room means the current line is already full; it is ended without taking any of the
          // word.
          if (room > 0) {
            std::size_t cut = utf8_offset(word, static_cast<std::size_t>(room));
            line += " " + word.substr(0, cut);
            word = word.substr(cut);
            wl -= room;
          }
          lines.push_back(line);
          line.clear();
          len = 0;
          continue;
        }
        std::size_t cut = utf8_offset(word, static_cast<std::size_t>(width));
        lines.push_back(word.substr(0, cut));
        word = word.substr(cut);
        wl -= width;
      }
      // The word was used up by breaking.
      if (wl == 0) continue;
      if (len > 0 && len + 1 + wl > width) {
        lines.push_back(line);
        line.clear();
        len = 0;
      }
      if (len > 0) { line += " "; ++len; }
      line += word;
      len += wl;
    }
    if (len > 0) lines.push_back(line);
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? wrap : "") + lines[i];
  }
  return Value(std::move(out));
}

// Renders a mapping as key="value" pairs in map order, skipping absent values; safe values go in
// unescaped, others escaped. Keys containing space, '/', '>', '=', tab or newline raise. A leading
// space is added unless autospace is false.
Value f_xmlattr(State& st, const CallArgs& a) {
  auto b = bind(a, {"d", "autospace"}, "xmlattr");
  if (!b[0].is_map()) raise(ErrorKind::InvalidOperation, "xmlattr expects a mapping");
  std::string out;
  for (const auto& [k, v] : b[0].as_map()) {
    if (v.is_absent()) continue;
    for (char c : k)
      if (c == ' ' || c == '/' || c == '>' || c == '=' || c == '\t' || c == '\n')
        raise(ErrorKind::InvalidOperation, "Invalid character in attribute name: " + python_repr_string(k));
    if (!out.empty()) out += ' ';
    out += escape_html(k) + "=\"" + (v.is_safe() ? v.as_string() : escape_html(soft(v))) + "\"";
  }
  (void)st;
  if (!out.empty() && (!b.has(1) || b[1].truthy())) out = " " + out;
  return Value::safe(std::move(out));
}

// ---- tests ----

bool t_defined(State&, const CallArgs& a) { return !in0(a).is_undefined(); }
bool t_undefined(State&, const CallArgs& a) { return in0(a).is_undefined(); }
bool t_none(State&, const CallArgs& a) { return in0(a).is_none(); }
bool t_boolean(State&, const CallArgs& a) { return in0(a).is_bool(); }
bool t_false(State&, const CallArgs& a) { return in0(a).is_bool() && !in0(a).as_bool(); }
bool t_true(State&, const CallArgs& a) { return in0(a).is_bool() && in0(a).as_bool(); }
bool t_integer(State&, const CallArgs& a) { return in0(a).is_int(); }
bool t_float(State&, const CallArgs& a) { return in0(a).is_float(); }
bool t_number(State&, const CallArgs& a) { return in0(a).is_number(); }
bool t_string(State&, const CallArgs& a) { return in0(a).is_string(); }
bool t_mapping(State&, const CallArgs& a) { return in0(a).is_map(); }
// Strings, lists and maps count as iterable, and t_sequence below accepts the same kinds.
bool t_iterable(State&, const CallArgs& a) { return in0(a).is_string() || in0(a).is_list() || in0(a).is_map(); }
bool t_sequence(State&, const CallArgs& a) { return in0(a).is_string() || in0(a).is_list() || in0(a).is_map(); }
bool t_callable(State&, const CallArgs& a) { return in0(a).is_object() && in0(a).as_object()->callable(); }
bool t_escaped(State&, const CallArgs& a) { return in0(a).is_safe(); }
// Values go through to_int, so floats are truncated first: 3.5 is odd.
bool t_odd(State&, const CallArgs& a) { return to_int(in0(a), "odd") % 2 != 0; }
bool t_even(State&, const CallArgs& a) { return to_int(in0(a), "even") % 2 == 0; }
bool t_divisibleby(State&, const CallArgs& a) {
  std::int64_t n = to_int(a.arg(1), "divisibleby");
  if (n == 0) raise(ErrorKind::InvalidOperation, "integer division or modulo by zero");
  // A float dividend uses fmod, so 7.5 is not divisible by 3 but 9.0 is.
  if (a.arg(0).is_float()) return std::fmod(a.arg(0).as_float(), static_cast<double>(n)) == 0;
  // n == -1 is answered first because INT64_MIN % -1 overflows in C++.
  return n == -1 || to_int(a.arg(0), "divisibleby") % n == 0;
}
bool t_lower(State&, const CallArgs& a) {
  TextRef s_ref(in0(a));
  const std::string& s = s_ref.get();
  Value r;
  // True only when there are cased characters and all are lowercase: "abc1" passes, "123" fails
  // because it equals its uppercase form too.
  return s == to_lower(s) && s != to_upper(s);
}
bool t_upper(State&, const CallArgs& a) {
  TextRef s_ref(in0(a));
  const std::string& s = s_ref.get();
  return s == to_upper(s) && s != to_lower(s);
}
bool t_eq(State&, const CallArgs& a) { return values_equal(a.arg(0), a.arg(1)); }
bool t_ne(State&, const CallArgs& a) { return !values_equal(a.arg(0), a.arg(1)); }
bool t_lt(State&, const CallArgs& a) { return compare(a.arg(0), a.arg(1)) < 0; }
bool t_le(State&, const CallArgs& a) { return compare(a.arg(0), a.arg(1)) <= 0; }
bool t_gt(State&, const CallArgs& a) { return compare(a.arg(0), a.arg(1)) > 0; }
bool t_ge(State&, const CallArgs& a) { return compare(a.arg(0), a.arg(1)) >= 0; }
// The tested value is the item and the argument is the container.
bool t_in(State&, const CallArgs& a) { return contains(a.arg(1), a.arg(0)); }
bool t_sameas(State&, const CallArgs& a) {
  const Value& x = a.arg(0);
  const Value& y = a.arg(1);
  if (x.kind() != y.kind()) return false;
  switch (x.kind()) {
    case Value::Kind::None:
    case Value::Kind::Undefined: return true;
    case Value::Kind::Bool: return x.as_bool() == y.as_bool();
    // Equal ints count as the same only within -5..256.
    case Value::Kind::Int: return x.as_int() == y.as_int() && x.as_int() >= -5 && x.as_int() <= 256;
    // Containers and strings compare by the address of their storage, so equal but separately
    // built lists are not the same.
    case Value::Kind::List: return &x.as_list() == &y.as_list();
    case Value::Kind::Map: return &x.as_map() == &y.as_map();
    case Value::Kind::String: return &x.as_string() == &y.as_string();
    case Value::Kind::Object: return x.as_object() == y.as_object();
    default: return false;
  }
}
bool t_filter(State& st, const CallArgs& a) { return has_filter(st, soft(in0(a))); }
bool t_test(State& st, const CallArgs& a) { return has_test(st, soft(in0(a))); }

// ---- globals ----

class CyclerObject : public Object {
 public:
  // Never empty when created by the cycler global, which requires at least one item.
  List items;
  // Mutable because get_attr is const and the next and reset functions it returns change the
  // position.
  mutable std::size_t pos = 0;
  std::string type_name() const override { return "Cycler"; }
  Value get_attr(std::string_view n) const override {
    // current reads the item at pos without advancing.
    if (n == "current") return items[pos];
    if (n == "next" || n == "reset") {
      auto self = this;
      bool next = n == "next";
      // The function keeps a pointer to this cycler. next returns the current item, then advances
      // with wrap-around: with items (a, b), calls give a, b, a. reset sets pos to 0 and returns
      // none.
      return Value::function(std::string(n), [self, next](const CallArgs&) -> Result<Value> {
        if (!next) { self->pos = 0; return Value::none(); }
        Value v = self->items[self->pos];
        self->pos = (self->pos + 1) % self->items.size();
        return v;
      });
    }
    // Any other attribute name gives undefined.
    return Value();
  }
};

// Python range over int64 and bool arguments, refused when the item count would exceed cap.
Result<Value> g_range(std::size_t cap, const CallArgs& a) {
  auto num = [](const Value& v) -> std::optional<std::int64_t> {
    if (v.is_int() || v.is_bool()) return v.as_int();
    return std::nullopt;
  };
  std::int64_t start = 0, stop = 0, step = 1;
  std::size_t n = a.positional.size();
  if (n == 0 || n > 3) return make_error(ErrorKind::MissingArgument, "range expected 1 to 3 arguments, got " + std::to_string(n));
  for (const auto& v : a.positional)
    if (!num(v)) return make_error(ErrorKind::InvalidOperation, "'" + v.type_name() + "' object cannot be interpreted as an integer");
  if (n == 1) stop = *num(a.positional[0]);
  else {
    start = *num(a.positional[0]);
    stop = *num(a.positional[1]);
    if (n == 3) step = *num(a.positional[2]);
  }
  if (step == 0) return make_error(ErrorKind::InvalidOperation, "range() arg 3 must not be zero");
  // Item count as ceil((stop − start) / step), in long double so stop − start cannot overflow
  // int64: range(0, 10, 3) gives (10 − 0 + 3 − 1) / 3 = 4 items, 0, 3, 6, 9. An empty range gives
  // a count of zero or less and reserves nothing.
  long double count = step > 0 ? (static_cast<long double>(stop) - start + step - 1) / step : (static_cast<long double>(start) - stop - step - 1) / -step;
  // The cap is checked before anything is allocated.
  if (count > static_cast<long double>(cap))
    return make_error(ErrorKind::InvalidOperation, "range too big: more than " + std::to_string(cap) + " items");
  List out;
  if (count > 0) out.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = start; step > 0 ? i < stop : i > stop; i += step) {
    out.emplace_back(i);
    // The builtin writes i + step into i and reports overflow; on overflow the loop stops,
    // otherwise step is taken back so the for's own increment applies it.
    if (__builtin_add_overflow(i, step, &i)) break;
    i -= step;
  }
  return Value(std::move(out));
}

// Word list for lipsum; all lowercase ASCII, so lipsum capitalises a paragraph by subtracting 32
// from its first byte.
const char* kLorem[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed", "do",
                        "eiusmod", "tempor", "incididunt", "ut", "labore", "et", "dolore", "magna", "aliqua"};

}  // namespace

// Registers every filter, test and global under its name, assigning into the registry so an
// existing entry with the same name is replaced. Several names share one function: count and
// length, d and default, e and escape, and the operator spellings of the comparison tests. range
// captures options.max_range when installed.
void install_builtins(Registry& reg, const Options& options) {
  struct FilterDef { const char* name; BuiltinFilter fn; };
  static const FilterDef filters[] = {
      {"abs", f_abs}, {"attr", f_attr}, {"batch", f_batch}, {"capitalize", f_capitalize}, {"center", f_center},
      {"count", f_length}, {"d", f_default}, {"default", f_default}, {"dictsort", f_dictsort}, {"e", f_escape},
      {"escape", f_escape}, {"filesizeformat", f_filesizeformat}, {"first", f_first}, {"float", f_float},
      {"forceescape", f_forceescape}, {"format", f_format}, {"groupby", f_groupby}, {"indent", f_indent},
      {"int", f_int}, {"items", f_items}, {"join", f_join}, {"last", f_last}, {"length", f_length},
      {"list", f_list}, {"lower", f_lower}, {"map", f_map}, {"max", f_max}, {"min", f_min}, {"pprint", f_pprint},
      {"random", f_random}, {"reject", f_reject}, {"rejectattr", f_rejectattr}, {"replace", f_replace},
      {"reverse", f_reverse}, {"round", f_round}, {"safe", f_safe}, {"select", f_select},
      {"selectattr", f_selectattr}, {"slice", f_slice}, {"sort", f_sort}, {"string", f_string},
      {"striptags", f_striptags}, {"sum", f_sum}, {"title", f_title}, {"tojson", f_tojson}, {"trim", f_trim},
      {"truncate", f_truncate}, {"unique", f_unique}, {"upper", f_upper}, {"urlencode", f_urlencode},
      {"urlize", f_urlize}, {"wordcount", f_wordcount}, {"wordwrap", f_wordwrap}, {"xmlattr", f_xmlattr},
  };
  for (const auto& f : filters) reg.filters[f.name] = FilterEntry{f.fn, {}};
  struct TestDef { const char* name; BuiltinTest fn; };
  static const TestDef tests[] = {
      {"boolean", t_boolean}, {"callable", t_callable}, {"defined", t_defined}, {"divisibleby", t_divisibleby},
      {"eq", t_eq}, {"equalto", t_eq}, {"==", t_eq}, {"escaped", t_escaped}, {"even", t_even}, {"false", t_false},
      {"filter", t_filter}, {"float", t_float}, {"ge", t_ge}, {">=", t_ge}, {"gt", t_gt}, {"greaterthan", t_gt},
      {">", t_gt}, {"in", t_in}, {"integer", t_integer}, {"iterable", t_iterable}, {"le", t_le}, {"<=", t_le},
      {"lower", t_lower}, {"lt", t_lt}, {"lessthan", t_lt}, {"<", t_lt}, {"mapping", t_mapping}, {"ne", t_ne},
      {"!=", t_ne}, {"none", t_none}, {"number", t_number}, {"odd", t_odd}, {"sameas", t_sameas},
      {"sequence", t_sequence}, {"string", t_string}, {"test", t_test}, {"true", t_true},
      {"undefined", t_undefined}, {"upper", t_upper},
  };
  for (const auto& t : tests) reg.tests[t.name] = TestEntry{t.fn, {}};

  std::size_t cap = options.max_range;
  reg.globals["range"] = Value::function("range", [cap](const CallArgs& a) { return g_range(cap, a); });
  // Copies the positional mapping, then keyword arguments add or override keys; a non-mapping
  // positional argument is an error.
  reg.globals["dict"] = Value::function("dict", [](const CallArgs& a) -> Result<Value> {
    Map m;
    if (!a.positional.empty()) {
      if (!a.positional[0].is_map()) return make_error(ErrorKind::InvalidOperation, "dict expects a mapping");
      m = a.positional[0].as_map();
    }
    for (const auto& [k, v] : a.kwargs) m.set(std::string(k), v);
    return Value(std::move(m));
  });
  // A positional mapping seeds the attributes, a non-mapping one is ignored, and keyword arguments
  // add or override.
  reg.globals["namespace"] = Value::function("namespace", [](const CallArgs& a) -> Result<Value> {
    auto ns = std::make_shared<NamespaceObject>();
    if (!a.positional.empty() && a.positional[0].is_map()) ns->attrs = a.positional[0].as_map();
    for (const auto& [k, v] : a.kwargs) ns->attrs.set(std::string(k), v);
    return Value::object(std::move(ns));
  });
  reg.globals["cycler"] = Value::function("cycler", [](const CallArgs& a) -> Result<Value> {
    if (a.positional.empty()) return make_error(ErrorKind::MissingArgument, "at least one item has to be provided");
    auto c = std::make_shared<CyclerObject>();
    c->items.assign(a.positional.begin(), a.positional.end());
    return Value::object(std::move(c));
  });
  // The returned function shares one flag across its copies: the first call gives "", every later
  // call the separator. A sep keyword overrides the positional separator.
  reg.globals["joiner"] = Value::function("joiner", [](const CallArgs& a) -> Result<Value> {
    Value sep = a.positional.empty() ? Value(", ") : a.positional[0];
    if (const Value* k = a.kwarg("sep")) sep = *k;
    auto used = std::make_shared<bool>(false);
    return Value::function("joiner", [sep, used](const CallArgs&) -> Result<Value> {
      if (!*used) {
        *used = true;
        return Value("");
      }
      return sep;
    });
  });
  // Generates n paragraphs (default 5, clamped to 0..1000) of random words from kLorem, each
  // between min and max words (defaults 20 and 100, max raised to at least min). HTML output wraps
  // paragraphs in <p> tags, joins them with newlines and is safe; plain output separates them with
  // blank lines.
  reg.globals["lipsum"] = Value::function("lipsum", [](const CallArgs& a) -> Result<Value> {
    std::int64_t n = a.arg(0).is_int() ? std::clamp<std::int64_t>(a.arg(0).as_int(), 0, 1000) : 5;
    bool html = a.arg(1).is_absent() ? true : a.arg(1).truthy();
    std::int64_t lo = a.arg(2).is_int() ? std::clamp<std::int64_t>(a.arg(2).as_int(), 1, 1000) : 20;
    std::int64_t hi = a.arg(3).is_int() ? std::clamp<std::int64_t>(a.arg(3).as_int(), lo, 1000) : 100;
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string out;
    for (std::int64_t p = 0; p < n; ++p) {
      // hi was clamped to at least lo, so the modulus hi − lo + 1 is at least 1.
      std::int64_t words = lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
      std::string para;
      for (std::int64_t w = 0; w < words; ++w) {
        if (w) para += ' ';
        para += kLorem[rng() % (sizeof kLorem / sizeof *kLorem)];
      }
      if (!para.empty()) para[0] = static_cast<char>(para[0] - 32);
      para += '.';
      if (!out.empty()) out += html ? "\n" : "\n\n";
      out += html ? "<p>" + para + "</p>" : para;
    }
    return html ? Value::safe(out) : Value(out);
  });
}

}  // namespace jinja::detail
