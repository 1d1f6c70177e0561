/*
 * Renders pages that plugins supply. render_virtual_pages skips any page whose URL a content page
 * already owns, builds the site config once, and hands each remaining page to render_one.
 * render_one uses an HTML body as given and turns any other body into HTML through the shortcode
 * pass. It then asks plugins for the SEO head and the head and body tags, fills the template
 * context, and writes the rendered template to the output directory. Plugin dispatch failures only
 * warn and leave their slot empty; a template or write failure fails that page alone.
 */
#include "site/virtual_pages.h"

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "content/site_paths.h"
#include "core/status_line.h"
#include "protocol/dispatch.h"
#include "protocol/plugin_views.h"
#include "render/inject_tags.h"
#include "render/katex.h"
#include "render/page_output.h"
#include "render/page_values.h"
#include "render/seo_head.h"
#include "render/shortcodes.h"
#include "render/template_loader.h"

namespace pelmor {

namespace {

// A missing key and a value of any non-string type both give nullopt, so a numeric date counts as
// absent.
std::optional<std::string> string_field(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The front matter's title when it is a text, else the URL's last segment.
std::string virtual_title(const protocol::VirtualPage& vp) {
  if (auto title = string_field(vp.front_matter, "title")) return *title;
  // Example: "/blog/tags/" loses its trailing slash, then its leading one, giving "blog/tags",
  // whose last segment "tags" becomes the title; "/" or "" gives an empty title.
  std::string url = vp.url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  std::size_t start = url.find_first_not_of('/');
  if (start == std::string::npos) return "";
  url = url.substr(start);
  std::size_t slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

protocol::PageView virtual_page_view(const protocol::VirtualPage& vp, const std::string& title, const std::string& html) {
  protocol::PageView view;
  view.title = title;
  view.url = vp.url;
  view.date = string_field(vp.front_matter, "date");
  view.author = string_field(vp.front_matter, "author");
  view.updated = string_field(vp.front_matter, "updated");
  auto draft = vp.front_matter.find("draft");
  // Only a boolean true marks a draft; a string such as "true" does not.
  view.draft = draft != vp.front_matter.end() && draft->is_boolean() && draft->get<bool>();
  view.summary = string_field(vp.front_matter, "description");
  view.content = html;
  return view;
}

Result<void, SiteError> render_one(const LoadedSite& site, const protocol::VirtualPage& vp,
                                   const nlohmann::json& config) {
  protocol::PluginHost& host = *site.plugins;
  const nlohmann::json& fm = vp.front_matter;
  std::string html;
  if (vp.body.kind == protocol::VirtualBody::Kind::Html) {
    html = vp.body.value;
  } else {
    nlohmann::json extra = nlohmann::json::object();
    // extra is passed only when it is an object; the title is passed as found, null when missing.
    if (auto it = fm.find("extra"); it != fm.end() && it->is_object()) extra = *it;
    nlohmann::json page = {{"title", fm.value("title", nlohmann::json())},
                           {"url", vp.url},
                           {"lang", site.default_language},
                           {"extra", std::move(extra)}};
    // No page map: "@/" links of a virtual page resolve to nothing.
    html = shortcode_pass(vp.body.value, vp.url, host, nullptr, site.settings.base_path, image_cache_dir(site.root),
                          site.settings.image, *site.templates, page, config)
               .html;
  }

  const std::string title = virtual_title(vp);
  // In the template context page.extra is the whole front matter, not just its extra table, and
  // page.title is the derived title.
  nlohmann::json context = {
      {"config", config},
      {"current_lang", site.default_language},
      {"page", {{"title", title}, {"content", html}, {"url", vp.url}, {"lang", site.default_language}, {"extra", fm}}},
      {"languages", site.languages},
      {"default_language", site.default_language},
  };

  const protocol::SiteConfig plugin_config = protocol::build_plugin_site_config(site.settings);
  const protocol::PageView view = virtual_page_view(vp, title, html);
  // A minimal Page carrying only URL, title and description is enough for default_seo_meta, whose
  // result is the default metadata plugins receive.
  Page seo_page;
  seo_page.url = vp.url;
  seo_page.front_matter.title = title;
  seo_page.front_matter.description = string_field(fm, "description");
  std::string seo_head;
  auto seo = protocol::dispatch_on_seo(host, protocol::SeoInput{view, plugin_config, default_seo_meta(seo_page, site.settings)});
  // A failed dispatch leaves the SEO head empty, and the page still renders.
  if (seo.ok()) {
    seo_head = seo_head_html(*seo);
  } else {
    print_warning_line("plugin seo dispatch failed for virtual `" + vp.url + "`: " + seo.error().display());
  }
  const protocol::InjectContext inject{view, plugin_config};
  std::string head_inject, body_inject;
  if (auto tags = protocol::dispatch_on_head_inject(host, inject); tags.ok()) {
    head_inject = inject_tags_html(*tags);
  } else {
    print_warning_line("plugin head-inject dispatch failed for virtual `" + vp.url + "`: " + tags.error().display());
  }
  if (auto tags = protocol::dispatch_on_body_inject(host, inject); tags.ok()) {
    body_inject = inject_tags_html(*tags);
  } else {
    print_warning_line("plugin body-inject dispatch failed for virtual `" + vp.url + "`: " + tags.error().display());
  }
  context["seo_head"] = seo_head;
  context["head_inject"] = head_inject;
  context["body_inject"] = body_inject;
  // Runs after the three slots are set, with the rendered body HTML.
  katex_head_inject(context, html);

  // A page that names no template is rendered with page.html.
  auto rendered = render_template(*site.templates, vp.template_name.value_or("page.html"), context);
  if (!rendered.ok()) return fail(SiteError::template_error(rendered.error().message()));
  return write_page_output(site.output_dir, vp.url, *rendered, site.settings.minify_html);
}

}  // namespace

std::uint64_t render_virtual_pages(const LoadedSite& site, const std::vector<protocol::VirtualPage>& pages,
                                   std::vector<std::string>& written, const std::function<void(std::string)>& failed) {
  if (pages.empty()) return 0;
  std::unordered_set<std::string> taken;
  // Every content page URL is taken. Virtual pages are never added to this set, so only collisions
  // with content pages are skipped.
  for (const auto& [path, page] : site.library.pages) taken.insert(page.url);
  auto config = site_config_value(site.settings);
  std::uint64_t count = 0;
  for (const protocol::VirtualPage& vp : pages) {
    if (taken.count(vp.url)) {
      print_warning_line("virtual page `" + vp.url +
                         "` collides with an existing content page; skipping (existing page wins)");
      continue;
    }
    // A failing site config fails each page with that message through `failed` instead of aborting
    // the loop.
    Result<void, SiteError> r = config.ok() ? render_one(site, vp, *config)
                                            : Result<void, SiteError>(fail(SiteError::template_error(config.error().message())));
    if (!r.ok()) {
      failed("virtual page " + vp.url + ": " + r.error().to_string());
      continue;
    }
    // Only pages written successfully are counted and listed.
    ++count;
    written.push_back(vp.url);
  }
  return count;
}

}  // namespace pelmor
