/*
 * Implements Value, the engine's dynamic value, together with Map, error text, call-argument
 * lookup and HTML escaping. A Value holds its kind in kind_ and scalars in u_. Strings, lists,
 * maps, objects and undefined hints sit behind one shared_ptr<const void> ptr_, which accessors
 * cast back after checking kind_. Payloads are immutable and shared between copies. Map keeps
 * entries in insertion order and adds a string_view hash index once it passes kIndexThreshold
 * entries. Those views point into the entries' own keys, so any move of the storage forces
 * reindex.
 */
#include "jinja/value.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "jinja/text.h"

namespace jinja {

namespace {
// Accessors return these by reference when the kind does not match, so they need static lifetime.
const std::string kEmpty;
const List kEmptyList;
const Map kEmptyMap;
// Maps with at most this many entries are searched linearly.
constexpr std::size_t kIndexThreshold = 8;
}  // namespace

const char* to_string(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InvalidOperation: return "invalid operation";
    case ErrorKind::SyntaxError: return "syntax error";
    case ErrorKind::TemplateNotFound: return "template not found";
    case ErrorKind::UndefinedError: return "undefined error";
    case ErrorKind::UnknownFilter: return "unknown filter";
    case ErrorKind::UnknownTest: return "unknown test";
    case ErrorKind::UnknownFunction: return "unknown function";
    case ErrorKind::UnknownMethod: return "unknown method";
    case ErrorKind::MissingArgument: return "missing argument";
    case ErrorKind::TooManyArguments: return "too many arguments";
    case ErrorKind::BadInclude: return "bad include";
    case ErrorKind::RecursionLimit: return "recursion limit";
    case ErrorKind::RuntimeError: return "runtime error";
  }
  // Reached only for a value outside the enumerators.
  return "error";
}

// Produces "name:line: kind: detail". The line appears only with a template name and a positive
// line, and an empty detail leaves off its colon.
std::string Error::message() const {
  std::string out;
  if (!template_name.empty()) {
    out += template_name;
    if (line > 0) out += ":" + std::to_string(line);
    out += ": ";
  }
  out += jinja::to_string(kind);
  if (!detail.empty()) {
    out += ": ";
    out += detail;
  }
  return out;
}

Value::Value(std::string s) : kind_(Kind::String) { ptr_ = std::make_shared<const std::string>(std::move(s)); }
Value::Value(List items) : kind_(Kind::List) { ptr_ = std::make_shared<const List>(std::move(items)); }
Value::Value(Map map) : kind_(Kind::Map) { ptr_ = std::make_shared<const Map>(std::move(map)); }

// The hint is stored only when non-empty, and undefined_hint reads it back from ptr_.
Value Value::undefined(std::string hint) {
  Value v;
  if (!hint.empty()) v.ptr_ = std::make_shared<const std::string>(std::move(hint));
  return v;
}
// Marks text as already escaped. repr wraps it in Markup(...), and type_name reports "Markup".
Value Value::safe(std::string s) { return string(std::move(s), true); }
Value Value::string(std::string s, bool safe) {
  Value v(std::move(s));
  v.safe_ = safe;
  return v;
}
Value Value::tuple(List items) {
  Value v(std::move(items));
  v.tuple_ = true;
  return v;
}
Value Value::group_tuple(List items) {
  Value v = tuple(std::move(items));
  v.safe_ = true;
  return v;
}
Value Value::shared_list(std::shared_ptr<const List> items, bool tuple) {
  Value v;
  v.kind_ = Kind::List;
  v.tuple_ = tuple;
  // A null list becomes a fresh empty one, so as_list can always dereference ptr_.
  v.ptr_ = items ? std::move(items) : std::make_shared<const List>();
  return v;
}
Value Value::shared_map(std::shared_ptr<const Map> map) {
  Value v;
  v.kind_ = Kind::Map;
  v.ptr_ = map ? std::move(map) : std::make_shared<const Map>();
  return v;
}
Value Value::object(std::shared_ptr<Object> obj) {
  // A null object becomes none rather than an Object value with no target.
  if (!obj) return none();
  Value v;
  v.kind_ = Kind::Object;
  // The aliasing constructor keeps obj's ownership while the stored address is the Object itself,
  // which object_ptr later casts back.
  v.ptr_ = std::shared_ptr<const void>(obj, obj.get());
  return v;
}
Value Value::function(std::string name, Function fn) {
  return object(std::make_shared<FunctionObject>(std::move(name), std::move(fn)));
}

