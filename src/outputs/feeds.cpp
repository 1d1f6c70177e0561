/*
 * Builds the RSS and Atom feeds for each site language. write_feeds splits the output pages by
 * language prefix, and collect_feed_items turns each share into at most kFeedLimit items, newest
 * first and one per URL. When plugins are loaded, every item passes through on_feed_entry and then
 * the whole list through on_feed. The items become template values through feed_item_to_json and
 * are rendered with the rss.xml and atom.xml templates into the output root or a language
 * subdirectory.
 */
#include "outputs/feeds.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <system_error>

#include "core/status_line.h"
#include "outputs/output_urls.h"
#include "protocol/dispatch.h"
#include "protocol/plugin_views.h"

namespace pelmor::outputs {
namespace {

// Dates compare as strings, so ISO-style dates sort chronologically. The stable sort keeps input
// order among equal dates, and items with an empty date go last. The cut to kFeedLimit happens
// here.
void sort_newest_first(std::vector<FeedItem>& items) {
  std::stable_sort(items.begin(), items.end(), [](const FeedItem& a, const FeedItem& b) { return a.date > b.date; });
  if (items.size() > kFeedLimit) items.resize(kFeedLimit);
}

// With code "fr", the URLs "/fr/" and "/fr/post/" match, while "/fr" and "/french/" do not.
bool under_language(std::string_view url, const std::string& code) {
  std::string prefix = "/" + code + "/";
  return url == prefix || url.substr(0, prefix.size()) == prefix;
}

// The id is re-derived from the entry's URL, so a plugin changes the id only by changing url.
FeedItem item_from_entry(protocol::FeedEntry entry) {
  FeedItem item;
  item.title = std::move(entry.title);
  item.url = std::move(entry.url);
  item.id = item.url;
  item.summary = std::move(entry.summary);
  item.content = std::move(entry.content);
  item.date = std::move(entry.date);
  item.author = std::move(entry.author);
  item.categories = std::move(entry.categories);
  item.published = std::move(entry.published);
  item.updated = std::move(entry.updated);
  item.enclosure = std::move(entry.enclosure);
  item.permalink = std::move(entry.permalink);
  return item;
}

// Only title, url, summary and date are copied; content, author, categories, dates, enclosure and
// permalink stay empty.
protocol::FeedEntry plain_entry(const FeedItem& item) {
  protocol::FeedEntry e;
  e.title = item.title;
  e.url = item.url;
  e.summary = item.summary;
  e.date = item.date;
  return e;
}

// The page view of an item: its content page when the library has one at that URL.
protocol::PageView item_page_view(const OutputContext& ctx, const FeedItem& item, const std::vector<std::string>& taxonomies) {
  // Feed item URLs are absolute while library pages hold site URLs, so the base is stripped before
  // the linear scan over all pages.
  const std::string site_url = strip_base_url(ctx.settings, item.url);
  for (const auto& [path, page] : ctx.library.pages) {
    if (page.url == site_url) return protocol::build_page_view(page, taxonomies, page.front_matter.description);
  }
  // When no page matches, a bare view is built from the item, with the summary also serving as
  // content.
  protocol::PageView view;
  view.title = item.title;
  view.url = item.url;
  if (!item.summary.empty()) {
    view.content = item.summary;
    view.summary = item.summary;
  }
  if (!item.date.empty()) view.date = item.date;
  return view;
}

protocol::FeedEntry entry_from_view(const protocol::PageView& view, const FeedItem& item) {
  protocol::FeedEntry e;
  e.title = view.title;
  e.url = item.url;
  e.summary = view.summary.value_or("");
  e.content = view.content;
  e.date = view.date.value_or("");
  e.author = view.author;
  // The terms of every taxonomy are flattened into one category list, in the map's iteration
  // order; the item's absolute URL is kept rather than the view's.
  for (const auto& [taxonomy, terms] : view.taxonomies) e.categories.insert(e.categories.end(), terms.begin(), terms.end());
  e.published = view.date;
  e.updated = view.updated;
  return e;
}

}  // namespace

FeedItem page_to_feed_entry(const SiteSettings& settings, const OutputPage& page) {
  FeedItem item;
  item.title = page.title;
  item.url = absolute_url(settings, page.url);
  item.id = item.url;
  item.summary = page.description.value_or("");
  item.date = page.date.value_or("");
  item.author = page.author;
  item.published = page.date;
  item.updated = page.updated;
  return item;
}

// The first sort_newest_first already cuts to kFeedLimit before de-duplication, so repeated URLs
// can leave fewer items than that; the second call re-sorts a list that is already ordered.
// Because sorting comes first, the copy of a repeated URL that is kept is the one with the newest
// date.
std::vector<FeedItem> collect_feed_items(const SiteSettings& settings, const std::vector<OutputPage>& pages) {
  std::vector<FeedItem> items;
  for (const auto& p : pages) {
    if (p.listing) continue;
    if (!settings.base_url) print_warning_line("feed: base_url not set; emitting relative URL for " + p.url);
    items.push_back(page_to_feed_entry(settings, p));
  }
  sort_newest_first(items);
  std::set<std::string> seen;
  std::vector<FeedItem> unique;
  for (auto& item : items) {
    if (seen.insert(item.url).second) unique.push_back(std::move(item));
  }
  sort_newest_first(unique);
  return unique;
}

// An absent optional, enclosure or length becomes JSON null, which the templates' if tests treat
// as false.
nlohmann::json feed_item_to_json(const FeedItem& item) {
  auto opt = [](const std::optional<std::string>& s) { return s ? nlohmann::json(*s) : nlohmann::json(nullptr); };
  nlohmann::json enclosure = nullptr;
  if (item.enclosure) {
    enclosure = {{"url", item.enclosure->url},
                 {"length", item.enclosure->length ? nlohmann::json(*item.enclosure->length) : nlohmann::json(nullptr)},
                 {"mime_type", opt(item.enclosure->mime_type)}};
  }
  return {{"title", item.title},     {"url", item.url},         {"summary", item.summary},
          {"date", item.date},       {"id", item.id},           {"author", opt(item.author)},
          {"published", opt(item.published)}, {"updated", opt(item.updated)}, {"content", item.content},
          {"categories", item.categories},    {"enclosure", enclosure},       {"permalink", opt(item.permalink)}};
}

Result<void, SiteError> write_feeds(const OutputContext& ctx, const std::vector<OutputPage>& pages) {
  const SiteSettings& settings = ctx.settings;
  std::string site_url = settings.base_url.value_or("/");
  if (!settings.base_url) print_warning_line("feed: base_url not set; emitting relative site URL");
  std::vector<std::string> taxonomies;
  for (const auto& t : settings.taxonomies) taxonomies.push_back(t.name);
  const std::vector<std::string> languages = list_site_languages(settings);
  const bool plugins = ctx.host.plugin_count() > 0;
  // The site config is built only when plugins are loaded; otherwise it stays default-constructed
  // and is not read.
  const protocol::SiteConfig config = plugins ? protocol::build_plugin_site_config(settings) : protocol::SiteConfig{};

  for (const auto& lang : languages) {
    const bool is_default = lang == settings.default_language;
    std::vector<OutputPage> mine;
    for (const auto& p : pages) {
      // The default language takes the pages under no other language's prefix, and each other
      // language takes the pages under its own prefix. With default "en" and also "fr", "/fr/a/"
      // goes to fr and "/a/" goes to en.
      bool other = std::any_of(languages.begin(), languages.end(), [&](const std::string& code) {
        return code != settings.default_language && under_language(p.url, code);
      });
      if (is_default ? !other : under_language(p.url, lang)) mine.push_back(p);
    }
    std::vector<FeedItem> items = collect_feed_items(settings, mine);
    const std::string rss_url = join_url(site_url, is_default ? "rss.xml" : lang + "/rss.xml");
    const std::string atom_url = join_url(site_url, is_default ? "atom.xml" : lang + "/atom.xml");
    const protocol::FeedInfo info{settings.title, rss_url, lang};

    if (plugins) {
      for (auto& item : items) {
        protocol::PageView view = item_page_view(ctx, item, taxonomies);
        protocol::FeedEntry current = entry_from_view(view, item);
        protocol::FeedEntryInput input{view, info, config};
        // The writer ignores the chained state and sends every subscriber the same input built
        // from the page view. Each returned entry replaces the state, so the result is the last
        // subscriber's output.
        auto result = protocol::dispatch_chained<protocol::FeedEntry>(
            ctx.host, "on_feed_entry", current,
            [&](json::JsonWriter& w, const protocol::FeedEntry&) { json::Codec<protocol::FeedEntryInput>::write(w, input); },
            [](protocol::FeedEntry& state, protocol::FeedEntry out) { state = std::move(out); });
        if (result) {
          current = std::move(*result);
        } else {
          print_warning_line("plugin on_feed_entry dispatch failed for `" + item.url + "`: " + result.error().display());
          // On failure the item falls back to its four plain fields, which drops content, author
          // and categories.
          current = plain_entry(item);
        }
        item = item_from_entry(std::move(current));
      }
    }
    // on_feed receives only plain entries, so content set by on_feed_entry is not passed on. The
    // items are rebuilt from whatever entries remain, including after a failed dispatch.
    if (plugins && protocol::has_hook_subscribers(ctx.host, "on_feed")) {
      std::vector<protocol::FeedEntry> entries;
      for (const auto& item : items) entries.push_back(plain_entry(item));
      auto result = protocol::dispatch_chained<protocol::FeedOutput>(
          ctx.host, "on_feed", entries,
          [&](json::JsonWriter& w, const std::vector<protocol::FeedEntry>& current) {
            json::Codec<protocol::FeedInput>::write(w, protocol::FeedInput{info, current, config});
          },
          [](std::vector<protocol::FeedEntry>& state, protocol::FeedOutput out) { state = std::move(out.entries); });
      if (result) entries = std::move(*result);
      else print_warning_line("on_feed dispatch failed for `" + lang + "`: " + result.error().display());
      items.clear();
      for (auto& e : entries) items.push_back(item_from_entry(std::move(e)));
    }
    // Any plugin-written path ending in "feed.json" skips writing both feeds, for this language
    // and every other one, even though the hooks above have already run.
    if (std::any_of(ctx.written_outputs.begin(), ctx.written_outputs.end(), [](const std::string& p) {
          return p.size() >= 9 && p.compare(p.size() - 9, 9, "feed.json") == 0;
        })) {
      continue;
    }
    // The default language writes at the output root and the others into a subdirectory named by
    // their code. The directory is created first because write_output_file only opens the file.
    const std::filesystem::path dir = is_default ? ctx.output_dir : ctx.output_dir / lang;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(SiteError::io(ec));
    nlohmann::json values = nlohmann::json::array();
    for (const auto& item : items) values.push_back(feed_item_to_json(item));
    PELMOR_TRY_VOID(render_output(ctx, "rss.xml",
                                  {{"title", settings.title}, {"site_url", site_url}, {"description", settings.title},
                                   {"entries", values}},
                                  dir, "rss.xml"));
    // values is copied into the RSS context and only then moved into the Atom one.
    PELMOR_TRY_VOID(render_output(ctx, "atom.xml",
                                  {{"title", settings.title}, {"site_url", site_url}, {"feed_url", atom_url},
                                   {"entries", std::move(values)}},
                                  dir, "atom.xml"));
  }
  return {};
}

}  // namespace pelmor::outputs
