// The two hooks site loading runs once templates and plugins are set up: on_config, which may
// change the title, default language and base URL, and on_build_start, told the root and mode.
#pragma once

#include <filesystem>

#include "config/site_settings.h"
#include "protocol/plugin_host.h"

namespace pelmor {

// Runs on_config chained over its subscribers and copies the final title, default language and
// base URL into `settings`. In strict mode a failure warns and leaves `settings` untouched.
void run_on_config(protocol::PluginHost& host, SiteSettings& settings);

// Runs on_build_start over its subscribers; every answer must be null. Failures only warn.
void run_on_build_start(protocol::PluginHost& host, const SiteSettings& settings, const std::filesystem::path& root);

}  // namespace pelmor
