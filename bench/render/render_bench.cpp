// Render time per page for a generated 10,000-page library: every page through render_page
// (no plugins, a small theme), then the section pages (paginated) and the taxonomy pages.
// Reports only; prints one line per step.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "config/site_settings.h"
#include "content/front_matter.h"
#include "content/library.h"
#include "content/site_paths.h"
#include "jinja/environment.h"
#include "protocol/plugin_host.h"
#include "render/page_render.h"
#include "render/section_pages.h"
#include "render/taxonomy_pages.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace pelmor;

namespace {

// Ten sections spread 10,000 pages evenly, 1000 per section.
constexpr int kPages = 10000;
constexpr int kSections = 10;

// With `code`, one highlighted C++ block per page, the usual share of a technical blog.
std::string body_for(int i, bool code) {
  // Every body has a heading, a link, inline code and a list.
  std::string body = "# Post " + std::to_string(i) + "\n\nSome *intro* text with a [link](https://example.org/" +
                     std::to_string(i) + ") and `code`.\n\n## Details\n\n- one\n- two\n- three\n\n";
  // When `code` is set, one fenced cpp block per page adds highlighting work.
  if (code) body += "```cpp\nint main() { return " + std::to_string(i) + "; }\n```\n\n";
  return body + "<!-- more -->\n\nA closing paragraph with **bold** words.\n";
}

// Builds the library in memory with no files. Each section first gets an index page, then pages
// are dealt round-robin by i % kSections.
ContentLibrary make_library(bool code) {
  ContentLibrary library;
  for (int s = 0; s < kSections; ++s) {
    const std::string dir = "section" + std::to_string(s);
    Page index;
    index.path = dir + "/_index.md";
    index.url = "/" + dir + "/";
    index.lang = "en";
    index.section = dir;
    index.is_index = true;
    // With 1000 pages per section, paginate_by 10 would split each section listing into about 100
    // pages.
    index.front_matter = front_matter_from_value(nlohmann::json{{"title", dir}, {"paginate_by", 10}});
    library.sections[dir].dir = dir;
    library.sections[dir].url = index.url;
    library.sections[dir].index = index;
    // Index pages also go into library.pages. The page loop in main skips them through is_index.
    library.pages.emplace(index.path, index);
  }
  for (int i = 0; i < kPages; ++i) {
    const std::string dir = "section" + std::to_string(i % kSections);
    Page page;
    page.path = dir + "/post-" + std::to_string(i) + ".md";
    page.url = "/" + dir + "/post-" + std::to_string(i) + "/";
    page.lang = "en";
    page.section = dir;
    char date[16];
    // Years run 2010..2023. For example, i = 25 gives "2021-02-26", and the 16-byte buffer fits
    // the 10 characters plus the terminator.
    std::snprintf(date, sizeof date, "20%02d-%02d-%02d", 10 + i % 14, 1 + i % 12, 1 + i % 28);
    page.front_matter = front_matter_from_value(nlohmann::json{
        {"title", "Post " + std::to_string(i)}, {"date", date}, {"tags", {"t" + std::to_string(i % 50), "all"}}});
    page.body = body_for(i, code);
    // The page is copied into its section's list before being moved into library.pages, so both
    // hold it.
    library.sections[dir].pages.push_back(page);
    library.pages.emplace(page.path, std::move(page));
  }
  // Each section's list is sorted once, after all pages are added.
  for (auto& [dir, section] : library.sections) sort_section_pages(section.pages);
  return library;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  // The pid in the directory name keeps concurrent runs apart. remove_all clears leftovers from an
  // earlier run that had the same pid.
  const fs::path out = fs::temp_directory_path() / ("pelmor-render-bench-" + std::to_string(::getpid()));
  fs::remove_all(out);

  SiteSettings settings;
  settings.title = "Bench";
  settings.taxonomies = {{"tags"}};
  jinja::Environment env;
  // The templates are inline and small. page.html extends base.html and reads title, date,
  // content, taxonomies and the newer/older links, so each page render fills all of those.
  env.add_template("base.html",
                   "<!DOCTYPE html><html><head><title>{% block title %}{{ config.title }}{% endblock %}</title>"
                   "{{ head_inject | default('') | safe }}</head><body>{% block main %}{% endblock %}</body></html>");
  env.add_template("page.html",
                   "{% extends \"base.html\" %}{% block title %}{{ page.title }}{% endblock %}{% block main %}"
                   "<h1>{{ page.title }}</h1><time>{{ page.date }}</time>{{ page.content | safe }}"
                   "{% for name, terms in page.taxonomies | dictsort %}{{ terms | join(', ') }}{% endfor %}"
                   "{% if page.newer %}<a href=\"{{ page.newer.url }}\">{{ page.newer.title }}</a>{% endif %}"
                   "{% if page.older %}<a href=\"{{ page.older.url }}\">{{ page.older.title }}</a>{% endif %}"
                   "{% endblock %}");
  env.add_template("index.html",
                   "{% extends \"base.html\" %}{% block main %}<h1>{{ section.title }}</h1><ul>"
                   "{% for p in section.pages %}<li><a href=\"{{ p.url }}\">{{ p.title }}</a></li>{% endfor %}</ul>"
                   "{% endblock %}");
  // Minimal taxonomy templates that loop over terms and pages, to keep template time low in that
  // step.
  env.add_template("taxonomy.html", "{% for t in taxonomy.terms %}{{ t.name }} {{ t.count }}{% endfor %}");
  env.add_template("taxonomy_term.html", "{% for p in term.pages %}{{ p.title }}{% endfor %}");

  // The host has no plugins added, so hook calls find nothing to run.
  protocol::NativePluginHost host;
  // Four timed combinations: with and without code blocks, each unminified and then minified. The
  // library is rebuilt for each `code` value and its build time is printed separately.
  for (bool code : {true, false}) {
    auto start = std::chrono::steady_clock::now();
    const ContentLibrary library = make_library(code);
    std::printf("library of %d pages%s made in %.3f s\n", kPages, code ? " with code blocks" : "", seconds_since(start));
    for (bool minify : {false, true}) {
      settings.minify_html = minify;
      // The context is remade after minify_html changes, so each pass renders with the current
      // setting.
      RenderContext context = make_render_context(settings, env, out, {}, false);
      start = std::chrono::steady_clock::now();
      int written = 0;
      for (const auto& [path, page] : library.pages) {
        // Section index pages are skipped here and rendered by render_section below.
        if (page.is_index) continue;
        auto result = render_page(page, context, host, library);
        if (!result.ok()) {
          std::fprintf(stderr, "%s: %s\n", path.c_str(), result.error().to_string().c_str());
          return 1;
        }
        // The per-page figure divides by this running total of the values render_page returned.
        written += static_cast<int>(*result);
      }
      double elapsed = seconds_since(start);
      std::printf("render_page%s: %d pages in %.3f s, %.1f us per page\n", minify ? " (minified)" : "", written,
                  elapsed, elapsed * 1e6 / written);
    }
  }

  // The section and taxonomy steps use the library without code blocks and with minification off.
  const ContentLibrary library = make_library(false);
  settings.minify_html = false;
  RenderContext context = make_render_context(settings, env, out, {}, false);
  auto start = std::chrono::steady_clock::now();
  std::uint32_t section_pages = 0;
  // The section index map is built once from all pages and shared by every render_section call.
  const SectionIndexMap index_pages = collect_sections(library.pages);
  for (const auto& [dir, section] : library.sections) {
    auto result = render_section(section, index_pages, context);
    if (!result.ok()) return 1;
    // result->pages is the number of pager pages that section produced.
    section_pages += result->pages;
  }
  double elapsed = seconds_since(start);
  std::printf("render_section: %u pager pages in %.3f s, %.1f us per page\n", section_pages, elapsed,
              elapsed * 1e6 / section_pages);

  start = std::chrono::steady_clock::now();
  // Returns the written URLs, and their count is reported as the taxonomy page total.
  auto urls = render_taxonomies(settings, library, env, out, false);
  if (!urls.ok()) return 1;
  elapsed = seconds_since(start);
  std::printf("render_taxonomies: %zu pages in %.3f s\n", urls->size(), elapsed);

  fs::remove_all(out);
  return 0;
}
