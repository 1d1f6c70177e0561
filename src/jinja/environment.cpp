/*
 * Implements the environment behind the public Environment and Template types. The constructor
 * copies the parser settings out of the options and builds the first table of filters, tests and
 * globals. Each registration swaps in a reindexed copy of that table under the write lock. Loading
 * checks the cache, then the in-memory sources, then the loader, and parses with no lock held
 * before caching the result. Templates keep only a weak link back to the environment state, so
 * rendering one fails once its environment is gone.
 */
#include "jinja/environment.h"

#include <mutex>

#include "jinja/interp.h"

namespace jinja {

namespace detail {
// Both Environment::render and Template::render_to hand the template and the live environment
// state to this.
Status render_template(const std::shared_ptr<const Template>& t, std::string& out, const Value& context,
                       const std::shared_ptr<Environment::Impl>& env);
}

// The id vectors hold pointers into the filter and test maps, so this must run after every change
// and on the table actually published; a copied Registry still points into the maps of the table
// it was copied from.
void detail::Registry::reindex() {
  filter_ids.clear();
  test_ids.clear();
  for (const auto& [name, entry] : filters) {
    auto id = static_cast<std::size_t>(intern_name(name));
    // Grows with nullptr gaps, so ids interned for other names find no entry; e.g. an id of 7 on a
    // 3-slot table resizes it to 8 slots.
    if (filter_ids.size() <= id) filter_ids.resize(id + 1, nullptr);
    filter_ids[id] = &entry;
  }
  for (const auto& [name, entry] : tests) {
    auto id = static_cast<std::size_t>(intern_name(name));
    if (test_ids.size() <= id) test_ids.resize(id + 1, nullptr);
    test_ids[id] = &entry;
  }
}

namespace {

// E.g. "Page.HTML.j2" loses ".j2", its extension lowers to "html" and the result is true; "notes"
// has no dot and gives false.
bool default_autoescape(std::string_view name) {
  for (const char* suffix : {".j2", ".jinja"}) {
    if (name.ends_with(suffix)) {
      name.remove_suffix(std::char_traits<char>::length(suffix));
      // Only one suffix is removed: "a.j2.jinja" becomes "a.j2", whose extension "j2" gives false.
      break;
    }
  }
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext;
  // ASCII-only lowering: adding 32 maps 'A'..'Z' onto 'a'..'z'.
  for (char c : name.substr(dot + 1)) ext += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == "html" || ext == "htm" || ext == "xml";
}

}  // namespace

// Built-ins are installed and indexed before the registry is stored, so the first snapshot already
// carries filter and test ids.
Environment::Environment(Options options) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  impl_->parse_options.trim_blocks = impl_->options.trim_blocks;
  impl_->parse_options.lstrip_blocks = impl_->options.lstrip_blocks;
  impl_->parse_options.keep_trailing_newline = impl_->options.keep_trailing_newline;
  impl_->parse_options.max_depth = impl_->options.max_nesting;
  auto reg = std::make_shared<detail::Registry>();
  detail::install_builtins(*reg, impl_->options);
  reg->reindex();
  impl_->registry = std::move(reg);
}

Environment::~Environment() = default;

void Environment::set_loader(Loader loader) {
  std::unique_lock lock(impl_->mu);
  impl_->loader = std::move(loader);
  // Cached templates may have been compiled from the old loader's sources, so all of them are
  // dropped.
  impl_->cache.clear();
}

void Environment::add_template(std::string name, std::string source) {
  std::unique_lock lock(impl_->mu);
  // Dropping the cached entry makes the next load compile the new source.
  impl_->cache.erase(name);
  impl_->sources[std::move(name)] = std::move(source);
}

namespace {
// Registration copies the table so that renders already running keep the one they started with.
template <class F>
void update_registry(Environment::Impl& impl, F&& change) {
  std::unique_lock lock(impl.mu);
  // Writers serialise on the lock; renders that took a snapshot keep the old table alive through
  // their own shared_ptr.
  auto next = std::make_shared<detail::Registry>(*impl.registry);
  change(*next);
  next->reindex();
  impl.registry = std::move(next);
}
}  // namespace

