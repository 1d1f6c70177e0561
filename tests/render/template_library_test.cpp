/*
 * Checks the functions and filters that register_template_library installs into a jinja
 * environment. SetUp writes a small content tree and static files into a temp dir and loads the
 * library with a fixed clock. From that library it builds the taxonomy index, author profiles,
 * listed summaries and snapshots. It then registers them together with a builtin context and a
 * native plugin host. Each test renders short sources through render_text and compares the text;
 * failing calls come back as "ERROR: …" strings. Most tests loop over TemplateRow tables and use
 * the row name as the failure message.
 */
#include "render/template_library.h"

#include <gtest/gtest.h>

#include <date/date.h>

#include "content/taxonomy_index.h"
#include "library_test_support.h"
#include "loopback_http_server.h"
#include "protocol/plugin_host.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using testing_support::render_text;
using testing_support::TempDir;

// A small site: a blog without an _index file, docs sorted by title, two authors, a French
// page, a draft and a page dated in the future.
class TemplateLibrary : public ::testing::Test {
 protected:
  // A fixed date makes now() render as 2024-06-01T00:00:00Z in the last test. Even so, the page
  // dated 2999 still heads all_pages.
  TemplateLibrary() : clock_(date::sys_days{date::year{2024} / 6 / 1}) {}

  void SetUp() override {
    dir_.write("site/content/blog/first.md",
               "+++\ntitle = \"First\"\ndate = \"2024-01-02\"\nauthor = \"jane\"\ntags = [\"rust\"]\n+++\nFirst *body*\n");
    dir_.write("site/content/blog/first.fr.md", "+++\ntitle = \"Premier\"\ndate = \"2024-01-03\"\n+++\nCorps\n");
    dir_.write("site/content/blog/second.md", "+++\ntitle = \"Second\"\ndate = \"2023-05-05\"\nauthor = \"jane\"\n+++\n");
    // get_page still finds the draft, but all_pages, archive, author posts and section lists leave
    // it out.
    dir_.write("site/content/blog/draft.md", "+++\ntitle = \"Draft\"\ndraft = true\nauthor = \"jane\"\n+++\nsecret\n");
    dir_.write("site/content/blog/future.md", "+++\ntitle = \"Future\"\ndate = \"2999-01-01\"\n+++\n");
    dir_.write("site/content/undated.md", "+++\ntitle = \"Undated\"\n+++\n");
    dir_.write("site/content/docs/_index.md", "+++\ntitle = \"Docs\"\nsort_by = \"title\"\n+++\nIntro *text*\n");
    dir_.write("site/content/docs/b.md", "+++\ntitle = \"B\"\nweight = 1\n+++\n");
    dir_.write("site/content/docs/a.md", "+++\ntitle = \"A\"\nweight = 2\n+++\n");
    dir_.write("site/content/authors/jane.md",
               "+++\ntitle = \"Jane Doe\"\navatar = \"/jane.png\"\ngithub = \"jane\"\nrole = 3\n+++\n");
    // Empty front matter: the profile's name falls back to the slug "bob", and the avatar key is
    // left out.
    dir_.write("site/content/authors/bob.md", "+++\n+++\n");
    // This nested page does not become an author. It shows up in all_pages as "Team page", dated
    // 2022.
    dir_.write("site/content/authors/team/x.md", "+++\ntitle = \"Team page\"\ndate = \"2022-01-01\"\n+++\n");
    dir_.write("site/static/data.json", R"({"k": "v"})");
    // The length is given explicitly because the bytes contain zeros, and a C-string constructor
    // would stop at the first one.
    dir_.write("site/static/pixel.gif", std::string("GIF89a\x02\x00\x03\x00\x00\x00\x00", 13));

    // The content directory uses "en" as the default language and "fr" as an extra one. The same
    // fixed clock is passed in.
    auto lib = load_library_with_options(dir_.path() / "site/content", "en", {"fr"}, std::nullopt, std::nullopt, clock_);
    ASSERT_TRUE(lib.ok()) << content_error_to_string(lib.error());
    library_ = std::move(lib).value();
    const std::vector<std::string> taxonomies = {"tags"};
    // Only "tags" is indexed, so get_taxonomy('tags') yields the single term "rust" from first.md.
    TaxonomyIndex index = build_taxonomy_index(taxonomies, library_, clock_);
    auto authors = build_author_profiles(library_, "en");
    // These summaries feed all_pages and archive; their written form has title, url, date,
    // description and lang.
    auto listed = listed_page_summaries(library_.pages, {});
    snapshots_ = build_template_library_snapshots(library_, taxonomies, "My Site", "en", std::move(listed), authors);
    // The site root lets get_url, get_hash, load_data and get_image_metadata resolve static files.
    // The translations give trans('hello', 'fr') its "Bonjour".
    auto builtins = std::make_shared<const BuiltinContext>(build_builtin_context(
        dir_.path() / "site", std::nullopt, "en", index,
        nlohmann::json::parse(R"({"translations": {"fr": {"hello": "Bonjour"}}})")));

    auto host = std::make_shared<protocol::NativePluginHost>();
    protocol::NativePlugin plugin;
    plugin.name = "p";
    // The plugin also offers "slugify", but the last test expects 'Ça va' | slugify to give
    // "ca-va" and not the plugin's text, so the builtin filter wins.
    plugin.contributions = {{protocol::ContributionKind::Filter, "rev"},
                            {protocol::ContributionKind::GlobalFunction, "answer"},
                            {protocol::ContributionKind::Filter, "slugify"}};
    // Dispatch is on the call's "name". "answer" returns 42, "slugify" returns fixed text, and
    // anything else reverses the first argument, so 'abc' becomes 'cba'.
    plugin.handler = [](std::string_view, std::string_view input) -> Result<std::string, std::string> {
      auto call = nlohmann::json::parse(input);
      if (call["name"] == "answer") return std::string(R"({"value": 42})");
      if (call["name"] == "slugify") return std::string(R"({"value": "from the plugin"})");
      std::string s = call["args"][0];
      return nlohmann::json{{"value", std::string(s.rbegin(), s.rend())}}.dump();
    };
    host->add(std::move(plugin));
    register_template_library(env_, host, snapshots_, builtins, clock_);
  }

