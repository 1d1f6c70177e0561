// Golden renders of a small site through every renderer: pages (one with shortcodes, one with
// math, one translated), a paginated section, two taxonomies and the archive, with a tiny theme.
// PELMOR_UPDATE_GOLDEN=1 rewrites tests/render/golden from the current output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>

#include "content/library.h"
#include "core/clock.h"
#include "output_dir_fixture.h"
#include "protocol/plugin_host.h"
#include "render/archive_pages.h"
#include "render/page_render.h"
#include "render/section_pages.h"
#include "render/taxonomy_pages.h"
#include "render/template_loader.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;

// Built from the PELMOR_SOURCE_DIR macro, so it points into the source tree, not the build tree.
// Outputs are compared against it, and it is wiped and rewritten in update mode.
const fs::path kGoldenDir = fs::path(PELMOR_SOURCE_DIR) / "tests" / "render" / "golden";

// A site-relative path and its literal contents, both pointing at string literals that live for
// the whole program.
struct SiteFile {
  const char* path;
  const char* text;
};

// The theme's templates, plus a site-level note shortcode that renders its body and the calling
// page's title. Injected strings use `default('')` so a missing key renders as nothing. Page
// taxonomies go through `dictsort`, so their order is by name and the output stays stable.
const SiteFile kTheme[] = {
    {"themes/tiny/templates/base.html",
     "<!DOCTYPE html>\n<html lang=\"{{ current_lang }}\">\n<head>\n<meta charset=\"utf-8\">\n"
     "{% block head %}<title>{{ config.title }}</title>{% endblock %}\n"
     "{{ seo_head | default('') | safe }}{{ head_inject | default('') | safe }}\n</head>\n<body>\n"
     "<nav>{% for item in config.menu[current_lang] | default([]) %}<a href=\"{{ item.url }}\">{{ item.label }}</a>"
     "{% endfor %}</nav>\n<main>\n{% block main %}{% endblock %}\n</main>\n"
     "{{ body_inject | default('') | safe }}\n</body>\n</html>\n"},
    {"themes/tiny/templates/page.html",
     "{% extends \"base.html\" %}\n{% block head %}<title>{{ page.title }} | {{ config.title }}</title>{% endblock %}\n"
     "{% block main %}<article>\n<h1>{{ page.title }}</h1>\n"
     "{% if page.date %}<time>{{ page.date }}</time>\n{% endif %}"
     "{% for name, terms in page.taxonomies | dictsort %}<p class=\"{{ name }}\">{{ terms | join(', ') }}</p>\n"
     "{% endfor %}"
     "{% for t in page.translations %}<a hreflang=\"{{ t.lang }}\" href=\"{{ t.url }}\">{{ t.lang }}</a>\n{% endfor %}"
     "{% if page.toc %}<ol class=\"toc\">{% for item in page.toc %}<li><a href=\"#{{ item.id }}\">{{ item.text }}</a></li>"
     "{% endfor %}</ol>\n{% endif %}"
     "{{ page.content | safe }}"
     "{% if page.newer %}<a rel=\"prev\" href=\"{{ page.newer.url }}\">{{ page.newer.title }}</a>\n{% endif %}"
     "{% if page.older %}<a rel=\"next\" href=\"{{ page.older.url }}\">{{ page.older.title }}</a>\n{% endif %}"
     "</article>{% endblock %}\n"},
    {"themes/tiny/templates/index.html",
     "{% extends \"base.html\" %}\n{% block main %}<h1>{{ section.title }}</h1>\n{{ section.content | safe }}"
     "<ul>\n{% for p in section.pages %}<li><a href=\"{{ p.url }}\">{{ p.title }}</a>"
     "{% if p.date %} <time>{{ p.date }}</time>{% endif %}</li>\n{% endfor %}</ul>\n"
     "{% if section.paginator %}<nav class=\"pager\">{{ section.paginator.current }}/{{ section.paginator.total_pages }}"
     "{% if section.paginator.prev_url %} <a href=\"{{ section.paginator.prev_url }}\">newer</a>{% endif %}"
     "{% if section.paginator.next_url %} <a href=\"{{ section.paginator.next_url }}\">older</a>{% endif %}</nav>\n"
     "{% endif %}"
     "{% for t in section.translations %}<a hreflang=\"{{ t.lang }}\" href=\"{{ t.url }}\">{{ t.lang }}</a>\n"
     "{% endfor %}{% endblock %}\n"},
    {"themes/tiny/templates/taxonomy.html",
     "{% extends \"base.html\" %}\n{% block main %}<h1>{{ taxonomy.name }}</h1>\n<ul>\n{% for t in taxonomy.terms %}"
     "<li><a href=\"{{ t.url }}\">{{ t.name }}</a> ({{ t.count }})</li>\n{% endfor %}</ul>{% endblock %}\n"},
    {"themes/tiny/templates/taxonomy_term.html",
     "{% extends \"base.html\" %}\n{% block main %}<h1>{{ taxonomy.name }}: {{ term.name }}</h1>\n<ul>\n"
     "{% for p in term.pages %}<li><a href=\"{{ p.url }}\">{{ p.title }}</a> {{ p.date }}</li>\n{% endfor %}"
     "</ul>{% endblock %}\n"},
    {"themes/tiny/templates/archive.html",
     "{% extends \"base.html\" %}\n{% block main %}<h1>Archive</h1>\n{% for y in archive.years %}<h2>{{ y.year }}</h2>\n"
     "<ul>\n{% for p in y.pages %}<li><a href=\"{{ p.url }}\">{{ p.title }}</a></li>\n{% endfor %}</ul>\n"
     "{% endfor %}{% endblock %}\n"},
    {"templates/shortcodes/note.html", "<aside class=\"note\">{{ body }} ({{ page.title }})</aside>"},
};

