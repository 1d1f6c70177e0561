/*
 * Builds the JSON and template values that section, archive and page templates read. Page
 * summaries and ListedPage records take the title, date and description with fallbacks, and an
 * extra map flattened by merge_extra_map. cover_for_page looks up a page's processed cover by its
 * source path. listed_page_summaries and sibling_pages walk the page map in path order, filtering
 * with is_listed_page and is_sibling_page. site_config_value copies SiteSettings into the `config`
 * object, and page_view_value turns a plugin PageView into a template map.
 */
#include "render/page_values.h"

#include <nlohmann/json.hpp>

#include "config/site_settings.h"
#include "content/site_paths.h"
#include "core/utf8.h"
#include "jinja/json.h"

namespace pelmor {
using Json = nlohmann::json;
namespace {


// An absent text becomes JSON null, while text_or_none gives the template none. Both keep the key
// present.
Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

jinja::Value text_or_none(const std::optional<std::string>& text) {
  return text ? jinja::Value(*text) : jinja::Value::none();
}

Json image_format_value(VariantFormat format) { return to_string(format); }

}  // namespace

Json cover_value(const CoverImage& cover) {
  Json out = Json::object();
  out["url"] = cover.url;
  if (cover.srcset) out["srcset"] = *cover.srcset;
  return out;
}

const CoverImage* cover_for_page(const CoverMap& covers, const Page& page) {
  // The empty check skips the lookup when no covers were processed.
  if (covers.empty()) return nullptr;
  auto it = covers.find(page.path);
  return it == covers.end() ? nullptr : &it->second;
}

Json merge_extra_map(const JsonMap& extra) {
  // `merged` is a copy, so moving values out of it leaves the page's map untouched.
  Json merged = extra.json();
  auto nested = merged.find("extra");
  if (nested == merged.end()) return merged;
  // The nested table is moved out before the key is erased, because erasing destroys the value the
  // iterator points at.
  Json table = std::move(*nested);
  merged.erase("extra");
  if (table.is_object()) {
    // Nested keys overwrite top-level keys of the same name: {"a":1,"extra":{"a":2,"b":3}} becomes
    // {"a":2,"b":3}.
    for (auto it = table.begin(); it != table.end(); ++it) merged[it.key()] = std::move(it.value());
  }
  return merged;
}

Json page_summary_value(const Page& page, const CoverImage* cover) {
  const FrontMatter& fm = page.front_matter;
  Json out = Json::object();
  out["title"] = fm.title.value_or("Untitled");
  out["url"] = page.url;
  out["date"] = fm.date.value_or("");
  out["description"] = fm.description.value_or("");
  // Weight is the only field that becomes null when absent. The text fields fall back to
  // "Untitled" or "".
  out["weight"] = fm.weight ? Json(static_cast<std::int64_t>(*fm.weight)) : Json(nullptr);
  out["cover"] = cover ? cover_value(*cover) : Json(nullptr);
  out["extra"] = merge_extra_map(fm.extra);
  return out;
}

ListedPage build_page_summary(const Page& page, const CoverMap& covers) {
  const FrontMatter& fm = page.front_matter;
  ListedPage listed;
  listed.title = fm.title.value_or("Untitled");
  listed.url = page.url;
  listed.date = fm.date.value_or("");
  listed.description = fm.description.value_or("");
  listed.lang = page.lang;
  if (const CoverImage* cover = cover_for_page(covers, page)) listed.cover = *cover;
  // Most pages have no nested table: share the page's own map instead of copying it.
  if (fm.extra.find("extra") == nullptr) {
    listed.extra = fm.extra;
  } else {
    // Only pages with a nested table pay for a merged copy.
    listed.extra = JsonMap(merge_extra_map(fm.extra));
  }
  return listed;
}

Json listed_page_json(const ListedPage& page) {
  Json out = Json::object();
  out["title"] = page.title;
  out["url"] = page.url;
  out["date"] = page.date;
  out["description"] = page.description;
  out["lang"] = page.lang;
  if (page.cover) out["cover"] = cover_value(*page.cover);
  // An empty extra map leaves the key out instead of writing an empty object.
  if (!page.extra.empty()) out["extra"] = page.extra.json();
  return out;
}

// Builds the same shape as listed_page_json directly as template values, adding keys in the same
// order. Cover and extra are left out under the same conditions.
jinja::Value listed_page_value(const std::vector<ListedPage>& pages) {
  jinja::List items;
  items.reserve(pages.size());
  for (const ListedPage& page : pages) {
    jinja::MapBuilder map;
    map.add("title", page.title).add("url", page.url).add("date", page.date);
    map.add("description", page.description).add("lang", page.lang);
    if (page.cover) {
      jinja::MapBuilder cover;
      cover.add("url", page.cover->url);
      if (page.cover->srcset) cover.add("srcset", *page.cover->srcset);
      map.add("cover", cover.value());
    }
    if (!page.extra.empty()) map.add("extra", jinja::from_json(page.extra.json()));
    items.push_back(map.value());
  }
  return jinja::Value(std::move(items));
}

bool is_listed_page(const Page& page) {
  if (page.front_matter.draft || page.is_index) return false;
  // The comparison is against the whole section path. A page in "authors/team" is still listed,
  // but one in "authors" is not.
  return !(page.section && page.section->native() == "authors");
}

std::vector<ListedPage> listed_page_summaries(const std::map<std::filesystem::path, Page>& pages,
                                              const CoverMap& covers) {
  std::vector<ListedPage> out;
  for (const auto& [path, page] : pages) {
    // The map iterates in source-path order, which is the order the summaries come out in.
    if (is_listed_page(page)) out.push_back(build_page_summary(page, covers));
  }
  return out;
}

bool is_sibling_page(const Page& page, const Page& other) {
  // A page with no section never matches one that has a section, while two pages without a section
  // do match.
  if (page.section.has_value() != other.section.has_value()) return false;
  if (page.section && *page.section != *other.section) return false;
  // The language, draft and index checks look only at `other`, so `page` itself may be a draft or
  // an index page.
  return other.lang == page.lang && !other.front_matter.draft && !other.is_index;
}

std::vector<const Page*> sibling_pages(const std::map<std::filesystem::path, Page>& pages, const Page& page) {
  std::vector<const Page*> out;
  for (const auto& [path, other] : pages) {
    if (is_sibling_page(page, other)) out.push_back(&other);
  }
  return out;
}

Result<Json> site_config_value(const SiteSettings& s) {
  const std::string& base_path = s.base_path.native();
  // The check runs before any field is built, so an invalid base_path yields only the error.
  if (!utf8::is_valid(base_path)) return fail(Error("path contains invalid UTF-8 characters"));

  Json out = Json::object();
  out["title"] = s.title;
  out["base_url"] = text_or_null(s.base_url);
  out["default_language"] = s.default_language;
  out["output_dir"] = s.output_dir;
  out["base_path"] = base_path;
  Json taxonomies = Json::array();
  for (const auto& t : s.taxonomies) taxonomies.push_back({{"name", t.name}});
  out["taxonomies"] = std::move(taxonomies);
  out["minify_html"] = s.minify_html;
  Json languages = Json::array();
  for (const auto& l : s.languages) languages.push_back({{"code", l.code}});
  out["languages"] = std::move(languages);
  out["theme"] = text_or_null(s.theme);
  out["params"] = s.params;
  out["ts"] = {{"jsx", to_string(s.ts.jsx)}, {"minify", s.ts.minify}, {"target", s.ts.target}};
  out["permalink"] = {{"page", text_or_null(s.permalink.page)}, {"section", text_or_null(s.permalink.section)}};
  Json widths = Json::array();
  for (auto w : s.image.widths) widths.push_back(w);
  out["image"] = {{"enabled", s.image.enabled},
                  {"widths", std::move(widths)},
                  {"quality", s.image.quality},
                  {"auto_orient", s.image.auto_orient},
                  {"format", image_format_value(s.image.format)}};
  out["check"] = {{"external_links", s.check.external_links}};
  Json targets = Json::array();
  for (const auto& t : s.deploy.targets) {
    targets.push_back({{"name", t.name}, {"provider", t.provider}, {"params", t.params}});
  }
  out["deploy"] = {{"targets", std::move(targets)}};
  // `mcp` is always an empty object, so no MCP settings reach templates.
  out["mcp"] = Json::object();
  Json plugins = Json::object();
  for (const auto& [name, config] : s.plugins) plugins[name] = config;
  out["plugins"] = std::move(plugins);
  Json menu = Json::object();
  for (const auto& [lang, items] : s.menu) {
    Json list = Json::array();
    // Each language's menu becomes an array in the settings' item order.
    for (const auto& item : items) list.push_back({{"label", item.label}, {"url", item.url}, {"weight", item.weight}});
    menu[lang] = std::move(list);
  }
  out["menu"] = std::move(menu);
  const SearchSettings& search = s.search;
  out["search"] = {{"format", to_string(search.format)},
                   {"include_title", search.include_title},
                   {"include_content", search.include_content},
                   {"include_description", search.include_description},
                   {"include_date", search.include_date},
                   {"include_path", search.include_path},
                   {"truncate_content_length", search.truncate_content_length
                                                   ? Json(*search.truncate_content_length)
                                                   : Json(nullptr)}};
  out["sandbox"] = {{"fuel", s.sandbox.fuel},
                    {"memory_pages", s.sandbox.memory_pages},
                    {"timeout_secs", s.sandbox.timeout_secs}};
  return out;
}

jinja::Value page_view_value(const protocol::PageView& view) {
  jinja::MapBuilder taxonomies;
  for (const auto& [name, terms] : view.taxonomies) {
    // Each taxonomy's terms become a template list in their stored order.
    jinja::List items(terms.begin(), terms.end());
    taxonomies.add(name, jinja::Value(std::move(items)));
  }
  jinja::MapBuilder map;
  map.add("title", view.title).add("url", view.url);
  map.add("date", text_or_none(view.date)).add("author", text_or_none(view.author));
  map.add("cover", text_or_none(view.cover)).add("updated", text_or_none(view.updated));
  map.add("draft", view.draft).add("section", text_or_none(view.section));
  map.add("summary", text_or_none(view.summary)).add("content", view.content);
  map.add("taxonomies", taxonomies.value());
  // Any non-object extra (null, array, scalar) becomes an empty map, so templates always get a
  // map.
  map.add("extra", view.extra.is_object() ? jinja::from_json(view.extra) : jinja::Value(jinja::Map{}));
  return map.value();
}

}  // namespace pelmor
