// The site outputs of a small two-language site: what is written, and that every sitemap
// and feed is well-formed XML (xmllint) that a real feed reader accepts (feedparser).
#include "outputs/site_outputs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "content/library.h"
#include "core/paths.h"
#include "core/process.h"
#include "outputs/builtin_templates.h"
#include "outputs/feeds.h"
#include "protocol/plugin_host.h"

namespace fs = std::filesystem;

namespace pelmor::outputs {
namespace {

// Each test gets a fresh directory holding content/ and public/, the built-in output templates
// loaded into env_, and a site with English as default plus French and a tags taxonomy. The site
// title contains "&" and "<" so every title output exercises escaping. TearDown removes the whole
// tree.
class SiteOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pelmor-outputs-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer from data().
    root_ = ::mkdtemp(tmpl.data());
    out_ = root_ / "public";
    fs::create_directories(out_);
    for (const auto& [name, source] : builtin_output_templates()) env_.add_template(name, source);
    settings_.title = "Fish & Chips <Weekly>";
    settings_.base_url = "https://example.com/";
    settings_.default_language = "en";
    settings_.languages = {LanguageEntry{"fr"}};
    settings_.taxonomies = {TaxonomyEntry{"tags"}};
  }
  void TearDown() override { fs::remove_all(root_); }
  void put(const std::string& rel, const std::string& text) {
    fs::create_directories((root_ / "content" / rel).parent_path());
    std::ofstream(root_ / "content" / rel) << text;
  }
  ContentLibrary load() {
    // Loads the content tree with "en" as default and "fr" as the other language.
    auto lib = load_library_with_options(root_ / "content", "en", {"fr"}, std::nullopt, std::nullopt);
    EXPECT_TRUE(lib.ok());
    return std::move(*lib);
  }
  Result<void, SiteError> write(const ContentLibrary& lib, ExtraUrls extra = {}) {
    // The context bundles library, settings, output directory, plugin host and template
    // environment; its last member is left empty.
    OutputContext ctx{lib, settings_, out_, host_, env_, {}};
    return write_site_outputs(ctx, extra);
  }
  std::string file(const std::string& rel) {
    // "<missing>" stands in when the file can't be read, so an absent output shows up in failure
    // messages.
    auto r = read_file(out_ / rel);
    return r ? *r : "<missing>";
  }
  void expect_valid_xml(const std::string& rel) {
    ProcessSpec spec;
    // Needs xmllint on the PATH. A nonzero exit fails the test and prints both the error output
    // and the file.
    spec.argv = {"xmllint", "--noout", (out_ / rel).string()};
    auto r = run_process(spec);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->exit_code, 0) << rel << ": " << r->err << "\n" << file(rel);
  }
  void expect_feed_reader_accepts(const std::string& rel) {
    ProcessSpec spec;
    // feedparser sets bozo on a malformed feed, and the script turns that into exit code 1; the
    // entry count goes to stdout for the failure message.
    spec.argv = {"/usr/bin/python3", "-c",
                 "import sys, feedparser\n"
                 "d = feedparser.parse(sys.argv[1])\n"
                 "print(len(d.entries))\n"
                 "sys.exit(1 if d.bozo else 0)\n",
                 (out_ / rel).string()};
    auto r = run_process(spec);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->exit_code, 0) << rel << ": " << r->out << r->err;
  }
  fs::path root_, out_;
  SiteSettings settings_;
  jinja::Environment env_;
  protocol::NativePluginHost host_;
};