// Each file covers one case. The home index, the About page with headings and an `@/` internal
// link, its French translation marked by the .fr.md suffix, a blog section with paginate_by = 2 so
// its listing spans several pages, shortcode, math and fenced-code posts, a draft, and an undated
// post.
const SiteFile kContent[] = {
    {"content/_index.md", "+++\ntitle = \"Welcome\"\n+++\nThe *home* page.\n"},
    {"content/about.md",
     "+++\ntitle = \"About\"\n+++\n# Who\n\nWe write about `code` & things.\n\n## More\n\nSee [the first post](@/blog/p1.md).\n"},
    {"content/about.fr.md", "+++\ntitle = \"\u00c0 propos\"\n+++\nNous \u00e9crivons.\n"},
    {"content/blog/_index.md", "+++\ntitle = \"Blog\"\npaginate_by = 2\n+++\nAll the posts.\n"},
    {"content/blog/p1.md",
     "+++\ntitle = \"First\"\ndate = \"2023-11-02\"\ntags = [\"intro\"]\ncategories = [\"news\"]\n+++\n"
     "Hello.\n\n{{< youtube id=\"dQw4w9WgXcQ\" >}}\n\n{{% note %}}Shortcode *body*{{% end %}}\n"},
    {"content/blog/p2.md",
     "+++\ntitle = \"Second\"\ndate = \"2024-02-10\"\ntags = [\"intro\", \"math\"]\n+++\n"
     "Euler says $e^{i\\pi} + 1 = 0$.\n\n$$\\int_0^1 x\\,dx$$\n"},
    {"content/blog/p3.md",
     "+++\ntitle = \"Third\"\ndate = \"2024-06-01\"\ncategories = [\"news\"]\n+++\n"
     "{{% figure src=\"/img/a.png\" alt=\"A\" %}}  A caption  {{% end %}}\n\n```rust\nfn main() {}\n```\n"},
    {"content/blog/p4.md", "+++\ntitle = \"Draft\"\ndraft = true\n+++\nhidden\n"},
    {"content/blog/p5.md", "+++\ntitle = \"Undated\"\n+++\nNo date here.\n"},
};

// Parent directories are created first. Binary mode writes the bytes exactly, with no newline
// translation, replacing any earlier file.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string rather than failing. A missing golden file
// therefore shows up as a content mismatch.
std::string read_file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Paths are relative with forward slashes and kept in a sorted set, so the two file lists compare
// without regard to directory order or the platform separator. A missing directory, such as an
// absent golden folder, gives an empty set.
std::set<std::string> files_under(const fs::path& dir) {
  std::set<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) out.insert(fs::relative(entry.path(), dir).generic_string());
  }
  return out;
}

// The fixture supplies `root_`, the site tree written below, and `out()`, the directory every
// renderer writes into.
class GoldenSite : public testing::OutputDirTest {};

