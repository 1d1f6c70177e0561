// Shortcodes in page Markdown: a name is resolved as a plugin contribution, then a site or theme
// template "shortcodes/{name}.html", then the built-in image, youtube, figure and gist. Used by
// the shortcode pass of the page renderer.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/site_settings.h"
#include "core/error.h"
#include "images/image_cache.h"

namespace jinja {
class Environment;
}

namespace pelmor {
namespace protocol {
class PluginHost;
}

// Makes the variants of one source image into the cache; the seam tests replace.
using ImageVariantGenerator = std::function<Result<std::vector<images::GeneratedImage>>(
    const std::filesystem::path& source, const std::filesystem::path& cache_dir, const ImageSettings& settings)>;

// `generate_image_variants` with the widths, quality, orientation and format of `settings`.
Result<std::vector<images::GeneratedImage>> generate_shortcode_image_variants(const std::filesystem::path& source,
                                                                              const std::filesystem::path& cache_dir,
                                                                              const ImageSettings& settings);

// What shortcodes of one page see of it and of the site.
struct ShortcodeContext {
  nlohmann::json page;    // the page value for shortcodes
  nlohmann::json config;  // the plugin SiteConfig as JSON
  protocol::PluginHost* plugins = nullptr;      // none: no contribution is tried
  std::filesystem::path site_root;
  std::filesystem::path cache_dir;              // the image cache
  ImageSettings image;
  const jinja::Environment* templates = nullptr;  // none: no template is tried
  ImageVariantGenerator generate_images;        // empty: generate_shortcode_image_variants
};

// The HTML that replaces one shortcode call, or the error text of the first stage that claims
// the name ("unknown shortcode `{}`" when none does). Values written into attributes are
// escaped; a figure's body is HTML and stays as written.
Result<std::string> render_builtin_shortcode(const ShortcodeContext& context, std::string_view name,
                                             const nlohmann::json& args, std::optional<std::string_view> body);

}  // namespace pelmor
