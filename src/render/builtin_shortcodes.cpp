/*
 * Turns one shortcode call into HTML by trying three sources in order: a plugin contribution, a
 * "shortcodes/{name}.html" template, then the built-in image, youtube, figure and gist renderers.
 * Each of the first two stages returns nothing to pass the name on, or a result (success or error)
 * to claim it, so a plugin or template can replace a built-in of the same name. The image built-in
 * finds a local file under the site's static directory or root and asks the context's generator
 * for resized variants to build a srcset.
 */
#include "render/builtin_shortcodes.h"

#include <system_error>

#include "core/paths.h"
#include "core/utf8.h"
#include "images/image_variants.h"
#include "markdown/prepass.h"
#include "protocol/dispatch.h"
#include "protocol/plugin_host.h"
#include "render/html_escape.h"
#include "render/template_loader.h"

namespace pelmor {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVideoEmbedBase = "https://www.youtube-nocookie.com/embed/";
constexpr std::string_view kGistBase = "https://gist.github.com/";

// The text under `key`; absent and non-text values read as the empty text.
std::string_view arg_text(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return {};
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

bool is_blank(std::string_view text) {
  // Walks code points, not bytes, so non-ASCII white space that the Markdown pass recognises also
  // counts; an empty text is blank.
  for (std::size_t pos = 0; pos < text.size();) {
    if (!markdown::is_white_space(utf8::decode_next(text, pos))) return false;
  }
  return true;
}

// Stage 1: nothing when no plugin answers, so that resolution goes on.
std::optional<Result<std::string>> from_plugin(const ShortcodeContext& context, std::string_view name,
                                               const nlohmann::json& args, std::optional<std::string_view> body) {
  // A host with no plugins loaded is skipped without building a call.
  if (context.plugins == nullptr || context.plugins->plugin_count() == 0) return std::nullopt;
  protocol::ContributionCall call;
  call.kind = protocol::ContributionKind::Shortcode;
  call.name = std::string(name);
  call.args = args.is_object() ? args : nlohmann::json::object();
  if (body) call.body = std::string(*body);
  auto value = protocol::call_contribution(*context.plugins, call);
  // Any failure of the call counts as "no plugin answered", so the name moves on to the template
  // stage instead of failing here.
  if (!value.ok()) return std::nullopt;
  // A plugin that did answer, but with a value that is not a string, claims the name with an
  // error; later stages are not tried.
  if (!value->is_string()) return Result<std::string>(fail(Error("shortcode `" + std::string(name) + "` did not return a string")));
  return Result<std::string>(std::move(*value).get<std::string>());
}

std::optional<Result<std::string>> from_template(const ShortcodeContext& context, std::string_view name,
                                                 const nlohmann::json& args, std::optional<std::string_view> body) {
  if (context.templates == nullptr) return std::nullopt;
  const std::string template_name = "shortcodes/" + std::string(name) + ".html";
  // An absent template passes the name on; once the template exists, a render error claims it.
  if (!has_template(*context.templates, template_name)) return std::nullopt;
  // Templates see `body` as null when the call had no body, which differs from an empty body text.
  nlohmann::json values = {
      {"args", args},
      {"body", body ? nlohmann::json(std::string(*body)) : nlohmann::json(nullptr)},
      {"page", context.page},
      {"config", context.config},
  };
  auto html = render_template(*context.templates, template_name, values);
  if (!html.ok()) {
    return Result<std::string>(fail(Error("shortcode template `" + std::string(name) + "` render failed: " + html.error().message())));
  }
  return Result<std::string>(std::move(html).value());
}

std::string lazy_img(std::string_view src, std::optional<std::string_view> srcset, std::string_view alt) {
  std::string out = "<img src=\"";
  append_attribute_escaped(out, src);
  // The srcset attribute is written whenever a value is passed, even an empty one.
  if (srcset) {
    out += "\" srcset=\"";
    append_attribute_escaped(out, *srcset);
  }
  out += "\" alt=\"";
  append_attribute_escaped(out, alt);
  out += "\" loading=\"lazy\">";
  return out;
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

Result<std::string> image_shortcode(const ShortcodeContext& context, const nlohmann::json& args) {
  auto src_it = args.is_object() ? args.find("src") : args.end();
  if (!args.is_object() || src_it == args.end() || !src_it->is_string()) return fail(Error("image shortcode missing `src`"));
  const std::string& src = src_it->get_ref<const std::string&>();
  const std::string_view alt = arg_text(args, "alt");
  // Remote images are emitted as given, with no variant generation and no srcset.
  if (src.starts_with("http://") || src.starts_with("https://")) return lazy_img(src, std::nullopt, alt);

  // Leading slashes are dropped, so "/img/a.png" is looked up as "img/a.png" under each base.
  std::string_view rel = src;
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  // Both candidates are joined without leaving their base: a Markdown author must not be able to
  // publish files from outside the site through "..".
  auto in_static = join_contained(context.site_root / "static", rel);
  auto in_root = join_contained(context.site_root, rel);
  std::optional<fs::path> source;
  // The static directory wins when the file exists in both places.
  if (in_static.ok() && path_exists(*in_static)) {
    source = *in_static;
  } else if (in_root.ok() && path_exists(*in_root)) {
    source = *in_root;
  }
  if (!source) {
    // The "outside" message depends only on the root candidate; every other miss is reported as
    // not found.
    if (!in_root.ok()) return fail(Error("image shortcode: source `" + src + "` is outside the site directory"));
    return fail(Error("image shortcode: source not found for `" + src + "`"));
  }

  // An empty generator in the context falls back to generate_shortcode_image_variants.
  auto variants = context.generate_images ? context.generate_images(*source, context.cache_dir, context.image)
                                          : generate_shortcode_image_variants(*source, context.cache_dir, context.image);
  if (!variants.ok()) return fail(Error("image processing failed for `" + src + "`: " + variants.error().full_text()));
  std::string srcset;
  for (const auto& variant : *variants) {
    if (!srcset.empty()) srcset += ", ";
    // Each variant becomes "url widthw"; two variants of widths 480 and 960 give "u1 480w, u2
    // 960w".
    srcset += variant.url + " " + std::to_string(variant.width) + "w";
  }
  // The src is the last variant's URL, or the original `src` when no variant was produced.
  const std::string_view url = variants->empty() ? std::string_view(src) : std::string_view(variants->back().url);
  return lazy_img(url, srcset, alt);
}

}  // namespace

Result<std::vector<images::GeneratedImage>> generate_shortcode_image_variants(const fs::path& source,
                                                                              const fs::path& cache_dir,
                                                                              const ImageSettings& settings) {
  return images::generate_image_variants(source, settings.widths, settings.quality, cache_dir, settings.auto_orient,
                                         settings.format);
}

Result<std::string> render_builtin_shortcode(const ShortcodeContext& context, std::string_view name,
                                             const nlohmann::json& args, std::optional<std::string_view> body) {
  if (auto result = from_plugin(context, name, args, body)) return std::move(*result);
  if (auto result = from_template(context, name, args, body)) return std::move(*result);

  if (name == "image") return image_shortcode(context, args);
  // A call without a non-empty `id` is not taken by this built-in and ends in the
  // unknown-shortcode error; figure and gist follow the same rule for their required arguments.
  if (name == "youtube" && !arg_text(args, "id").empty()) {
    std::string out = "<div class=\"video\"><iframe src=\"";
    append_attribute_escaped(out, kVideoEmbedBase);
    // The id is escaped after the base, so quotes in it cannot close the attribute.
    append_attribute_escaped(out, arg_text(args, "id"));
    out += "\" title=\"YouTube video\" allowfullscreen loading=\"lazy\"></iframe></div>";
    return out;
  }
  if (name == "figure" && !arg_text(args, "src").empty()) {
    std::string out = "<figure>" + lazy_img(arg_text(args, "src"), std::nullopt, arg_text(args, "alt"));
    if (body && !is_blank(*body)) {
      out += "<figcaption>";
      // The body goes in raw as HTML; only a blank body (white space alone) leaves out the
      // caption.
      out += *body;
      out += "</figcaption>";
    }
    out += "</figure>";
    return out;
  }
  if (name == "gist" && !arg_text(args, "user").empty() && !arg_text(args, "id").empty()) {
    std::string out = "<script src=\"";
    append_attribute_escaped(out, kGistBase);
    append_attribute_escaped(out, arg_text(args, "user"));
    out += '/';
    // For user "u" and id "7" the script URL ends in "u/7.js".
    append_attribute_escaped(out, arg_text(args, "id"));
    out += ".js\"></script>";
    return out;
  }
  return fail(Error("unknown shortcode `" + std::string(name) + "`"));
}

}  // namespace pelmor
