/*
 * Renders section listing pages. For each language a section has, it resolves the `_index` page,
 * title, body, template and page size. It then filters and sorts the listed pages and renders the
 * template once, or once per pager page when paginate_by is set. The template gets config, the
 * languages and a `section` value holding page summaries, translations and, when paginated, a
 * paginator. One config value is computed per section and shared by every language.
 */
#include "render/section_pages.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "content/permalink.h"
#include "core/utf8.h"
#include "markdown/markdown.h"
#include "render/page_output.h"
#include "render/page_sort.h"
#include "render/template_loader.h"

namespace pelmor {
namespace {

using Json = nlohmann::json;

std::size_t language_position(const std::vector<std::string>& languages, const std::string& code) {
  // An unlisted code gets languages.size(), so it ranks after every listed code. Ties between
  // unlisted codes fall to byte order in language_order_less.
  return static_cast<std::size_t>(std::find(languages.begin(), languages.end(), code) - languages.begin());
}

std::vector<std::string> section_languages(const Section& section, const SectionIndexMap& index_pages,
                                           const RenderContext& context) {
  std::vector<std::string> langs;
  auto add = [&](const std::string& code) {
    if (std::find(langs.begin(), langs.end(), code) == langs.end()) langs.push_back(code);
  };
  for (const Page& page : section.pages) {
    // Draft pages do not give a section a language.
    if (!page.front_matter.draft) add(page.lang);
  }
  for (const auto& [key, page] : index_pages) {
    // Any index page keyed to this directory adds its language, whether or not the section has
    // listable pages in it.
    if (key.first == section.dir) add(key.second);
  }
  // A section with an index always gets the default language, even without default-language pages.
  if (section.index) add(context.default_language);
  std::stable_sort(langs.begin(), langs.end(), [&](const std::string& a, const std::string& b) {
    return language_order_less(context.languages, a, b);
  });
  return langs;
}

Json languages_value(const RenderContext& context) {
  Json out = Json::array();
  for (const auto& code : context.languages) out.push_back(code);
  return out;
}

}  // namespace

std::string section_url_for_lang(const std::filesystem::path& dir, std::string_view lang,
                                 std::string_view default_language) {
  // For example, dir "docs/guide" gives "/docs/guide/" in the default language and
  // "/fr/docs/guide/" for "fr".
  std::string base = dir.empty() ? std::string("/") : "/" + utf8::to_lossy(dir.generic_string()) + "/";
  if (lang == default_language) return base;
  return "/" + std::string(lang) + base;
}

bool language_order_less(const std::vector<std::string>& languages, const std::string& a, const std::string& b) {
  std::size_t pa = language_position(languages, a);
  std::size_t pb = language_position(languages, b);
  if (pa != pb) return pa < pb;
  return a < b;
}

Result<SectionRenderResult, SiteError> render_section(const Section& section, const SectionIndexMap& index_pages,
                                                      const RenderContext& context) {
  SectionRenderResult result;
  const std::vector<std::string> langs = section_languages(section, index_pages, context);
  // With no languages nothing is written and the result stays zero.
  if (langs.empty()) return result;

  // The config is built only after an empty section has returned, so an invalid base_path fails
  // only sections that render.
  auto config = site_config_value(context.settings);
  if (!config.ok()) return fail(SiteError::config(config.error().message()));

  std::vector<std::pair<std::string, std::string>> translations;
  for (const auto& lang : langs) {
    translations.emplace_back(lang, section_url_for_lang(section.dir, lang, context.default_language));
  }

  for (const auto& [lang, url] : translations) {
    auto found = index_pages.find({section.dir, lang});
    const Page* index = found == index_pages.end() ? nullptr : found->second;

    std::string title;
    // The title comes from the index page, else the directory path, else the site title for the
    // home page.
    if (index && index->front_matter.title) {
      title = *index->front_matter.title;
    } else if (!section.dir.empty()) {
      title = utf8::to_lossy(section.dir.generic_string());
    } else {
      title = context.settings.title;
    }
    std::string content;
    // Prerendered content is preferred. Otherwise the index body is rendered here without
    // shortcodes or link resolution.
    if (index) content = !index->content.empty() ? index->content : markdown::render_markdown(index->body).html;
    const std::string template_name =
        index && index->front_matter.template_name ? *index->front_matter.template_name : "index.html";
    // An absent or zero paginate_by means one unsplit page.
    const std::uint64_t page_size = index ? index->front_matter.paginate_by.value_or(0) : 0;

    std::vector<const Page*> listed;
    for (const Page& page : section.pages) {
      if (!page.front_matter.draft && page.lang == lang) listed.push_back(&page);
    }
    SortSettings sort = read_sort_settings(index);
    sort_pages_by(listed, sort.sort_by, sort.reverse);

    Json other_langs = Json::array();
    for (const auto& [code, other_url] : translations) {
      if (code != lang) other_langs.push_back({{"lang", code}, {"url", other_url}});
    }
    Json section_value = {{"title", title}, {"url", url}, {"content", content}, {"lang", lang},
                          {"translations", std::move(other_langs)}};
    Json page_context = {{"config", *config}, {"current_lang", lang}, {"languages", languages_value(context)},
                         {"default_language", context.default_language}};

    auto summaries = [&](std::size_t from, std::size_t to) {
      Json out = Json::array();
      for (std::size_t i = from; i < to; ++i) {
        out.push_back(page_summary_value(*listed[i], cover_for_page(context.covers, *listed[i])));
      }
      return out;
    };
    auto render_and_write = [&](const std::string& page_url, Json value) -> Result<void, SiteError> {
      // page_context is reused across pager pages; only "section" is replaced before each render.
      page_context["section"] = std::move(value);
      auto html = render_template(context.templates, template_name, page_context);
      if (!html.ok()) return fail(SiteError::template_error(html.error().message()));
      PELMOR_TRY_VOID(write_page_output(context.output_dir, page_url, *html, context.minify_html));
      ++result.pages;
      return {};
    };

    // An empty listing with pagination still writes one page at the section URL, without a
    // paginator.
    if (page_size == 0 || listed.empty()) {
      section_value["pages"] = summaries(0, listed.size());
      PELMOR_TRY_VOID(render_and_write(url, std::move(section_value)));
      continue;
    }

    // Written without n + s - 1 so that a huge page size cannot wrap around.
    const std::uint64_t total = listed.size() / page_size + (listed.size() % page_size != 0 ? 1 : 0);
    Json pager_urls = Json::array();
    for (std::uint64_t k = 1; k <= total; ++k) pager_urls.push_back(pager_url(url, k));
    for (std::uint64_t k = 1; k <= total; ++k) {
      // For example, 7 pages with page size 3 give total 3 and slices [0,3), [3,6) and [6,7).
      const std::size_t from = static_cast<std::size_t>((k - 1) * page_size);
      // The min keeps the last slice short without reading past the end.
      const std::size_t to = from + static_cast<std::size_t>(std::min<std::uint64_t>(page_size, listed.size() - from));
      // Each pager page starts from a copy of section_value, so all of them share the title, URL
      // and translations.
      Json value = section_value;
      value["pages"] = summaries(from, to);
      value["paginator"] = {{"current", k},
                            {"total_pages", total},
                            {"first_url", pager_url(url, 1)},
                            {"pages", pager_urls},
                            {"prev_url", k >= 2 ? Json(pager_url(url, k - 1)) : Json(nullptr)},
                            {"next_url", k < total ? Json(pager_url(url, k + 1)) : Json(nullptr)}};
      const std::string page_url = pager_url(url, k);
      PELMOR_TRY_VOID(render_and_write(page_url, std::move(value)));
      // Only pages 2 and later are recorded; page 1 is not added to the list.
      if (k >= 2) result.urls.push_back(page_url);
    }
  }
  return result;
}

}  // namespace pelmor
