// Virtual pages from plugins: their template, title and head values, collisions with content
// pages, and failures that cost only the one page.
#include "site/virtual_pages.h"

#include <nlohmann/json.hpp>

#include "site_fixture.h"

namespace pelmor {
namespace {

using testing_site::SiteFixture;

class VirtualPages : public SiteFixture {
 protected:
  void SetUp() override {
    SiteFixture::SetUp();
    site_kdl();
    put("content/hidden.md", "+++\ntitle = \"Hidden\"\ndraft = true\n+++\n");
    put("content/a.md", "+++\ntitle = \"A\"\n+++\n");
    put("templates/page.html", "{{ page.title }}|{{ page.content | safe }}|{{ seo_head | safe }}|{{ body_inject }}|{{ page.extra.k }}");
    put("templates/plain.html", "plain {{ page.url }}");
  }
  // Builds an HTML-bodied page with the given URL and front matter and no template name.
  protocol::VirtualPage html_page(std::string url, nlohmann::json fm = nlohmann::json::object()) {
    return {std::move(url), std::move(fm), {protocol::VirtualBody::Kind::Html, "<b>hi</b>"}, std::nullopt};
  }
};

TEST_F(VirtualPages, RenderedWrittenAndCountedUnlessTheyCollideOrFail) {
  auto site = load_site(root_, BuildOptions{}, system_clock(), env_);
  ASSERT_TRUE(site.ok()) << site.error().to_string();
  site->plugins = std::make_shared<protocol::NativePluginHost>();
  // The output directory is created before rendering.
  std::filesystem::create_directories(site->output_dir);

  // A Markdown body rendered through plain.html, which prints only the page URL.
  protocol::VirtualPage markdown{"/notes/", {{"title", "Notes"}},
                                 {protocol::VirtualBody::Kind::Markdown, "See [a](@/a.md)."}, std::string("plain.html")};
  protocol::VirtualPage bad = html_page("/bad/");
  bad.template_name = "nope.html";
  const std::vector<protocol::VirtualPage> pages = {
      html_page("/gen/deep/last/", {{"k", "v"}}),
      html_page("/hidden/"),  // a draft's URL is still taken
      bad,
      markdown,
      html_page("/twice/", {{"title", "First"}}),
      html_page("/twice/", {{"title", "Second"}}),
      html_page("/../../escape/"),  // a plugin's URL never leaves the output directory
  };
  std::vector<std::string> written, failed;
  // Returns how many pages were written and appends each written URL to written. Each per-page
  // failure is passed as one line to the callback while the remaining pages still render.
  auto count = render_virtual_pages(*site, pages, written, [&](std::string line) { failed.push_back(line); });

  EXPECT_EQ(count, 4u);
  // Both /twice/ pages are written in order, so the second overwrites the first, as the "Second|"
  // prefix check shows.
  EXPECT_EQ(written, (std::vector<std::string>{"/gen/deep/last/", "/notes/", "/twice/", "/twice/"}));
  // With no title in the front matter, the title becomes the last URL segment, "last". It feeds
  // both the title and og:title tags, and the front-matter key k shows up as page.extra.k.
  EXPECT_EQ(file("public/gen/deep/last/index.html"), "last|<b>hi</b>|<title>last</title><meta property=\"og:title\" content=\"last\">||v");
  EXPECT_EQ(file("public/notes/index.html"), "plain /notes/");
  EXPECT_EQ(file("public/twice/index.html").substr(0, 7), "Second|");
  // The draft's URL wins over the plugin page, yet the draft itself produces no output here
  // either.
  EXPECT_FALSE(exists("public/hidden"));
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].rfind("virtual page /bad/: template error: ", 0), 0u) << failed[0];
  EXPECT_EQ(failed[1].rfind("virtual page /../../escape/: io error: ", 0), 0u) << failed[1];
  EXPECT_FALSE(std::filesystem::exists(root_.parent_path() / "escape"));
  EXPECT_NE(warnings().find("virtual page `/hidden/` collides with an existing content page; skipping (existing page wins)"),
            std::string::npos)
      << warnings();
}

TEST_F(VirtualPages, MarkdownBodiesLeaveInternalLinksUnresolved) {
  put("templates/page.html", "{{ page.content | safe }}");
  auto site = load_site(root_, BuildOptions{}, system_clock(), env_);
  ASSERT_TRUE(site.ok());
  site->plugins = std::make_shared<protocol::NativePluginHost>();
  std::vector<std::string> written;
  render_virtual_pages(*site, {{"/m/", nlohmann::json::object(), {protocol::VirtualBody::Kind::Markdown, "See [a](@/a.md)."}, std::nullopt}},
                       written, [](std::string) {});
  const std::string html = file("public/m/index.html");
  // The @/a.md link stays as written rather than being turned into href="/a/".
  EXPECT_EQ(html.find("href=\"/a/\""), std::string::npos) << html;
  EXPECT_NE(html.find("@/a.md"), std::string::npos) << html;
}

}  // namespace
}  // namespace pelmor
