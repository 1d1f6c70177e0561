// Internals shared by the interpreter, the built-in filters, tests and globals, and the
// methods of strings, lists and maps. Not part of the engine's interface.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "jinja/ast.h"
#include "jinja/environment.h"
#include "jinja/parser.h"

namespace jinja::detail {

// Internal unwinding; converted to an Error value at the engine's boundary.
struct Throw {
  Error error;
};
[[noreturn]] void raise(ErrorKind kind, std::string detail);

struct State;
using BuiltinFilter = Value (*)(State&, const CallArgs&);
using BuiltinTest = bool (*)(State&, const CallArgs&);

struct FilterEntry {
  BuiltinFilter builtin = nullptr;
  Function host;
};
struct TestEntry {
  BuiltinTest builtin = nullptr;
  TestFunction host;
};

struct Registry {
  std::unordered_map<std::string, FilterEntry> filters;
  std::unordered_map<std::string, TestEntry> tests;
  std::unordered_map<std::string, Value> globals;  // values and functions
  // Entries by interned name, rebuilt after every change.
  std::vector<const FilterEntry*> filter_ids;
  std::vector<const TestEntry*> test_ids;
  void reindex();
};

void install_builtins(Registry& reg, const Options& options);

// Attribute access with `.`: methods and attributes first, then items.
Value get_attr(State& st, const Value& obj, std::string_view name);
// Subscript with `[]`: items first, then attributes.
Value get_item(State& st, const Value& obj, const Value& key);
Value call_filter(State& st, std::string_view name, const CallArgs& args);
bool call_test(State& st, std::string_view name, const CallArgs& args);
Value call_filter_id(State& st, int id, const std::string& name, const CallArgs& args);
bool call_test_id(State& st, int id, const std::string& name, const CallArgs& args);
bool has_filter(const State& st, std::string_view name);
bool has_test(const State& st, std::string_view name);
Value call_value(State& st, const Value& callee, const CallArgs& args);
bool autoescape(const State& st);
// Python's ordering; raises for values that do not order.
int compare(const Value& a, const Value& b);
bool contains(const Value& container, const Value& item);
// The items of an iteration: list items, map keys, text characters; raises for others.
List to_items(const Value& v);
// Calls a method of a text, list or map; false when there is none of that name.
bool call_method(State& st, const Value& obj, std::string_view name, const CallArgs& args, Value& out);
bool has_method(const Value& obj, std::string_view name);
// The printed form for output, escaped when autoescape is on and the value is not safe.
void write_value(State& st, std::string& out, const Value& v);
// A text result that keeps the safe flag of `like`.
Value text_like(const Value& like, std::string text);
// Python's `%` formatting of a text with one value or a tuple of values.
std::string percent_format(const std::string& fmt, const Value& args);
// Python's str.format.
std::string brace_format(State& st, const std::string& fmt, const CallArgs& args);
// A text of `v`; raises when it is undefined and `strict`.
std::string str(const Value& v);
Value make_undefined_attr(const Value& obj, std::string_view name);

// The object of namespace(): the one value a template may change in place.
class NamespaceObject : public Object {
 public:
  Map attrs;
  std::string type_name() const override { return "Namespace"; }
  Value get_attr(std::string_view name) const override {
    const Value* v = attrs.find(name);
    return v ? *v : Value::undefined("'Namespace' object has no attribute '" + std::string(name) + "'");
  }
  std::string to_string() const override;
};

const Options& options(const State& st);

// Argument binding for built-ins: positional then keyword arguments matched to names.
struct Bound {
  static constexpr std::size_t kMax = 8;
  const Value* v[kMax];
  std::size_t n = 0;
  const Value& operator[](std::size_t i) const { return *v[i]; }
  bool has(std::size_t i) const { return !v[i]->is_undefined(); }
};
Bound bind(const CallArgs& args, std::initializer_list<const char*> names, const char* who);

}  // namespace jinja::detail

namespace jinja {

struct Template::Data {
  std::string name;
  std::shared_ptr<ParsedTemplate> parsed;
  bool autoescape = false;
  std::weak_ptr<Environment::Impl> env;
};

struct Environment::Impl {
  Options options;
  ParseOptions parse_options;
  mutable std::shared_mutex mu;
  Loader loader;
  std::unordered_map<std::string, std::string> sources;
  std::shared_ptr<const detail::Registry> registry;
  mutable std::unordered_map<std::string, std::shared_ptr<const Template>> cache;

  Result<std::shared_ptr<const Template>> load(std::string_view name, const std::shared_ptr<Impl>& self) const;
  std::shared_ptr<const detail::Registry> snapshot() const {
    std::shared_lock lock(mu);
    return registry;
  }
};

}  // namespace jinja