  // The default context is an empty map, so only registered globals are visible.
  std::string render(const std::string& source, const jinja::Value& ctx = jinja::Value(jinja::Map())) {
    return render_text(env_, source, ctx);
  }

  TempDir dir_;
  FixedClock clock_;
  ContentLibrary library_;
  TemplateLibrarySnapshots snapshots_;
  jinja::Environment env_;
};

using Row = testing_support::TemplateRow;

// Lookup needs the exact URL, trailing slash included. A section URL resolves only when it has an
// _index file. Language pages are found under their "/fr/" prefix. A missing or none argument
// gives undefined, while a non-string argument is an error.
TEST_F(TemplateLibrary, PageLookups) {
  std::vector<Row> rows = {
      {"absent", "{{ get_page() is defined }}|{{ get_page(none) is defined }}", "False|False"},
      {"integer", "{{ get_page(42) }}", "ERROR: expected a string URL argument, got 42"},
      {"exact url", "{{ get_page('/blog/first/').title }}", "First"},
      {"content is the markdown body", "{{ get_page('/blog/first/').content }}", "First *body*\n"},
      {"keys in order", "{{ get_page('/blog/first/') | list }}",
       "['title', 'url', 'date', 'author', 'cover', 'updated', 'draft', 'section', 'summary', 'content', "
       "'taxonomies', 'extra']"},
      {"taxonomies", "{{ get_page('/blog/first/').taxonomies }}", "{'tags': ['rust']}"},
      {"draft found", "{{ get_page('/blog/draft/').draft }}", "True"},
      {"no trailing slash", "{{ get_page('/blog/first') is defined }}", "False"},
      {"section url with an index", "{{ get_page('/docs/').title }}", "Docs"},
      {"section url without an index", "{{ get_page('/blog/') is defined }}", "False"},
      {"prefixed language", "{{ get_page('/fr/blog/first/').title }}", "Premier"},
      {"unknown", "{{ get_page('/nope/') is defined }}", "False"},
  };
  for (const auto& row : rows) EXPECT_EQ(render(row.source), row.want) << row.name;
}

// A section without an index takes its directory name as title and has empty content. Its pages
// span languages, newest first: Premier (2024-01-03), First (01-02), Second (2023); the draft and
// the 2999 page are left out. Docs sort by title (A,B) despite weights B=1, A=2, and index content
// is rendered HTML, while get_page content stays raw markdown.
TEST_F(TemplateLibrary, SectionLookups) {
  std::vector<Row> rows = {
      {"blog without index", "{% set s = get_section('/blog/') %}{{ s.title }}|{{ s.content }}|{{ s.pages | map(attribute='title') | join(',') }}",
       "blog||Premier,First,Second"},  // every language of the directory, newest first
      {"keys", "{{ get_section('/blog/') | list }}", "['title', 'url', 'content', 'pages']"},
      {"summary has no cover", "{{ get_section('/blog/').pages[0].cover }}", "None"},
      {"content directory", "{{ get_section('/').title }}", "My Site"},
      {"index title, rendered body, sort settings", "{% set s = get_section('/docs/') %}{{ s.title }}|{{ s.content }}|{{ s.pages | map(attribute='title') | join(',') }}",
       "Docs|<p>Intro <em>text</em></p>\n|A,B"},
      {"never prefixed", "{{ get_section('/fr/blog/') is defined }}", "False"},
      {"not a string", "{{ get_section([1]) }}", "ERROR: expected a string URL argument, got [1]"},
  };
  for (const auto& row : rows) EXPECT_EQ(render(row.source), row.want) << row.name;
}

