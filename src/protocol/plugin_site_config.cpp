/*
 * Copies the settings that plugins may see into a SiteConfig: title, base URL, default language,
 * the listed languages and the taxonomy names in settings order. The extra object starts empty.
 */
#include "config/site_settings.h"
#include "protocol/plugin_views.h"

namespace pelmor::protocol {

SiteConfig build_plugin_site_config(const SiteSettings& settings) {
  SiteConfig config;
  config.title = settings.title;
  config.base_url = settings.base_url;
  config.default_language = settings.default_language;
  config.languages = list_site_languages(settings);
  for (const auto& taxonomy : settings.taxonomies) config.taxonomies.push_back(taxonomy.name);
  config.extra = nlohmann::json::object();
  return config;
}

}  // namespace pelmor::protocol
