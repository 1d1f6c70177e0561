/*
 * Builds sitemap.xml from the output pages and robots.txt from base_url, both rendered through
 * templates. write_sitemap makes each page an entry with an absolute URL and lets on_sitemap
 * plugins rewrite the entry list in a chain. It then serializes each entry with hreflang
 * alternates. Those come from the entry itself, or else from a translation map that groups pages
 * by section and file stem.
 */
#include "outputs/sitemap.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "core/status_line.h"
#include "outputs/output_urls.h"
#include "protocol/dispatch.h"
#include "protocol/plugin_views.h"

namespace pelmor::outputs {
namespace {

// The part after the last dot of the stem is dropped, so "post.fr.md" and "post.md" both give
// "post" and land in one group.
std::string file_stem_base(const Page& page) {
  if (page.is_index) return "_index";
  std::string stem = page.path.stem().string();
  auto dot = stem.rfind('.');
  return dot == std::string::npos ? stem : stem.substr(0, dot);
}

}  // namespace

TranslationMap build_translation_map(const ContentLibrary& library, const std::string& default_language) {
  std::map<std::pair<std::string, std::string>, std::vector<const Page*>> groups;
  std::vector<std::pair<std::string, std::string>> order;
  for (const auto& [path, page] : library.pages) {
    if (page.front_matter.draft) continue;
    // The section part of the key keeps "no section" apart from any named one.
    std::pair<std::string, std::string> key{page.section ? "/" + page.section->string() : "", file_stem_base(page)};
    auto [it, inserted] = groups.try_emplace(key);
    if (inserted) order.push_back(key);
    it->second.push_back(&page);
  }
  TranslationMap map;
  for (const auto& key : order) {
    const auto& members = groups[key];
    // A page alone in its group has no translations and gets no map entry.
    if (members.size() < 2) continue;
    std::vector<protocol::SitemapAlternate> alternates;
    const Page* first_default = nullptr;
    for (const Page* p : members) {
      alternates.push_back({p->lang, p->url});
      // Each member is listed with its own language, then the first default-language member again
      // as x-default: en and fr versions with default en give en, fr, x-default pointing at the en
      // URL.
      if (!first_default && p->lang == default_language) first_default = p;
    }
    if (first_default) alternates.push_back({"x-default", first_default->url});
    // Members share one list keyed by relative URL; a URL met in two groups keeps the later
    // group's list.
    for (const Page* p : members) map[p->url] = alternates;
  }
  return map;
}

nlohmann::json serialize_sitemap_entry(const SiteSettings& settings, const protocol::SitemapEntry& entry,
                                       const TranslationMap& translations) {
  nlohmann::json v = nlohmann::json::object();
  v["url"] = entry.url;
  if (entry.lastmod) v["lastmod"] = *entry.lastmod;
  if (entry.changefreq) v["changefreq"] = *entry.changefreq;
  if (entry.priority) {
    double p = static_cast<double>(*entry.priority);
    // A NaN or infinite priority becomes null.
    v["priority"] = std::isfinite(p) ? nlohmann::json(p) : nlohmann::json(nullptr);
  }
  auto opt = [](const std::optional<std::string>& s) { return s ? nlohmann::json(*s) : nlohmann::json(nullptr); };
  if (!entry.images.empty()) {
    auto& images = v["images"] = nlohmann::json::array();
    for (const auto& i : entry.images) images.push_back({{"loc", i.loc}, {"caption", opt(i.caption)}, {"title", opt(i.title)}});
  }
  if (!entry.videos.empty()) {
    auto& videos = v["videos"] = nlohmann::json::array();
    for (const auto& vid : entry.videos) {
      videos.push_back({{"thumbnail_loc", vid.thumbnail_loc}, {"title", vid.title}, {"description", vid.description},
                        {"content_loc", opt(vid.content_loc)}});
    }
  }
  // Alternates set on the entry, e.g. by a plugin, take precedence; otherwise the URL with
  // base_url stripped is looked up in the translation map.
  const std::vector<protocol::SitemapAlternate>* alternates = nullptr;
  if (!entry.alternates.empty()) {
    alternates = &entry.alternates;
  } else if (auto it = translations.find(strip_base_url(settings, entry.url)); it != translations.end()) {
    alternates = &it->second;
  }
  if (alternates) {
    auto& list = v["alternates"] = nlohmann::json::array();
    for (const auto& a : *alternates) list.push_back({{"hreflang", a.hreflang}, {"url", a.url}});
  }
  return v;
}

Result<void, SiteError> write_sitemap(const OutputContext& ctx, const std::vector<OutputPage>& pages) {
  const SiteSettings& settings = ctx.settings;
  const TranslationMap translations = build_translation_map(ctx.library, settings.default_language);
  std::vector<protocol::SitemapEntry> entries;
  entries.reserve(pages.size());
  for (const auto& p : pages) {
    protocol::SitemapEntry e;
    // Without base_url the URL stays relative and a warning per page follows after the hooks.
    e.url = settings.base_url ? join_url(*settings.base_url, p.url) : p.url;
    e.lastmod = p.date;
    entries.push_back(std::move(e));
  }
  if (ctx.host.plugin_count() > 0) {
    protocol::SitemapInput input;
    input.config = protocol::build_plugin_site_config(settings);
    // One summary per URL: a repeated URL overwrites its earlier summary in place, keeping the
    // first position.
    std::map<std::string, std::size_t> at;
    for (const auto& p : pages) {
      protocol::PageSummary summary{p.url, p.title, p.date, false, p.section};
      auto [it, inserted] = at.try_emplace(p.url, input.pages.size());
      if (inserted) input.pages.push_back(std::move(summary));
      else input.pages[it->second] = std::move(summary);
    }
    auto result = protocol::dispatch_chained<protocol::SitemapOutput>(
        ctx.host, "on_sitemap", entries,
        [&](json::JsonWriter& w, const std::vector<protocol::SitemapEntry>& current) {
          // `input` is reused, so each plugin sees the entries as the previous plugin left them.
          input.entries = current;
          json::Codec<protocol::SitemapInput>::write(w, input);
        },
        [](std::vector<protocol::SitemapEntry>& state, protocol::SitemapOutput out) { state = std::move(out.entries); });
    // A failed dispatch keeps the entries built from the pages, and the sitemap is still written.
    if (result) entries = std::move(*result);
    else print_warning_line("plugin sitemap dispatch failed: " + result.error().display());
  }
  if (!settings.base_url) {
    for (const auto& p : pages) print_warning_line("sitemap: base_url not set; emitting relative URL for " + p.url);
  }
  nlohmann::json values = nlohmann::json::array();
  for (const auto& e : entries) values.push_back(serialize_sitemap_entry(settings, e, translations));
  // The template gets the base URL without trailing slashes, or an empty string.
  std::string base = settings.base_url.value_or("");
  while (!base.empty() && base.back() == '/') base.pop_back();
  return render_output(ctx, "sitemap.xml", {{"entries", std::move(values)}, {"base_url", base}}, ctx.output_dir, "sitemap.xml");
}

Result<void, SiteError> write_robots(const OutputContext& ctx) {
  // Without base_url robots.txt points at the relative "sitemap.xml".
  std::string sitemap_url = "sitemap.xml";
  if (ctx.settings.base_url) {
    sitemap_url = join_url(*ctx.settings.base_url, "sitemap.xml");
  } else {
    print_warning_line("robots: base_url not set; emitting relative sitemap URL");
  }
  return render_output(ctx, "robots.txt", {{"sitemap_url", sitemap_url}}, ctx.output_dir, "robots.txt");
}

}  // namespace pelmor::outputs