// Paths are relative to the content directory and may carry "@/". Doubled separators still match,
// while unknown or non-string entries are skipped and duplicates kept. Any argument that is not a
// list yields an empty result; a string iterates as characters, none of which names a page.
TEST_F(TemplateLibrary, RelatedPages) {
  std::vector<Row> rows = {
      {"mixed list", "{{ related_pages(['@/blog/first.md', 'blog/nope.md', 3, 'docs/a.md']) | map(attribute='title') | join(',') }}",
       "First,A"},
      {"doubled separator", "{{ related_pages(['blog//second.md'])[0].title }}", "Second"},
      {"duplicates kept", "{{ related_pages(['docs/a.md', 'docs/a.md']) | length }}", "2"},
      {"a string iterates characters", "{{ related_pages('docs/a.md') | length }}", "0"},
      {"an integer", "{{ related_pages(5) | length }}", "0"},
      {"absent", "{{ related_pages() | length }}", "0"},
      {"case-sensitive", "{{ related_pages(['Docs/a.md']) | length }}", "0"},
  };
  for (const auto& row : rows) EXPECT_EQ(render(row.source), row.want) << row.name;
}

// The 2999 page sorts first, and the undated A, B and Undated come last. The archive counts
// (1+1+1+1+3) add up to the seven pages all_pages lists. Jane's posts are First and Second,
// without her draft. The social map has all four keys even when unset.
TEST_F(TemplateLibrary, ContentGlobals) {
  std::vector<Row> rows = {
      {"default language, newest first, undated last",
       "{{ all_pages() | map(attribute='title') | join(',') }}", "Future,First,Second,Team page,A,B,Undated"},
      {"french", "{{ all_pages('fr') | map(attribute='title') | join(',') }}", "Premier"},
      {"written form", "{{ all_pages('fr')[0] }}",
       "{'title': 'Premier', 'url': '/fr/blog/first/', 'date': '2024-01-03', 'description': '', 'lang': 'fr'}"},
      {"bad language", "{{ all_pages(1) }}", "ERROR: expected a string argument at position 0, got 1"},
      {"archive groups", "{% for g in archive() %}{{ g.year }}:{{ g.pages | length }} {% endfor %}",
       "2999:1 2024:1 2023:1 2022:1 (undated):3 "},
      {"archive keys", "{{ archive()[0] | list }}", "['year', 'pages']"},
      {"archive without pages", "{{ archive('de') }}", "[]"},
      {"author", "{% set a = author('jane') %}{{ a | list }}|{{ a.name }}|{{ a.avatar }}|{{ a.social }}|{{ a.posts | map(attribute='title') | join(',') }}",
       "['slug', 'name', 'url', 'avatar', 'social', 'posts']|Jane Doe|/jane.png|"
       "{'github': 'jane', 'role': None, 'twitter': None, 'website': None}|First,Second"},
      {"author without avatar", "{{ author('bob') | list }}|{{ author('bob').name }}",
       "['slug', 'name', 'url', 'social', 'posts']|bob"},
      {"no profile", "{{ author('nobody') is defined }}", "False"},
      {"author not a string", "{{ author(1) }}", "ERROR: expected a string argument at position 0, got 1"},
  };
  for (const auto& row : rows) EXPECT_EQ(render(row.source), row.want) << row.name;
}

// A context variable with the same name as a global takes precedence.
TEST_F(TemplateLibrary, ContextValuesHideGlobals) {
  jinja::Value ctx = jinja::MapBuilder().add("archive", "the page's own archive").value();
  EXPECT_EQ(render("{{ archive }}", ctx), "the page's own archive");
}

TEST_F(TemplateLibrary, EveryFunctionAndFilterFromOneTemplate) {
  // The server returns the same JSON for every path, so load_data with a URL reads "remote".
  testing_support::LoopbackHttpServer server([](const std::string&) {
    testing_support::HttpReply r;
    r.body = R"({"remote": "yes"})";
    return r;
  });
  const std::string source =
      "{{ get_page('/docs/a/').title }};{{ get_section('/docs/').title }};{{ related_pages(['docs/b.md'])[0].title }};"
      "{{ now() }};{{ get_url('data.json') }};{{ get_hash('data.json') | length }};{{ load_data('data.json').k }};"
      "{{ load_data('" + server.url("/r.json") + "').remote }};"
      "{{ trans('hello', 'fr') }};{{ get_taxonomy('tags').terms[0].name }};{{ get_image_metadata('pixel.gif').height }};"
      "{{ 'hi' | base64_encode }};{{ 'aGk=' | base64_decode }};{{ 'a1' | regex_replace('\\\\d', '#') }};"
      "{{ '*x*' | markdown | trim }};{{ 'Ça va' | slugify }};{{ '2024-03-01' | date('[day]/[month]') }};"
      "{{ 2048 | filesize }};{{ all_pages('fr') | length }};{{ archive('fr')[0].year }};{{ author('jane').slug }};"
      "{{ 'abc' | rev }};{{ answer() }}";
  // Worked values: 2048 bytes give "2.0 KiB", the date format turns 2024-03-01 into "01/03", and
  // the regex turns "a1" into "a#".
  EXPECT_EQ(render(source),
            "A;Docs;B;2024-06-01T00:00:00Z;/data.json;10;v;yes;Bonjour;rust;3;aGk=;hi;a#;<p><em>x</em></p>;ca-va;"
            "01/03;2.0 KiB;1;2024;jane;cba;42");
}

}  // namespace
}  // namespace pelmor