TEST_F(SiteOutputs, TwoLanguageSite) {
  put("_index.md", "+++\ntitle = \"Home\"\n+++\n");
  put("blog/_index.md", "+++\ntitle = \"Blog\"\n+++\n");
  // The title holds "&", "'" and "<", the body holds "]]>" and a \x01 control byte, and the tag is
  // "a&b", to test escaping across outputs.
  put("blog/post.md", "+++\ntitle = \"Tom & Jerry's <cat>\"\ndate = \"2024-01-02\"\n[extra]\ntags = [\"a&b\"]\n+++\nHello ]]> world \x01 & more.\n");
  put("blog/post.fr.md", "+++\ntitle = \"Le chat\"\ndate = \"2024-01-03\"\n+++\nBonjour.\n");
  put("blog/draft.md", "+++\ntitle = \"Secret\"\ndraft = true\n+++\nhidden\n");
  put("about.md", "+++\ntitle = \"About\"\n+++\nAbout us.\n");
  ContentLibrary lib = load();
  for (auto& [path, page] : lib.pages) {
    // Content is set directly on the English post so the feed receives HTML carrying the same
    // hazards.
    if (path == "blog/post.md") page.content = "<p>Hello ]]> world \x01 &amp; more.</p>";
  }
  // Stderr is captured so warnings from writing stay out of the test log.
  testing::internal::CaptureStderr();
  // The extra URLs add taxonomy and pagination pages to the sitemap; "/tags/a-b/" is checked below
  // as a plain url entry.
  auto r = write(lib, ExtraUrls{{"/tags/", "/tags/a-b/"}, {"/blog/page/2/"}, {}});
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error().to_string();

  for (const char* xml : {"sitemap.xml", "rss.xml", "atom.xml", "fr/rss.xml", "fr/atom.xml"}) expect_valid_xml(xml);
  for (const char* feed : {"rss.xml", "atom.xml", "fr/rss.xml", "fr/atom.xml"}) expect_feed_reader_accepts(feed);

  const std::string sitemap = file("sitemap.xml");
  EXPECT_NE(sitemap.find("<loc>https://example.com/blog/post/</loc><lastmod>2024-01-02</lastmod>"), std::string::npos) << sitemap;
  EXPECT_NE(sitemap.find("<xhtml:link rel=\"alternate\" hreflang=\"x-default\" href=\"https://example.com/blog/post/\"/>"),
            std::string::npos);
  EXPECT_NE(sitemap.find("<url><loc>https://example.com/tags/a-b/</loc></url>"), std::string::npos);
  // The draft page must not appear in the sitemap.
  EXPECT_EQ(sitemap.find("Secret"), std::string::npos);
  EXPECT_EQ(file("robots.txt"), "User-agent: *\nAllow: /\n\nSitemap: https://example.com/sitemap.xml");

  const std::string rss = file("rss.xml");
  EXPECT_NE(rss.find("<title>Fish &amp; Chips &lt;Weekly&gt;</title>"), std::string::npos) << rss;
  // The apostrophe is escaped as &#39;, and the control byte must not reach the feed.
  EXPECT_NE(rss.find("<title>Tom &amp; Jerry&#39;s &lt;cat&gt;</title>"), std::string::npos);
  EXPECT_EQ(rss.find("Le chat"), std::string::npos);
  EXPECT_EQ(rss.find('\x01'), std::string::npos);
  EXPECT_NE(file("fr/rss.xml").find("Le chat"), std::string::npos);
  EXPECT_NE(file("atom.xml").find("<link rel=\"self\" href=\"https://example.com/atom.xml\"/>"), std::string::npos);
  EXPECT_NE(file("fr/atom.xml").find("href=\"https://example.com/fr/atom.xml\""), std::string::npos);

  auto search = nlohmann::json::parse(file("search.json"));
  std::vector<std::string> urls;
  for (const auto& d : search) urls.push_back(d["url"]);
  // Sorting makes the check independent of index order: the draft and section pages are absent,
  // and the French post appears under /fr/.
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(urls, (std::vector<std::string>{"/about/", "/blog/post/", "/fr/blog/post/"}));
}

