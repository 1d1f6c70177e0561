/*
 * Tests shortcode_pass, which renders a page's markdown after expanding shortcodes and rewriting
 * @/ links that name a known page into that page's url. The fixture supplies an environment with a
 * template loader, an empty plugin host and two known pages. Site and cache roots point at paths
 * that do not exist, except in the image test, which builds a real site tree. Text with no
 * shortcodes or links must give the same html, summary and toc as plain markdown rendering.
 */
#include "render/shortcodes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "content/library.h"
#include "images/codec.h"
#include "jinja/environment.h"
#include "protocol/plugin_host.h"
#include "render/template_loader.h"

namespace pelmor {
namespace {

using nlohmann::json;

class ShortcodePass : public ::testing::Test {
 protected:
  void SetUp() override {
    install_template_loader(env_, TemplateLoader{std::nullopt, std::nullopt, {}});
    Page post;
    post.path = "blog/post.md";
    post.url = "/blog/post/";
    pages_[post.path] = post;
    Page about;
    about.path = "about.md";
    about.url = "/about/";
    pages_[about.path] = about;
  }
  markdown::RenderedMarkdown pass(std::string_view text, bool with_pages = true) {
    // Passing false for with_pages hands over a null page map, which leaves every @/ link as
    // written.
    return shortcode_pass(text, "blog/this.md", host_, with_pages ? &pages_ : nullptr, "/nonexistent-site",
                          "/nonexistent-cache", ImageSettings{}, env_, json{{"title", "T"}}, json{{"title", "S"}});
  }

  jinja::Environment env_;
  protocol::NativePluginHost host_;
  std::map<std::filesystem::path, Page> pages_;
};

TEST_F(ShortcodePass, PlainPagesTakeThePlainRoad) {
  // Braces without the < or % marker and a (@ outside a link are neither shortcodes nor links. The
  // more marker exercises the summary, and the empty text covers empty input.
  const char* texts[] = {"# Hi\n\nText {{ not a shortcode }} and (@ not a link).\n", "a\n<!-- more -->\nb\n", ""};
  for (const char* text : texts) {
    auto got = pass(text);
    auto want = markdown::render_markdown(text);
    EXPECT_EQ(got.html, want.html) << text;
    EXPECT_EQ(got.summary, want.summary) << text;
    // Only the toc sizes are compared.
    EXPECT_EQ(got.toc.size(), want.toc.size()) << text;
  }
}

TEST_F(ShortcodePass, ShortcodesAndLinks) {
  struct Row {
    const char* name;
    const char* text;
    const char* html;
  } rows[] = {
      {"inline shortcode", "{{< youtube id=\"abc\" >}}\n",
       "<div class=\"video\"><iframe src=\"https://www.youtube-nocookie.com/embed/abc\" title=\"YouTube video\" "
       "allowfullscreen loading=\"lazy\"></iframe></div>\n"},
      {"block shortcode", "{{% figure src=\"/a.png\" %}}A *b*{{% end %}}\n",
       "<figure><img src=\"/a.png\" alt=\"\" loading=\"lazy\"><figcaption>A *b*</figcaption></figure>\n"},
      {"failing shortcode stays", "x {{< nope a=\"1\" >}} y\n", "<p>x {{&lt; nope a=&quot;1&quot; &gt;}} y</p>\n"},
      {"link by path", "[p](@/blog/post.md)\n", "<p><a href=\"/blog/post/\">p</a></p>\n"},
      {"link without .md", "[p](@/blog/post)\n", "<p><a href=\"/blog/post/\">p</a></p>\n"},
      {"link at the top", "[a](@/about.md)\n", "<p><a href=\"/about/\">a</a></p>\n"},
      {"link with fragment stays", "[p](@/blog/post.md#intro)\n", "<p><a href=\"@/blog/post.md#intro\">p</a></p>\n"},
      {"unknown link stays", "[q](@/blog/none.md)\n", "<p><a href=\"@/blog/none.md\">q</a></p>\n"},
      {"link only in code", "```\n(@/blog/post.md) {{< youtube id=\"x\" >}}\n```\n",
       "<pre><code>(@/blog/post.md) {{&lt; youtube id=\"x\" &gt;}}\n</code></pre>\n"},
  };
  // A block shortcode gets its body as raw text, not markdown, and a shortcode that fails is left
  // in place as escaped text. A link resolves with or without .md but not with a fragment, unknown
  // targets stay as written, and nothing inside code blocks is rewritten.
  for (const auto& row : rows) EXPECT_EQ(pass(row.text).html, row.html) << row.name;
  EXPECT_EQ(pass("[p](@/blog/post.md)\n", false).html, "<p><a href=\"@/blog/post.md\">p</a></p>\n");
}

// The image shortcode through the real variant generator: files land in the cache and the
// srcset lists the widths, the widest no wider than the source.
TEST_F(ShortcodePass, ImageShortcodeMakesVariants) {
  namespace fs = std::filesystem;
  // A per-process directory name keeps parallel runs apart; removing it first clears anything a
  // previous run left behind.
  const fs::path root = fs::temp_directory_path() / ("pelmor-scpass-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "site/static/img");
  // A 64 by 32 image filled with one byte value, encoded as PNG so the variant generator reads a
  // real file.
  images::RgbaImage rgba{64, 32, std::vector<std::uint8_t>(64 * 32 * 4, 200)};
  auto decoded = images::DecodedImage::from_rgba(rgba);
  ASSERT_TRUE(decoded.ok());
  auto png = images::encode_image(*decoded, images::Encoder::Png, 80);
  ASSERT_TRUE(png.ok());
  std::ofstream(root / "site/static/img/a.png", std::ios::binary) << *png;

  ImageSettings image;
  // The widths are unsorted and include 128, which is wider than the source. The expected srcset
  // comes out sorted and stops at 64, the source width.
  image.widths = {32, 16, 128};
  image.format = VariantFormat::Png;
  auto got = shortcode_pass("{{< image src=\"/img/a.png\" alt=\"A & B\" >}}\n", "p.md", host_, &pages_, root / "site",
                            root / "cache", image, env_, json::object(), json::object());
  std::smatch m;
  // The captured group is the 64-hex-digit name that all variants share. The alt text shows &
  // escaped.
  const std::regex want(R"(<img src="/_img/([0-9a-f]{64})_64\.png" srcset="/_img/\1_16\.png 16w, /_img/\1_32\.png 32w, )"
                        R"(/_img/\1_64\.png 64w" )"
                        R"(alt="A &amp; B" loading="lazy">\n)");
  ASSERT_TRUE(std::regex_match(got.html, m, want)) << got.html;
  // Only the 16-wide file's existence in the cache is checked.
  EXPECT_TRUE(fs::exists(root / "cache" / "_img" / (m[1].str() + "_16.png")));
  fs::remove_all(root);
}

}  // namespace
}  // namespace pelmor
