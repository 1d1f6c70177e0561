/*
 * Tests the text and URL helpers used by outputs. html_to_text drops script and style contents and
 * tags, and decodes named and numeric references, dropping surrogate and out-of-range code points
 * but keeping overlong ones as written. It also leaves unknown or unterminated entities alone and
 * collapses white space. The URL tests cover joining, absolute URLs with and without base_url, and
 * stripping a matching base.
 */
#include <gtest/gtest.h>

#include "outputs/html_text.h"
#include "outputs/output_urls.h"

namespace pelmor::outputs {
namespace {

TEST(HtmlToText, Table) {
  struct Case {
    const char* html;
    const char* text;
  };
  const Case cases[] = {
      {"<p>Fish &amp; chips</p><script>var x = '<p>no</p>';</script>", "Fish & chips"},
      {"&bogus; &amp &lt;tag&gt;", "&bogus; &amp <tag>"},
      {"&#x41;&#66;", "AB"},
      {"&#xD800;x&#1114112;y", "xy"},
      {"&#99999999999;", "&#99999999999;"},
      {"<STYLE>p{}</STYLE><p>a</p> <scripts>gone</scripts>b", "a b"}, {"<p>a</p>b", "ab"},
      {"<script>never closed", ""},
      {"a&nbsp;b", "a b"},
      {"  many \n\t words   here ", "many words here"},
      {"1 > 0 and <b>bold</b>", "1 0 and bold"},
      {"&verylongentityname;", "&verylongentityname;"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
  // Unlike html_to_text, this keeps entities undecoded and turns the newline between paragraphs
  // into one space.
  EXPECT_EQ(strip_tags_to_words("<p>Fish &amp; <em>chips</em></p>\n<p>two</p>"), "Fish &amp; chips two");
}

TEST(OutputUrls, JoinAbsoluteStrip) {
  EXPECT_EQ(join_url("https://example.com/", "/blog/a/"), "https://example.com/blog/a/");
  EXPECT_EQ(join_url("https://example.com", "sitemap.xml"), "https://example.com/sitemap.xml");
  SiteSettings s;
  // With no base_url set, absolute_url returns the path unchanged.
  EXPECT_EQ(absolute_url(s, "/blog/a/"), "/blog/a/");
  s.base_url = "https://example.com/";
  struct Case {
    const char* path;
    const char* url;
  };
  const Case cases[] = {{"/blog/a/", "https://example.com/blog/a/"}, {"/feed.xml", "https://example.com/feed.xml"},
                        {"/", "https://example.com/"},               {"", "https://example.com"}};
  for (const auto& c : cases) EXPECT_EQ(absolute_url(s, c.path), c.url) << c.path;
  EXPECT_EQ(strip_base_url(s, "https://example.com/blog/"), "/blog/");
  // A URL from another origin is returned unchanged.
  EXPECT_EQ(strip_base_url(s, "https://other.org/blog/"), "https://other.org/blog/");
}

}  // namespace
}  // namespace pelmor::outputs
