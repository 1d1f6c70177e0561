/*
 * Builds one archive page per site language. year_key reduces a page date to its year text, and
 * group_pages_by_year buckets pages by that key in first-seen order. render_archive picks each
 * language's pages, turns the groups into the `archive.years` list and renders "archive.html" for
 * it. A failed config, template or output step ends the run, so languages written before it stay
 * on disk.
 */
#include "render/archive_pages.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "render/page_output.h"
#include "render/template_loader.h"

namespace pelmor {

std::string year_key(const std::string& date) {
  // Any byte of 0x80 or above anywhere in the date makes it undated, not only in the first four
  // bytes: "2024-05-01" gives "2024", while "2024-é" and "24" give "(undated)".
  bool ascii = std::all_of(date.begin(), date.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (date.size() < 4 || !ascii) return "(undated)";
  return date.substr(0, 4);
}

std::vector<YearGroup> group_pages_by_year(const std::vector<ListedPage>& pages) {
  std::vector<YearGroup> groups;
  for (const ListedPage& page : pages) {
    std::string key = year_key(page.date);
    // Few groups: a linear search keeps their first-seen order without a second index.
    auto it = std::find_if(groups.begin(), groups.end(), [&](const YearGroup& g) { return g.year == key; });
    if (it == groups.end()) {
      groups.push_back({std::move(key), {page}});
    } else {
      it->pages.push_back(page);
    }
  }
  return groups;
}

Result<std::vector<std::string>, SiteError> render_archive(const SiteSettings& settings,
                                                           const std::vector<ListedPage>& pages,
                                                           const jinja::Environment& templates,
                                                           const std::filesystem::path& output_dir,
                                                           bool minify_html) {
  using Json = nlohmann::json;
  std::vector<std::string> urls;
  // A site without the template gets an empty, successful URL list rather than an error.
  if (!has_template(templates, "archive.html")) return urls;
  auto config = site_config_value(settings);
  if (!config.ok()) return fail(SiteError::config(config.error().message()));

  for (const std::string& lang : list_site_languages(settings)) {
    // The default language sits at the root ("/archive/"); any other, such as "fr", gets
    // "/fr/archive/".
    const std::string prefix = lang == settings.default_language ? std::string() : "/" + lang;
    std::vector<ListedPage> in_lang;
    for (const ListedPage& page : pages) {
      // Exact text match on the language; a language with no pages still gets a page whose `years`
      // list is empty.
      if (page.lang == lang) in_lang.push_back(page);
    }
    Json years = Json::array();
    for (const YearGroup& group : group_pages_by_year(in_lang)) {
      Json list = Json::array();
      for (const ListedPage& page : group.pages) list.push_back(listed_page_json(page));
      years.push_back({{"year", group.year}, {"pages", std::move(list)}});
    }
    const std::string url = prefix + "/archive/";
    Json context = {{"config", *config},
                    {"current_lang", lang},
                    {"archive", {{"url", url}, {"years", std::move(years)}}}};
    auto html = render_template(templates, "archive.html", context);
    if (!html.ok()) return fail(SiteError::template_error(html.error().message()));
    // Its URL is recorded only after the write succeeded, so the list never names a page that
    // failed.
    PELMOR_TRY_VOID(write_page_output(output_dir, url, *html, minify_html));
    urls.push_back(url);
  }
  return urls;
}

}  // namespace pelmor
