// The site-root checks that most commands share before they touch a site.
#pragma once

#include <string_view>

#include "config/config_error.h"
#include "config/site_settings.h"
#include "core/error.h"

namespace pelmor {

// True when the path's metadata can be read (any kind of entry); every error counts as absent.
bool path_is_present(std::string_view path);

// Fails when `<root>/site.kdl` is not present, naming the root exactly as typed.
Result<void> require_site_kdl(std::string_view root);

// The loaded settings unchanged; a configuration error under the context "loading site.kdl".
Result<SiteSettings> context_loading_site_kdl(Result<SiteSettings, ConfigError> loaded);

}  // namespace pelmor
