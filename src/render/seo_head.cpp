/*
 * Builds the host's starting SEO record for a page and turns any SEO record into head HTML.
 * default_seo_meta copies the front-matter title and description into both the plain fields and
 * the Open Graph fields, and adds a canonical URL made from the site base URL and the page URL.
 * seo_head_html then writes each present field as an escaped element in a fixed order, followed by
 * one JSON-LD script per element. The two functions share no state; the record is handed from one
 * to the other.
 */
#include "render/seo_head.h"

#include <optional>
#include <string_view>

#include "config/site_settings.h"
#include "content/library.h"
#include "core/json_writer.h"
#include "render/html_escape.h"

namespace pelmor {

namespace {

// Trailing slashes are cut from the base and leading slashes from the URL, so exactly one "/"
// joins them: base "root/" with URL "/blog/a/" gives "root/blog/a/". A URL of "" or "/" gives the
// bare base with no trailing slash.
std::string canonical_url(std::string_view base, std::string_view url) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string out(base);
  if (url.empty() || url == "/") return out;
  while (!url.empty() && url.front() == '/') url.remove_prefix(1);
  out += '/';
  out += url;
  return out;
}

// An empty string counts as absent, so it writes no element, the same as a missing value.
bool present(const std::optional<std::string>& value) { return value && !value->empty(); }

// <meta {kind}="{key}" content="{value}">
void append_meta(std::string& out, std::string_view kind, std::string_view key, const std::optional<std::string>& value) {
  if (!present(value)) return;
  out += "<meta ";
  out += kind;
  out += "=\"";
  append_attribute_escaped(out, key);
  out += "\" content=\"";
  append_attribute_escaped(out, *value);
  out += "\">";
}

}  // namespace

protocol::SeoMeta default_seo_meta(const Page& page, const SiteSettings& settings) {
  protocol::SeoMeta meta;
  meta.title = page.front_matter.title;
  meta.description = page.front_matter.description;
  // Without a base_url no canonical is set, and seo_head_html then writes no canonical link.
  if (settings.base_url) meta.canonical = canonical_url(*settings.base_url, page.url);
  // These are copied after the title and description are set, so the Open Graph values start equal
  // to the front-matter values.
  meta.open_graph.title = meta.title;
  meta.open_graph.description = meta.description;
  return meta;
}

std::string seo_head_html(const protocol::SeoMeta& meta) {
  std::string out;
  if (present(meta.title)) {
    out += "<title>";
    append_text_escaped(out, *meta.title);
    out += "</title>";
  }
  append_meta(out, "name", "description", meta.description);
  if (present(meta.canonical)) {
    out += "<link rel=\"canonical\" href=\"";
    append_attribute_escaped(out, *meta.canonical);
    out += "\">";
  }
  append_meta(out, "name", "robots", meta.robots);
  append_meta(out, "property", "og:title", meta.open_graph.title);
  append_meta(out, "property", "og:description", meta.open_graph.description);
  append_meta(out, "property", "og:image", meta.open_graph.image);
  append_meta(out, "property", "og:site_name", meta.open_graph.site_name);
  append_meta(out, "name", "twitter:card", meta.twitter.card);
  append_meta(out, "name", "twitter:image", meta.twitter.image);
  append_meta(out, "name", "twitter:site", meta.twitter.site);
  for (const auto& element : meta.json_ld) {
    out += "<script type=\"application/ld+json\">";
    append_script_safe_json(out, json::write_json_value(element));
    out += "</script>";
  }
  return out;
}

}  // namespace pelmor