const std::string& Value::as_string() const {
  return kind_ == Kind::String ? *static_cast<const std::string*>(ptr_.get()) : kEmpty;
}
const List& Value::as_list() const {
  return kind_ == Kind::List ? *static_cast<const List*>(ptr_.get()) : kEmptyList;
}
const Map& Value::as_map() const {
  return kind_ == Kind::Map ? *static_cast<const Map*>(ptr_.get()) : kEmptyMap;
}
std::shared_ptr<const List> Value::list_ptr() const {
  if (kind_ != Kind::List) return nullptr;
  // Shares the Value's ownership, so the list lives as long as either holder.
  return std::shared_ptr<const List>(ptr_, static_cast<const List*>(ptr_.get()));
}
std::shared_ptr<const Map> Value::map_ptr() const {
  if (kind_ != Kind::Map) return nullptr;
  return std::shared_ptr<const Map>(ptr_, static_cast<const Map*>(ptr_.get()));
}
std::shared_ptr<Object> Value::object_ptr() const {
  if (kind_ != Kind::Object) return nullptr;
  return std::shared_ptr<Object>(std::const_pointer_cast<void>(ptr_), as_object());
}
const std::string& Value::undefined_hint() const {
  return kind_ == Kind::Undefined && ptr_ ? *static_cast<const std::string*>(ptr_.get()) : kEmpty;
}

// Python truthiness: empty strings, lists and maps, zero and None are false. Undefined is also
// false, and objects decide for themselves.
bool Value::truthy() const {
  switch (kind_) {
    case Kind::Undefined:
    case Kind::None: return false;
    case Kind::Bool: return u_.b;
    case Kind::Int: return u_.i != 0;
    case Kind::Float: return u_.f != 0.0;
    case Kind::String: return !as_string().empty();
    case Kind::List: return !as_list().empty();
    case Kind::Map: return !as_map().empty();
    case Kind::Object: return as_object()->truthy();
  }
  return false;
}

// Printed form rather than repr. Undefined prints nothing, None and booleans use Python spellings,
// strings print raw, and lists and maps print as repr.
void Value::append_to(std::string& out) const {
  switch (kind_) {
    case Kind::Undefined: return;
    case Kind::None: out += "None"; return;
    case Kind::Bool: out += u_.b ? "True" : "False"; return;
    case Kind::Int: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, u_.i);
      out.append(buf, r.ptr);
      return;
    }
    case Kind::Float: append_float(out, u_.f); return;
    case Kind::String: out += as_string(); return;
    case Kind::List:
    case Kind::Map: out += repr(); return;
    case Kind::Object: out += as_object()->to_string(); return;
  }
}

std::string Value::to_string() const {
  if (kind_ == Kind::String) return as_string();
  std::string out;
  append_to(out);
  return out;
}

// Undefined gives an empty string. Items are repr'd recursively, so strings inside containers are
// quoted: ['a', 1].
std::string Value::repr() const {
  std::string out;
  switch (kind_) {
    case Kind::Undefined: return "";
    case Kind::String:
      if (safe_) return "Markup(" + python_repr_string(as_string()) + ")";
      return python_repr_string(as_string());
    case Kind::List: {
      const List& items = as_list();
      out += tuple_ ? '(' : '[';
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += items[i].repr();
      }
      // A one-element tuple needs the trailing comma, as in "(1,)".
      if (tuple_ && items.size() == 1) out += ',';
      out += tuple_ ? ')' : ']';
      return out;
    }
    case Kind::Map: {
      out += '{';
      bool first = true;
      for (const auto& [k, v] : as_map()) {
        if (!first) out += ", ";
        first = false;
        out += python_repr_string(k);
        out += ": ";
        out += v.repr();
      }
      out += '}';
      return out;
    }
    default: append_to(out); return out;
  }
}

std::string Value::type_name() const {
  switch (kind_) {
    case Kind::Undefined: return "undefined";
    case Kind::None: return "NoneType";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Float: return "float";
    case Kind::String: return safe_ ? "Markup" : "str";
    case Kind::List: return tuple_ ? "tuple" : "list";
    case Kind::Map: return "dict";
    case Kind::Object: return as_object()->type_name();
  }
  return "value";
}

