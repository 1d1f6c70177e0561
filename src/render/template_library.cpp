/*
 * Builds the read-only snapshots the template library serves from and registers the lookup and
 * content functions over them. build_template_library_snapshots turns the content library into
 * URL-keyed and path-keyed page values, URL-keyed section values, newest-first summaries and
 * slug-keyed author profiles. Each of these sits behind a shared_ptr, so every registered lambda
 * can hold a copy cheaply. register_template_library then registers plugin contributions, lookups,
 * site functions, filters and content functions, in that order.
 */
#include "render/template_library.h"

#include <algorithm>

#include "core/utf8.h"
#include "jinja/json.h"
#include "markdown/markdown.h"
#include "protocol/plugin_views.h"
#include "render/archive_pages.h"
#include "render/content_iteration.h"
#include "render/page_sort.h"
#include "render/template_library_args.h"

namespace fs = std::filesystem;

namespace pelmor {

namespace {

// The whole section path must equal "authors", so a nested directory such as "authors/team" does
// not match.
bool in_authors_dir(const Page& page) { return page.section && page.section->string() == "authors"; }

// Trailing slashes are cut, then the last segment is taken: "/authors/team-a/" gives "team-a". A
// URL with no slash is returned whole.
std::string author_slug(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

// A non-string extra value is treated as absent.
std::optional<std::string> extra_text(const Page& page, std::string_view key) {
  const nlohmann::json* v = page.front_matter.extra.find(key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

jinja::Value author_value(const AuthorProfile& a) {
  jinja::MapBuilder m;
  m.add("slug", a.slug).add("name", a.name).add("url", a.url);
  // The avatar key appears only when it is set, whereas every social key is always present.
  if (a.avatar) m.add("avatar", *a.avatar);
  m.add("social", jinja::from_json(a.social)).add("posts", listed_page_value(a.posts));
  return m.value();
}

// The summaries of one language, in snapshot order.
std::vector<ListedPage> summaries_in(const std::vector<ListedPage>& all, const std::string& lang) {
  std::vector<ListedPage> out;
  for (const ListedPage& p : all) {
    if (p.lang == lang) out.push_back(p);
  }
  return out;
}

// Reads the optional first argument, which a function may omit to use the default language.
jinja::Result<std::string> language_arg(const jinja::CallArgs& args, const std::string& fallback) {
  auto lang = expect_string_arg(args, 0);
  if (!lang.ok()) return std::move(lang).error();
  return lang->value_or(fallback);
}

}  // namespace

// Dated pages come before undated ones, and dates compare as strings in descending order. When
// both dates are empty the comparator returns false, so stable_sort keeps undated pages in their
// original order.
void sort_listed_newest_first(std::vector<ListedPage>& pages) {
  std::stable_sort(pages.begin(), pages.end(), [](const ListedPage& a, const ListedPage& b) {
    if (a.date.empty() || b.date.empty()) return !a.date.empty() && b.date.empty();
    return a.date > b.date;
  });
}

std::vector<AuthorProfile> build_author_profiles(const ContentLibrary& library, std::string_view default_language,
                                                 const CoverMap& covers) {
  std::vector<AuthorProfile> out;
  for (const auto& [path, page] : library.pages) {
    // Only default-language, non-draft, non-index pages in the authors section become profiles.
    if (page.front_matter.draft || page.is_index || page.lang != default_language || !in_authors_dir(page)) continue;
    AuthorProfile a;
    a.slug = author_slug(page.url);
    a.name = page.front_matter.title.value_or(a.slug);
    a.url = page.url;
    a.avatar = extra_text(page, "avatar");
    for (const char* key : {"github", "role", "twitter", "website"}) {
      auto v = extra_text(page, key);
      // Each of the four keys is always set, null when missing, so templates can index them
      // without checking first.
      a.social[key] = v ? nlohmann::json(*v) : nlohmann::json(nullptr);
    }
    for (const auto& [other_path, other] : library.pages) {
      // Posts are matched by the author field in any language. Every profile scans every page, so
      // the cost grows with profiles times pages.
      if (other.front_matter.draft || other.is_index || in_authors_dir(other)) continue;
      if (other.front_matter.author != a.slug) continue;
      a.posts.push_back(build_page_summary(other, covers));
    }
    sort_listed_newest_first(a.posts);
    out.push_back(std::move(a));
  }
  return out;
}

SectionLookup build_section_lookup(const Section& section, const std::string& site_title) {
  SectionLookup s;
  std::string dir = utf8::to_lossy(section.dir.string());
  // The title falls back from the index title to the section directory name, then to the site
  // title, which is used for an unnamed root section.
  if (section.index && section.index->front_matter.title) s.title = *section.index->front_matter.title;
  else if (!dir.empty()) s.title = dir;
  else s.title = site_title;
  s.url = section.url;
  if (section.index) {
    // Already rendered index content is preferred; otherwise the Markdown body is rendered here.
    if (!section.index->content.empty()) s.content = section.index->content;
    else if (!section.index->body.empty()) s.content = markdown::render_markdown(section.index->body).html;
  }
  std::vector<const Page*> pages = non_draft_pages(section.pages);
  // Without an index page, a null pointer is passed and the default sort settings apply.
  SortSettings sort = read_sort_settings(section.index ? &*section.index : nullptr);
  sort_pages_by(pages, sort.sort_by, sort.reverse);
  s.pages.reserve(pages.size());
  // A null cover map is passed, so section summaries are built without cover data.
  for (const Page* p : pages) s.pages.push_back(page_summary_value(*p, nullptr));
  return s;
}

jinja::Value section_lookup_value(const SectionLookup& section) {
  jinja::List pages;
  pages.reserve(section.pages.size());
  for (const auto& p : section.pages) pages.push_back(jinja::from_json(p));
  return jinja::MapBuilder()
      .add("title", section.title)
      .add("url", section.url)
      .add("content", section.content)
      .add("pages", jinja::Value(std::move(pages)))
      .value();
}

TemplateLibrarySnapshots build_template_library_snapshots(const ContentLibrary& library,
                                                          const std::vector<std::string>& taxonomies,
                                                          const std::string& site_title,
                                                          const std::string& default_language,
                                                          std::vector<ListedPage> listed_pages,
                                                          const std::vector<AuthorProfile>& authors) {
  auto by_url = std::make_shared<std::unordered_map<std::string, jinja::Value>>();
  auto by_path = std::make_shared<std::map<fs::path, jinja::Value>>();
  by_url->reserve(library.pages.size());
  // Both maps receive the same value. Pages that share a URL overwrite one another in by_url, and
  // the last one in library order stays.
  for (const auto& [path, page] : library.pages) {
    protocol::PageView view = protocol::build_page_view(page, taxonomies, std::nullopt);
    // The view's content is the raw Markdown body, not rendered HTML.
    view.content = page.body;
    jinja::Value value = page_view_value(view);
    (*by_url)[page.url] = value;
    (*by_path)[page.path] = std::move(value);
  }
  auto sections = std::make_shared<std::unordered_map<std::string, jinja::Value>>();
  for (const auto& [dir, section] : library.sections) {
    (*sections)[section.url] = section_lookup_value(build_section_lookup(section, site_title));
  }
  // The summaries are taken by value and sorted here, so all_pages and archive see them newest
  // first.
  sort_listed_newest_first(listed_pages);
  auto by_slug = std::make_shared<std::unordered_map<std::string, AuthorProfile>>();
  for (const AuthorProfile& a : authors) (*by_slug)[a.slug] = a;
  TemplateLibrarySnapshots s;
  s.pages_by_url = std::move(by_url);
  s.pages_by_path = std::move(by_path);
  s.sections_by_url = std::move(sections);
  s.listed_summaries = std::make_shared<const std::vector<ListedPage>>(std::move(listed_pages));
  s.authors_by_slug = std::move(by_slug);
  s.default_language = default_language;
  return s;
}

BuiltinContext build_builtin_context(const fs::path& root, std::optional<fs::path> theme_root,
                                     const std::string& default_language, const TaxonomyIndex& taxonomy_index,
                                     const nlohmann::json& params) {
  BuiltinContext c;
  c.root = root;
  c.theme_root = std::move(theme_root);
  c.default_language = default_language;
  // The taxonomy table is built once per context, so get_taxonomy calls only look it up.
  c.taxonomies = taxonomy_table(taxonomy_index);
  c.params = params;
  return c;
}

namespace {

// get_page and get_section: one exact probe of a URL-keyed snapshot; undefined when absent.
jinja::Function url_lookup(std::shared_ptr<const std::unordered_map<std::string, jinja::Value>> by_url) {
  return [by_url = std::move(by_url)](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    auto url = read_url_arg(args);
    if (!url.ok()) return std::move(url).error();
    // A missing URL argument gives undefined, as an absent key does.
    if (!*url) return jinja::Value();
    auto it = by_url->find(**url);
    return it == by_url->end() ? jinja::Value() : it->second;
  };
}

}  // namespace

void register_lookup_globals(jinja::Environment& env, const TemplateLibrarySnapshots& snapshots) {
  auto by_path = snapshots.pages_by_path;
  env.add_function("get_page", url_lookup(snapshots.pages_by_url));
  env.add_function("get_section", url_lookup(snapshots.sections_by_url));
  env.add_function("related_pages", [by_path](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    jinja::List out;
    for (std::string path : string_items(args.arg(0))) {
      // The "@/" prefix is stripped, so "@/blog/a.md" matches the library path "blog/a.md".
      // Unknown paths are skipped silently, and input order is kept.
      if (path.starts_with("@/")) path.erase(0, 2);
      auto it = by_path->find(fs::path(path));
      if (it != by_path->end()) out.push_back(it->second);
    }
    return jinja::Value(std::move(out));
  });
}

void register_content_globals(jinja::Environment& env, const TemplateLibrarySnapshots& snapshots) {
  auto listed = snapshots.listed_summaries;
  auto authors = snapshots.authors_by_slug;
  const std::string fallback = snapshots.default_language;
  env.add_function("all_pages", [listed, fallback](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    auto lang = language_arg(args, fallback);
    if (!lang.ok()) return std::move(lang).error();
    return listed_page_value(summaries_in(*listed, *lang));
  });
  env.add_function("archive", [listed, fallback](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    auto lang = language_arg(args, fallback);
    if (!lang.ok()) return std::move(lang).error();
    jinja::List groups;
    // The year groups come from the language-filtered, newest-first list.
    for (const YearGroup& g : group_pages_by_year(summaries_in(*listed, *lang))) {
      groups.push_back(jinja::MapBuilder().add("year", g.year).add("pages", listed_page_value(g.pages)).value());
    }
    return jinja::Value(std::move(groups));
  });
  env.add_function("author", [authors](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    auto slug = expect_string_arg(args, 0);
    if (!slug.ok()) return std::move(slug).error();
    if (!*slug) return jinja::Value();
    auto it = authors->find(**slug);
    if (it == authors->end()) return jinja::Value();
    // A fresh map is built from the stored profile on every call.
    return author_value(it->second);
  });
}

void register_template_library(jinja::Environment& env, std::shared_ptr<protocol::PluginHost> host,
                               const TemplateLibrarySnapshots& snapshots,
                               std::shared_ptr<const BuiltinContext> builtins, const Clock& clock) {
  // Registration follows a fixed order, with plugin contributions first and content functions
  // last.
  register_contributions(env, std::move(host));
  register_lookup_globals(env, snapshots);
  register_globals(env, std::move(builtins), clock);
  register_filters(env);
  register_content_globals(env, snapshots);
}

}  // namespace pelmor
