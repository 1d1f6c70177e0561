/*
 * Resolves template names to source text by trying the site directory, then the theme directory,
 * then the built-in map, after refusing names that could leave a directory. The loader is
 * installed once as a shared copy that the environment's callback keeps alive. The remaining
 * functions compile or render through the environment and turn engine errors into "load {}: {}" or
 * "render {}: {}" texts.
 */
#include "render/template_loader.h"

#include <memory>

#include "core/paths.h"
#include "core/utf8.h"
#include "jinja/json.h"

namespace pelmor {

namespace {

// Names that could leave the directory are refused before any file is touched.
bool refused_name(std::string_view name) {
  // Empty, absolute and backslash names are refused whole, so no platform separator can slip past
  // the segment check below.
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return true;
  if (name.find('\0') != std::string_view::npos) return true;
  // Splits on '/' and refuses only a segment that is exactly "..": "a/../b" is refused, while
  // "a..b", "./x" and "a//b" pass.
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = name.find('/', start);
    std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

std::optional<std::string> lookup_in(const std::filesystem::path& dir, std::string_view name) {
  if (refused_name(name)) return std::nullopt;
  std::error_code ec;
  std::filesystem::path file = dir / std::filesystem::path(std::string(name));
  // A missing path, a directory or a status error all give nothing, so the caller moves on to the
  // next source.
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  auto text = read_file(file);
  // An unreadable file or one that is not valid UTF-8 is treated as absent rather than an error.
  if (!text.ok() || !utf8::is_valid(*text)) return std::nullopt;
  return std::move(text).value();
}

}  // namespace

// A site file shadows a theme file of the same name, and both shadow a built-in, which must match
// the name exactly.
std::optional<std::string> template_loader(const TemplateLoader& loader, std::string_view name) {
  if (loader.site_dir)
    if (auto src = lookup_in(*loader.site_dir, name)) return src;
  if (loader.theme_dir)
    if (auto src = lookup_in(*loader.theme_dir, name)) return src;
  auto it = loader.builtins.find(std::string(name));
  if (it != loader.builtins.end()) return it->second;
  return std::nullopt;
}

void install_template_loader(jinja::Environment& env, TemplateLoader loader) {
  // The callback captures a shared pointer, so each copy the environment makes of it points at the
  // same loader.
  auto shared = std::make_shared<const TemplateLoader>(std::move(loader));
  env.set_loader([shared](std::string_view name) { return template_loader(*shared, name); });
}

bool has_template(const jinja::Environment& env, std::string_view name) { return env.get_template(name).ok(); }

Result<bool> find_optional_template(const jinja::Environment& env, std::string_view name) {
  auto tmpl = env.get_template(name);
  if (tmpl.ok()) return true;
  // Only a not-found error means absence; a compile failure becomes an error.
  if (tmpl.error().kind == jinja::ErrorKind::TemplateNotFound) return false;
  return fail(Error("load " + std::string(name) + ": " + tmpl.error().message()));
}

Result<std::string> render_template(const jinja::Environment& env, std::string_view name, const jinja::Value& context) {
  auto tmpl = env.get_template(name);
  if (!tmpl.ok()) return fail(Error("load " + std::string(name) + ": " + tmpl.error().message()));
  auto out = (*tmpl)->render(context);
  if (!out.ok()) return fail(Error("render " + std::string(name) + ": " + out.error().message()));
  return std::move(out).value();
}

Result<std::string> render_template(const jinja::Environment& env, std::string_view name, const nlohmann::json& context) {
  return render_template(env, name, jinja::from_json(context));
}

std::string fmt_render_error(const RenderError& error) {
  return "template error: " + (error.kind == RenderError::Kind::Engine ? error.engine.message() : error.message);
}

}  // namespace pelmor
