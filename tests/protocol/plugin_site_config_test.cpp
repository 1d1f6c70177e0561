/*
 * Checks that build_plugin_site_config copies the title and base_url, puts the default language
 * first followed by the other languages in order without repeating it, and lists taxonomy names in
 * order.
 */
#include <gtest/gtest.h>

#include "config/site_settings.h"
#include "protocol/plugin_views.h"
#include "protocol/record_json.h"

namespace pelmor::protocol {
namespace {

TEST(PluginViews, SiteConfigFromSettings) {
  SiteSettings settings;
  settings.title = "Blog";
  settings.base_url = "https://example.org";
  settings.default_language = "en";
  // fr, en, de with default en becomes en, fr, de.
  settings.languages = {{"fr"}, {"en"}, {"de"}};
  settings.taxonomies = {{"tags"}, {"categories"}};
  SiteConfig config = build_plugin_site_config(settings);
  EXPECT_EQ(write_record_json(config),
            R"({"title":"Blog","base_url":"https://example.org","default_language":"en","languages":["en","fr","de"],"taxonomies":["tags","categories"],"extra":{}})");
  settings.base_url.reset();
  settings.languages.clear();
  // With no languages, the list holds only the default.
  EXPECT_EQ(build_plugin_site_config(settings).languages, std::vector<std::string>{"en"});
  EXPECT_FALSE(build_plugin_site_config(settings).base_url);
}

}  // namespace
}  // namespace pelmor::protocol
