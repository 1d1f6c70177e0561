// Template values: undefined, none, bool, int, float, strings with a safe flag, shared immutable
// sequences and insertion-ordered maps, callables and the engine's own objects. Copying a value
// copies at most one reference count, so large contexts cost nothing to hand around.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jinja/error.h"

namespace jinja {

class Value;
class Map;
class Object;
struct CallArgs;

using List = std::vector<Value>;
// A host function: positional and keyword arguments in, a value or an error out.
using Function = std::function<Result<Value>(const CallArgs&)>;

class Value {
 public:
  enum class Kind : std::uint8_t { Undefined, None, Bool, Int, Float, String, List, Map, Object };

  Value() = default;  // undefined
  Value(bool b) : kind_(Kind::Bool) { u_.b = b; }
  Value(int i) : kind_(Kind::Int) { u_.i = i; }
  Value(std::int64_t i) : kind_(Kind::Int) { u_.i = i; }
  Value(double f) : kind_(Kind::Float) { u_.f = f; }
  Value(const char* s) : Value(std::string(s)) {}
  Value(std::string_view s) : Value(std::string(s)) {}
  Value(std::string s);
  Value(List items);
  Value(Map map);

  static Value undefined(std::string hint = {});
  static Value none() { Value v; v.kind_ = Kind::None; return v; }
  static Value safe(std::string s);
  static Value string(std::string s, bool safe);
  static Value tuple(List items);
  // The (grouper, list) pairs of groupby, which also answer .grouper and .list.
  static Value group_tuple(List items);
  bool is_group_tuple() const { return kind_ == Kind::List && tuple_ && safe_; }
  static Value shared_list(std::shared_ptr<const List> items, bool tuple = false);
  static Value shared_map(std::shared_ptr<const Map> map);
  static Value object(std::shared_ptr<Object> obj);
  // A callable value, for globals and for values handed to templates.
  static Value function(std::string name, Function fn);

  Kind kind() const { return kind_; }
  bool is_undefined() const { return kind_ == Kind::Undefined; }
  bool is_none() const { return kind_ == Kind::None; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_int() const { return kind_ == Kind::Int; }
  bool is_float() const { return kind_ == Kind::Float; }
  bool is_number() const { return kind_ == Kind::Int || kind_ == Kind::Float || kind_ == Kind::Bool; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_list() const { return kind_ == Kind::List; }
  bool is_tuple() const { return kind_ == Kind::List && tuple_; }
  bool is_map() const { return kind_ == Kind::Map; }
  bool is_object() const { return kind_ == Kind::Object; }
  bool is_safe() const { return kind_ == Kind::String && safe_; }
  // None or undefined: what host functions treat as an absent argument.
  bool is_absent() const { return kind_ == Kind::Undefined || kind_ == Kind::None; }

  bool as_bool() const { return u_.b; }
  std::int64_t as_int() const { return kind_ == Kind::Bool ? (u_.b ? 1 : 0) : u_.i; }
  double as_float() const {
    return kind_ == Kind::Float ? u_.f : static_cast<double>(as_int());
  }
  const std::string& as_string() const;
  const List& as_list() const;
  const Map& as_map() const;
  Object* as_object() const { return static_cast<Object*>(const_cast<void*>(ptr_.get())); }
  std::shared_ptr<const List> list_ptr() const;
  std::shared_ptr<const Map> map_ptr() const;
  std::shared_ptr<Object> object_ptr() const;
  // The hint an undefined value carries ("'x' is undefined"), empty when none.
  const std::string& undefined_hint() const;

  // Python's truthiness.
  bool truthy() const;
  // The printed form: what `{{ value }}` writes before escaping (None, True, 1.5, [1, 'a']).
  std::string to_string() const;
  void append_to(std::string& out) const;
  // Python's repr form, used inside printed sequences and maps.
  std::string repr() const;
  // A short name of the value's type for messages ("int", "str", "list", "dict").
  std::string type_name() const;

 private:
  Kind kind_ = Kind::Undefined;
  bool safe_ = false;
  bool tuple_ = false;
  union {
    bool b;
    std::int64_t i;
    double f;
  } u_{.i = 0};
  std::shared_ptr<const void> ptr_;
};

// Insertion-ordered map from text keys to values; setting an existing key keeps its position.
class Map {
 public:
  using Entry = std::pair<std::string, Value>;
  Map() = default;
  Map(const Map& other);
  Map(Map&&) noexcept = default;
  Map& operator=(const Map& other);
  Map& operator=(Map&&) noexcept = default;
  Map(std::initializer_list<Entry> entries);

  const Value* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Inserts or replaces (keeping the first position).
  void set(std::string key, Value value);
  void reserve(std::size_t n) { entries_.reserve(n); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  void reindex();
  std::vector<Entry> entries_;
  // Built once a map grows past a handful of keys; lookups stay linear below that.
  std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> index_;
};

// Builds an insertion-ordered map in place: MapBuilder().add("a", 1).add("b", "x").value().
class MapBuilder {
 public:
  MapBuilder& add(std::string key, Value value) {
    map_.set(std::move(key), std::move(value));
    return *this;
  }
  Map map() { return std::move(map_); }
  Value value() { return Value(std::move(map_)); }

 private:
  Map map_;
};

// Arguments of a call: positional ones first (for a filter, position 0 is the filtered value),
// then keyword arguments in call order.
struct CallArgs {
  std::span<const Value> positional;
  std::span<const std::pair<std::string_view, Value>> kwargs;

  // The positional argument at `i`, or undefined when there is none.
  const Value& arg(std::size_t i) const;
  // The keyword argument `name`, or null.
  const Value* kwarg(std::string_view name) const;
};

// Objects the engine and hosts hand to templates (macros, loops, namespaces, functions, ...).
class Object {
 public:
  virtual ~Object() = default;
  virtual std::string type_name() const = 0;
  // An attribute, or undefined when the object has none.
  virtual Value get_attr(std::string_view name) const;
  virtual bool callable() const { return false; }
  virtual std::string to_string() const;
  virtual bool truthy() const { return true; }
};

// A host function as a callable object.
class FunctionObject : public Object {
 public:
  FunctionObject(std::string name, Function fn) : name_(std::move(name)), fn_(std::move(fn)) {}
  std::string type_name() const override { return "function"; }
  bool callable() const override { return true; }
  std::string to_string() const override { return "<function " + name_ + ">"; }
  const std::string& name() const { return name_; }
  Result<Value> call(const CallArgs& args) const { return fn_(args); }

 private:
  std::string name_;
  Function fn_;
};

// Equality with Python's rules (1 == 1.0 == True, sequences and maps element-wise).
bool values_equal(const Value& a, const Value& b);

// HTML escaping as markupsafe does it: & < > " '.
void append_escaped(std::string& out, std::string_view text);
std::string escape_html(std::string_view text);

}  // namespace jinja
