// The template environment: where templates come from (a loader callback and in-memory
// sources), which filters, tests, functions and globals they see, and a cache of compiled
// templates that any number of threads may read at once. Callers: template loading and every
// renderer of the site build.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "jinja/error.h"
#include "jinja/value.h"

namespace jinja {

class Template;

using Loader = std::function<std::optional<std::string>(std::string_view name)>;
using TestFunction = std::function<Result<bool>(const CallArgs&)>;

struct Options {
  bool trim_blocks = false;
  bool lstrip_blocks = false;
  bool keep_trailing_newline = false;
  // Autoescape by template name; empty means on for .html, .htm and .xml (also before .j2/.jinja).
  std::function<bool(std::string_view name)> autoescape;
  int max_call_depth = 100;        // nested includes, extends, macro calls and recursive loops
  int max_nesting = 200;           // nesting of statements and expressions in one template
  std::size_t max_range = 100000;  // items one range() call may produce
  std::size_t max_repeat = 16u << 20;  // length a repeated text or list may reach
  std::size_t stack_budget = 1u << 20; // bytes of native stack one render may use
};

class Environment {
 public:
  explicit Environment(Options options = {});
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // The source lookup used for names not added with add_template.
  void set_loader(Loader loader);
  // An in-memory template source; replaces an earlier one of that name.
  void add_template(std::string name, std::string source);
  // Registration; registering a name again replaces the earlier entry.
  void add_function(std::string name, Function fn);
  void add_filter(std::string name, Function fn);  // position 0 is the filtered value
  void add_test(std::string name, TestFunction fn);
  void add_global(std::string name, Value value);

  // The compiled template, loading and compiling it on first use; fails with a template-not-found
  // or syntax error. Safe to call from several threads.
  Result<std::shared_ptr<const Template>> get_template(std::string_view name) const;
  // Compiles a source that is not cached.
  Result<std::shared_ptr<const Template>> from_string(std::string_view source, std::string name = "<string>") const;
  // Loads and renders a template with a context map.
  Result<std::string> render(std::string_view name, const Value& context) const;
  // Whether templates of this name escape their output.
  bool autoescape_for(std::string_view name) const;
  void clear_cache();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

class Template {
 public:
  struct Data;
  explicit Template(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
  const std::string& name() const;
  // Renders with a context map (or undefined for none); errors name the template and line.
  Result<std::string> render(const Value& context) const;
  Status render_to(std::string& out, const Value& context) const;
  const std::shared_ptr<const Data>& data() const { return data_; }

 private:
  std::shared_ptr<const Data> data_;
};

}  // namespace jinja
