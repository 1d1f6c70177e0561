/*
 * Writes one list page per taxonomy and, when the term template exists, one page per term, using a
 * taxonomy index built from the configured names and the content library. Each page renders a
 * template against a JSON context holding the site config and the taxonomy data, is written
 * through write_page_output at its URL, and has that URL appended to a list that is returned in
 * writing order. The first template or write failure stops the whole run.
 */
#include "render/taxonomy_pages.h"

#include <nlohmann/json.hpp>

#include "content/taxonomy_index.h"
#include "core/status_line.h"
#include "render/page_output.h"
#include "render/page_values.h"
#include "render/template_loader.h"

namespace pelmor {
namespace {

using Json = nlohmann::json;

// The URL is recorded only after a successful write, so the returned list holds only pages that
// were written.
Result<void, SiteError> render_one(const jinja::Environment& templates, const char* name, const Json& context,
                                   const std::filesystem::path& output_dir, const std::string& url, bool minify,
                                   std::vector<std::string>& urls) {
  auto html = render_template(templates, name, context);
  if (!html.ok()) return fail(SiteError::template_error(html.error().message()));
  PELMOR_TRY_VOID(write_page_output(output_dir, url, *html, minify));
  urls.push_back(url);
  return {};
}

}  // namespace

Result<std::vector<std::string>, SiteError> render_taxonomies(const SiteSettings& settings,
                                                              const ContentLibrary& library,
                                                              const jinja::Environment& templates,
                                                              const std::filesystem::path& output_dir,
                                                              bool minify_html, const Clock& clock) {
  std::vector<std::string> names;
  for (const auto& t : settings.taxonomies) names.push_back(t.name);
  // The names keep the order of the settings.
  const TaxonomyIndex index = build_taxonomy_index(names, library, clock);
  const bool has_list = has_template(templates, "taxonomy.html");
  const bool has_term = has_template(templates, "taxonomy_term.html");
  // The warning is printed only when the index has entries. Below, a missing list template skips
  // everything, even if the term template exists.
  if (!index.empty() && !(has_list && has_term)) {
    print_warning_line(std::string("taxonomies: taxonomy templates missing (taxonomy.html=") +
                       (has_list ? "true" : "false") + ", taxonomy_term.html=" + (has_term ? "true" : "false") +
                       "); skipping taxonomy pages");
  }
  std::vector<std::string> urls;
  if (!has_list || index.empty()) return urls;

  // The config is built once, and only after it is certain there are pages to write; its failure
  // is reported as a config error.
  auto config = site_config_value(settings);
  if (!config.ok()) return fail(SiteError::config(config.error().message()));

  for (const IndexedTaxonomy& taxonomy : index) {
    Json terms = Json::array();
    for (const IndexedTerm& term : taxonomy.terms) {
      // The list page gets only a page count per term; the page references go to the term pages.
      terms.push_back({{"name", term.name}, {"slug", term.slug}, {"url", term.url}, {"count", term.pages.size()}});
    }
    Json context = {{"config", *config},
                    {"taxonomy", {{"name", taxonomy.name}, {"url", taxonomy.url}, {"terms", std::move(terms)}}}};
    PELMOR_TRY_VOID(render_one(templates, "taxonomy.html", context, output_dir, taxonomy.url, minify_html, urls));
    // Without the term template, the list pages are still written.
    if (!has_term) continue;
    for (const IndexedTerm& term : taxonomy.terms) {
      Json pages = Json::array();
      for (const TermPageRef& ref : term.pages) {
        pages.push_back({{"title", ref.title},
                         {"url", ref.url},
                         {"date", ref.date.value_or("")},
                         {"description", ref.description.value_or("")}});
      }
      Json term_context = {
          {"config", *config},
          {"taxonomy", {{"name", taxonomy.name}, {"url", taxonomy.url}}},
          {"term", {{"name", term.name}, {"slug", term.slug}, {"url", term.url}, {"pages", std::move(pages)}}}};
      PELMOR_TRY_VOID(
          render_one(templates, "taxonomy_term.html", term_context, output_dir, term.url, minify_html, urls));
    }
  }
  return urls;
}

}  // namespace pelmor
