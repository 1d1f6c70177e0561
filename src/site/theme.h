// Theme resolution: finding the theme a build or a check asked for under the site's themes/
// folder, validating it and reading its manifest, and merging its parameter defaults into the
// site's parameters. Used by site loading and by the site check.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "config/dev_overrides.h"
#include "config/site_settings.h"
#include "config/theme_manifest.h"
#include "content/site_error.h"
#include "core/error.h"

namespace pelmor {

struct ResolvedTheme {
  std::filesystem::path dir;  // <root>/themes/<name>, the name asked for
  ThemeManifest manifest;     // its theme.kdl; warnings print the name found there
};

// The theme name a build uses: site.kdl's for FromConfig, none for None, the given one for Set.
std::optional<std::string> chosen_theme_name(const SiteSettings& settings, const ThemeOverride& theme);

// No theme without a name; otherwise the theme at <root>/themes/<name>. Fails (config) when the
// name is not a plain name, the directory or its templates/ folder is missing, theme.kdl cannot
// be read, or its engine version does not match, checked in that order.
Result<std::optional<ResolvedTheme>, SiteError> resolve_theme(const std::filesystem::path& site_root,
                                                              const std::optional<std::string>& name);

// Merges the theme's parameter defaults into `params` (the site's values win, objects merge
// recursively); fails (config) when an object meets a non-object, naming the key.
Result<void, SiteError> merge_theme_params(nlohmann::json& params, const ResolvedTheme& theme);

}  // namespace pelmor