// The index is never copied: its views would point into other's keys. It is rebuilt only if the
// source had one.
Map::Map(const Map& other) : entries_(other.entries_) {
  if (other.index_) reindex();
}
Map& Map::operator=(const Map& other) {
  if (this != &other) {
    entries_ = other.entries_;
    index_.reset();
    if (other.index_) reindex();
  }
  return *this;
}
// Goes through set, so a duplicate key keeps its first position and takes the last value.
Map::Map(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) set(e.first, e.second);
}

void Map::reindex() {
  index_ = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
  index_->reserve(entries_.size() * 2);
  for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].first, i);
}

// Uses the index when it exists. Otherwise it scans, comparing lengths first.
const Value* Map::find(std::string_view key) const {
  if (index_) {
    auto it = index_->find(key);
    return it == index_->end() ? nullptr : &entries_[it->second].second;
  }
  for (const auto& e : entries_)
    if (e.first.size() == key.size() && e.first == key) return &e.second;
  return nullptr;
}

// An existing key is overwritten in place and keeps its position.
void Map::set(std::string key, Value value) {
  if (Value* found = const_cast<Value*>(find(key))) {
    *found = std::move(value);
    return;
  }
  // If emplace_back reallocates, every key string moves. Short strings keep their characters
  // inside the object, so the old views would dangle and a full reindex is needed.
  bool grows = entries_.size() == entries_.capacity();
  entries_.emplace_back(std::move(key), std::move(value));
  if (index_ && !grows) {
    index_->emplace(entries_.back().first, entries_.size() - 1);
  } else if (entries_.size() > kIndexThreshold) {
    reindex();  // keys moved with the storage, so the views are rebuilt
  }
}

// A missing positional argument yields a shared undefined value.
const Value& CallArgs::arg(std::size_t i) const {
  static const Value undefined;
  return i < positional.size() ? positional[i] : undefined;
}
// Linear search; the first matching name wins.
const Value* CallArgs::kwarg(std::string_view name) const {
  for (const auto& [k, v] : kwargs)
    if (k == name) return &v;
  return nullptr;
}

// Default behaviour: attributes are undefined, and the text is "<type object>".
Value Object::get_attr(std::string_view) const { return Value(); }
std::string Object::to_string() const { return "<" + type_name() + " object>"; }

// Numbers compare across int and float, so 1 equals 1.0. A list never equals a tuple, maps compare
// regardless of order, and objects compare by identity.
bool values_equal(const Value& a, const Value& b) {
  using K = Value::Kind;
  if (a.is_number() && b.is_number()) {
    if (a.is_float() || b.is_float()) return a.as_float() == b.as_float();
    return a.as_int() == b.as_int();
  }
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case K::Undefined:
    case K::None: return true;
    case K::String: return a.as_string() == b.as_string();
    case K::List: {
      const List& x = a.as_list();
      const List& y = b.as_list();
      if (a.is_tuple() != b.is_tuple() || x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!values_equal(x[i], y[i])) return false;
      return true;
    }
    case K::Map: {
      const Map& x = a.as_map();
      const Map& y = b.as_map();
      if (x.size() != y.size()) return false;
      for (const auto& [k, v] : x) {
        const Value* w = y.find(k);
        if (!w || !values_equal(v, *w)) return false;
      }
      return true;
    }
    case K::Object: return a.as_object() == b.as_object();
    default: return false;
  }
}

// Copies unescaped runs in bulk and replaces the five HTML specials, quotes becoming &#34; and
// &#39;. All five are below 0x80, so multibyte UTF-8 sequences pass through unchanged. The lookup
// table is built at compile time.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> t{};
    t['&'] = t['<'] = t['>'] = t['"'] = t['\''] = true;
    return t;
  }();
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!kSpecial[c]) continue;
    out.append(text.data() + start, i - start);
    switch (c) {
      case '&': out.append("&amp;", 5); break;
      case '<': out.append("&lt;", 4); break;
      case '>': out.append("&gt;", 4); break;
      case '"': out.append("&#34;", 5); break;
      default: out.append("&#39;", 5); break;
    }
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
}

std::string escape_html(std::string_view text) {
  std::string out;
  // Reserves a little slack for a few entity expansions.
  out.reserve(text.size() + 8);
  append_escaped(out, text);
  return out;
}

}  // namespace jinja