TEST_F(GoldenSite, RendersMatchTheGoldenFiles) {
  // Theme and content must be on disk before the library loads and the templates are looked up.
  for (const auto& file : kTheme) write_file(root_ / file.path, file.text);
  for (const auto& file : kContent) write_file(root_ / file.path, file.text);

  // base.html reads the menu per language as `config.menu[current_lang]`, so English and French
  // pages get different navigation.
  SiteSettings settings;
  settings.title = "Golden";
  settings.base_url = "https://example.org/";
  settings.base_path = root_;
  settings.theme = "tiny";
  settings.taxonomies = {{"tags"}, {"categories"}};
  settings.languages = {{"en"}, {"fr"}};
  settings.menu["en"] = {MenuItem{"Home", "/", 0}, MenuItem{"Blog", "/blog/", 1}};
  settings.menu["fr"] = {MenuItem{"Accueil", "/fr/", 0}};

  // A fixed date of 2025-01-01, passed to both the loader and the taxonomy renderer, so output
  // that depends on the current date does not change with the day the test runs.
  FixedClock clock(std::chrono::sys_days(std::chrono::year(2025) / 1 / 1));
  auto library = load_library_with_options(root_ / "content", "en", {"en", "fr"}, std::nullopt, std::nullopt, clock);
  ASSERT_TRUE(library.ok());

  jinja::Environment env;
  // The site templates directory, which holds the shortcode, comes before the theme's own
  // templates.
  install_template_loader(env, TemplateLoader{root_ / "templates", root_ / "themes" / "tiny" / "templates", {}});
  protocol::NativePluginHost host;
  RenderContext context = make_render_context(settings, env, out(), {}, false);

  // Section index files are rendered by the section loop below, and drafts are left out of the
  // output. The first failure stops the test and names the page path.
  for (const auto& [path, page] : library->pages) {
    if (page.is_index || page.front_matter.draft) continue;
    auto written = render_page(page, context, host, *library);
    ASSERT_TRUE(written.ok()) << path << ": " << written.error().to_string();
  }
  // render_section is given the section-to-index-page map built from the pages.
  const SectionIndexMap index_pages = collect_sections(library->pages);
  for (const auto& [dir, section] : library->sections) {
    auto result = render_section(section, index_pages, context);
    ASSERT_TRUE(result.ok()) << dir << ": " << result.error().to_string();
  }
  auto taxonomies = render_taxonomies(settings, *library, env, out(), false, clock);
  ASSERT_TRUE(taxonomies.ok()) << taxonomies.error().to_string();
  // Newest first for the archive. When both pages have dates, the yyyy-mm-dd strings compare in
  // the same order as the dates. A dated page comes before an undated one, and stable_sort keeps
  // library order among undated pages. That gives Third, Second, First, then Undated.
  std::vector<ListedPage> listed = listed_page_summaries(library->pages, context.covers);
  std::stable_sort(listed.begin(), listed.end(), [](const ListedPage& a, const ListedPage& b) {
    if (!a.date.empty() && !b.date.empty()) return a.date > b.date;
    return !a.date.empty() && b.date.empty();
  });
  auto archive = render_archive(settings, listed, env, out(), false);
  ASSERT_TRUE(archive.ok()) << archive.error().to_string();

  // Everything the renderers wrote, relative to the output directory.
  const std::set<std::string> produced = files_under(out());
  const char* update = std::getenv("PELMOR_UPDATE_GOLDEN");
  // Update mode replaces the golden tree with the current output, so the comparisons that follow
  // check the files just written.
  if (update != nullptr && std::string(update) == "1") {
    fs::remove_all(kGoldenDir);
    for (const auto& rel : produced) write_file(kGoldenDir / rel, read_file_text(out() / rel));
  }
  // The file lists are compared first, so extra or missing outputs are reported. A golden file
  // with no produced counterpart shows up only in this check, because the loop below walks the
  // produced files.
  EXPECT_EQ(produced, files_under(kGoldenDir)) << "set PELMOR_UPDATE_GOLDEN=1 to regenerate";
  for (const auto& rel : produced) {
    EXPECT_EQ(read_file_text(out() / rel), read_file_text(kGoldenDir / rel)) << rel;
  }
}

}  // namespace
}  // namespace pelmor