TEST_F(SiteOutputs, ContentInCdataAndWithoutBaseUrl) {
  // Without base_url, outputs fall back to relative URLs and each fallback logs a warning, checked
  // below.
  settings_.base_url.reset();
  put("a.md", "+++\ntitle = \"A\"\ndate = \"2024-05-01\"\n+++\nx\n");
  ContentLibrary lib = load();
  // A plugin-free feed has empty content; render an item with CDATA content directly.
  FeedItem item;
  item.title = "T";
  item.url = "/a/";
  item.id = "/a/";
  item.content = "<p>a ]]> b</p>";
  item.categories = {"x&y"};
  // The enclosure URL contains "&", which must be escaped inside the XML attribute.
  item.enclosure = protocol::Enclosure{"/a.mp3?x=1&y=2", 10, std::string("audio/mpeg")};
  nlohmann::json ctx = {{"title", "S"}, {"site_url", "/"}, {"description", "S"}, {"entries", {feed_item_to_json(item)}}};
  OutputContext oc{lib, settings_, out_, host_, env_, {}};
  ASSERT_TRUE(render_output(oc, "rss.xml", ctx, out_, "rss.xml").ok());
  expect_valid_xml("rss.xml");
  // "]]>" in content is split across two CDATA sections, so no section closes early.
  EXPECT_NE(file("rss.xml").find("<![CDATA[<p>a ]]]]><![CDATA[> b</p>]]>"), std::string::npos) << file("rss.xml");
  EXPECT_NE(file("rss.xml").find("url=\"/a.mp3?x=1&amp;y=2\""), std::string::npos);

  testing::internal::CaptureStderr();
  ASSERT_TRUE(write(lib).ok());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("robots: base_url not set; emitting relative sitemap URL"), std::string::npos);
  EXPECT_NE(err.find("sitemap: base_url not set; emitting relative URL for /a/"), std::string::npos);
  EXPECT_NE(err.find("feed: base_url not set; emitting relative site URL"), std::string::npos);
  EXPECT_EQ(file("robots.txt"), "User-agent: *\nAllow: /\n\nSitemap: sitemap.xml");
  EXPECT_NE(file("rss.xml").find("<link>/</link>"), std::string::npos);
  EXPECT_NE(file("sitemap.xml").find("<loc>/a/</loc>"), std::string::npos);
}

TEST_F(SiteOutputs, FeedsKeepTheTwentyNewest) {
  // Twenty-five posts dated January 1 to 25, plus one undated page; the feed keeps twenty, from
  // P25 down to P6.
  for (int i = 1; i <= 25; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "2024-01-%02d", i);
    put("p" + std::to_string(i) + ".md", std::string("+++\ntitle = \"P") + std::to_string(i) + "\"\ndate = \"" + date + "\"\n+++\nx\n");
  }
  put("undated.md", "+++\ntitle = \"Undated\"\n+++\nx\n");
  // Languages are cleared so only the default language is collected.
  settings_.languages.clear();
  ContentLibrary lib = load();
  std::vector<OutputPage> pages = build_output_pages(lib, {});
  auto items = collect_feed_items(settings_, pages);
  ASSERT_EQ(items.size(), 20u);
  EXPECT_EQ(items.front().title, "P25");
  EXPECT_EQ(items.back().title, "P6");
}

TEST_F(SiteOutputs, SearchFormats) {
  put("a.md", "+++\ntitle = \"A\"\n+++\nalpha\n");
  // The page under fr/ lands in the French index file.
  put("fr/b.md", "+++\ntitle = \"B\"\n+++\nbeta\n");
  ContentLibrary lib = load();
  settings_.search.format = SearchFormat::FuseJavascript;
  ASSERT_TRUE(write(lib).ok());
  EXPECT_EQ(file("search_index.en.js").rfind("window.searchIndex = ", 0), 0u);
  EXPECT_EQ(file("search_index.fr.js").rfind("window.searchIndex = ", 0), 0u);
  settings_.search.format = SearchFormat::ElasticlunrJson;
  auto r = write(lib);
  // The elasticlunr format fails with an error naming it, and sitemap.xml is checked to exist
  // after the failed call.
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().to_string().find("elasticlunr"), std::string::npos);
  EXPECT_TRUE(fs::exists(out_ / "sitemap.xml"));
}

}  // namespace
}  // namespace pelmor::outputs
