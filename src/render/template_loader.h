// Template loading and rendering for the build: where template sources come from (the site's
// templates, then the theme's, then the built-in ones) and how a named template is rendered
// with a context record. Used by every renderer of pages, sections, feeds and shortcodes.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/error.h"
#include "jinja/environment.h"
#include "jinja/error.h"

namespace pelmor {

// The sources a template environment loads from.
struct TemplateLoader {
  std::optional<std::filesystem::path> site_dir;   // the site's `templates`, when it exists
  std::optional<std::filesystem::path> theme_dir;  // the active theme's `templates`
  std::map<std::string, std::string> builtins;     // "sitemap.xml", "robots.txt", "rss.xml", "atom.xml"
};

// The source of a template: the site's file, else the theme's, else the built-in text; nothing
// when none has it. Never fails: refused names and unreadable or non-UTF-8 files are nothing.
std::optional<std::string> template_loader(const TemplateLoader& loader, std::string_view name);

// Installs the loader into an environment; the environment shares it for its lifetime.
void install_template_loader(jinja::Environment& env, TemplateLoader loader);

// True exactly when the environment can load and compile the template.
bool has_template(const jinja::Environment& env, std::string_view name);

// For optional templates: false when no source has the template; the "load {}: {}" error when
// one has it but it does not compile, since a broken template is a fault of the site, not an absence.
Result<bool> find_optional_template(const jinja::Environment& env, std::string_view name);

// The rendered text; fails with "load {}: {}" when the template cannot be loaded or compiled and
// "render {}: {}" when rendering fails (template name, the engine's error text).
Result<std::string> render_template(const jinja::Environment& env, std::string_view name, const nlohmann::json& context);
Result<std::string> render_template(const jinja::Environment& env, std::string_view name, const jinja::Value& context);

// The error of template work handed to the build.
struct RenderError {
  enum class Kind { Engine, Message };
  Kind kind = Kind::Message;
  jinja::Error engine;  // set for Engine
  std::string message;  // set for Message

  static RenderError from_engine(jinja::Error e) { return RenderError{Kind::Engine, std::move(e), {}}; }
  static RenderError from_message(std::string m) { return RenderError{Kind::Message, {}, std::move(m)}; }
};

// "template error: " followed by the engine error's text or the message.
std::string fmt_render_error(const RenderError& error);

}  // namespace pelmor