void Environment::add_function(std::string name, Function fn) {
  // The function value takes its name before the lambda moves that name into the map key.
  Value v = Value::function(name, std::move(fn));
  update_registry(*impl_, [&](detail::Registry& r) { r.globals[std::move(name)] = std::move(v); });
}
void Environment::add_filter(std::string name, Function fn) {
  // A null builtin pointer marks a host filter; it replaces a built-in of the same name.
  update_registry(*impl_, [&](detail::Registry& r) { r.filters[std::move(name)] = detail::FilterEntry{nullptr, std::move(fn)}; });
}
void Environment::add_test(std::string name, TestFunction fn) {
  update_registry(*impl_, [&](detail::Registry& r) { r.tests[std::move(name)] = detail::TestEntry{nullptr, std::move(fn)}; });
}
void Environment::add_global(std::string name, Value value) {
  update_registry(*impl_, [&](detail::Registry& r) { r.globals[std::move(name)] = std::move(value); });
}

bool Environment::autoescape_for(std::string_view name) const {
  // A custom callback replaces the default rule entirely.
  return impl_->options.autoescape ? impl_->options.autoescape(name) : default_autoescape(name);
}

// Lookups happen under the shared lock, but the loader and parser run with no lock held, so a slow
// load does not block other threads; the loader is copied so that set_loader may replace it
// meanwhile.
Result<std::shared_ptr<const Template>> Environment::Impl::load(std::string_view name,
                                                                const std::shared_ptr<Impl>& self) const {
  std::string key(name);
  Loader loader_copy;
  std::optional<std::string> source;
  {
    std::shared_lock lock(mu);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    auto src = sources.find(key);
    // An in-memory source wins over the loader.
    if (src != sources.end()) source = src->second;
    else loader_copy = loader;
  }
  if (!source && loader_copy) {
    try {
      source = loader_copy(name);
    } catch (...) {
      source.reset();
    }
  }
  if (!source) return Error{ErrorKind::TemplateNotFound, "template '" + key + "' not found", key, 0};
  auto parsed = parse_template(*source, key, parse_options);
  if (!parsed) return std::move(parsed).error();
  auto data = std::make_shared<Template::Data>();
  data->name = key;
  data->parsed = std::move(parsed).value();
  data->autoescape = options.autoescape ? options.autoescape(key) : default_autoescape(key);
  // self must own this Impl; it is held weakly, so the cache's templates do not keep their
  // environment alive.
  data->env = self;
  auto t = std::make_shared<const Template>(std::move(data));
  std::unique_lock lock(mu);
  // Two threads may both parse the same name; emplace keeps the first entry stored, and both
  // callers return that one.
  auto [it, inserted] = cache.emplace(key, t);
  return it->second;
}

Result<std::shared_ptr<const Template>> Environment::get_template(std::string_view name) const {
  return impl_->load(name, impl_);
}

// Not cached: two calls with the same name give independent templates.
Result<std::shared_ptr<const Template>> Environment::from_string(std::string_view source, std::string name) const {
  auto parsed = parse_template(source, name, impl_->parse_options);
  if (!parsed) return std::move(parsed).error();
  auto data = std::make_shared<Template::Data>();
  data->name = name;
  data->parsed = std::move(parsed).value();
  data->autoescape = autoescape_for(name);
  data->env = impl_;
  return std::make_shared<const Template>(std::move(data));
}

Result<std::string> Environment::render(std::string_view name, const Value& context) const {
  auto t = get_template(name);
  if (!t) return std::move(t).error();
  std::string out;
  // The strong impl_ is passed directly, so no weak lock is needed here.
  Status s = detail::render_template(*t, out, context, impl_);
  if (!s) return std::move(s).error();
  return out;
}

// Templates already handed out stay valid, since callers hold their own shared_ptr.
void Environment::clear_cache() {
  std::unique_lock lock(impl_->mu);
  impl_->cache.clear();
}

const std::string& Template::name() const { return data_->name; }

Status Template::render_to(std::string& out, const Value& context) const {
  auto env = data_->env.lock();
  if (!env) return Error{ErrorKind::RuntimeError, "the template's environment no longer exists", data_->name, 0};
  // The template itself is held by the caller; an aliasing pointer lends it to the render.
  std::shared_ptr<const Template> self(std::shared_ptr<const Template>{}, this);
  return detail::render_template(self, out, context, env);
}

Result<std::string> Template::render(const Value& context) const {
  std::string out;
  Status s = render_to(out, context);
  if (!s) return std::move(s).error();
  return out;
}

}  // namespace jinja
