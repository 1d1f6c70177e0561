/*
 * Picks, locates and prepares a site's theme. chosen_theme_name takes the name from site.kdl or
 * from the build's override. resolve_theme turns that name into the theme directory plus its
 * checked manifest. merge_theme_params folds the manifest's parameter defaults into the site
 * parameters. Every failure becomes a config SiteError carrying the underlying error's display
 * text.
 */
#include "site/theme.h"

#include <nlohmann/json.hpp>

#include "core/paths.h"
#include "site/path_checks.h"

namespace pelmor {
namespace fs = std::filesystem;

std::optional<std::string> chosen_theme_name(const SiteSettings& settings, const ThemeOverride& theme) {
  switch (theme.kind) {
    case ThemeOverride::Kind::FromConfig:
      return settings.theme;
    case ThemeOverride::Kind::None:
      return std::nullopt;
    case ThemeOverride::Kind::Set:
      return theme.name;
  }
  // Reached only for a kind value outside the three handled cases.
  return std::nullopt;
}

Result<std::optional<ResolvedTheme>, SiteError> resolve_theme(const fs::path& site_root,
                                                              const std::optional<std::string>& name) {
  // Having no name is a success: the build simply runs without a theme.
  if (!name) return std::optional<ResolvedTheme>{};
  // The name becomes a directory under themes/; a path would reach outside it.
  if (!is_plain_name(*name)) {
    return fail(SiteError::config("theme name `" + *name +
                                  "` is not a plain name; name a directory directly under themes/"));
  }
  const fs::path dir = site_root / "themes" / *name;
  if (!dir_exists(dir)) {
    return fail(SiteError::config("theme `" + *name + "` not found at " + dir.string() + " (expected themes/" + *name +
                                  "/); place it there or use `pelmor theme install` (M6)"));
  }
  if (!dir_exists(dir / "templates")) {
    return fail(SiteError::config("theme `" + *name + "` is missing a templates/ folder at " + dir.string()));
  }
  // The manifest is read before its engine version is checked, so an unreadable theme.kdl is
  // reported first.
  auto manifest = load_theme_manifest(dir);
  if (!manifest.ok()) return fail(SiteError::config(manifest.error().display()));
  auto version = check_theme_engine_version(manifest->engine_version);
  if (!version.ok()) return fail(SiteError::config(version.error().display()));
  return std::optional<ResolvedTheme>(ResolvedTheme{dir, std::move(manifest).value()});
}

Result<void, SiteError> merge_theme_params(nlohmann::json& params, const ResolvedTheme& theme) {
  nlohmann::json defaults = nlohmann::json::object();
  for (const ThemeParam& param : theme.manifest.params) {
    // Only parameters that declare a default add a key; parameters without one leave params
    // untouched.
    if (param.default_value) defaults[param.name] = *param.default_value;
  }
  auto merged = merge_params_defaults(params, defaults);
  if (!merged.ok()) return fail(SiteError::config(merged.error().display()));
  return {};
}

}  // namespace pelmor
