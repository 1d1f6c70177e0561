/*
 * Tests the path helpers: index-file detection by name, decoding URL paths into relative paths,
 * mapping URLs to output paths that must stay under the output directory, and the image cache and
 * content source paths.
 */
#include "content/site_paths.h"

#include <gtest/gtest.h>

#include "temp_tree.h"

namespace pelmor {
namespace {

// Only the file name up to its first dot must equal "_index"; a directory with that name does not
// make a file an index.
TEST(SitePaths, IndexFilesByNameUpToTheFirstDot) {
  struct Case {
    const char* path;
    bool expected;
  } cases[] = {
      {"_index.md", true},       {"blog/_index.fr.md", true}, {"_index", true},
      {"a/_index.x.y.md", true}, {"index.md", false},         {"_index_x.md", false},
      {"_indexes.md", false},    {"x_index.md", false},       {"_index/post.md", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_index_file(c.path), c.expected) << c.path;
}

// Percent escapes are decoded first, then leading and trailing slashes are trimmed. Interior
// double slashes stay, malformed escapes are kept as written, and an invalid decoded byte becomes
// a replacement sequence.
TEST(SitePaths, DecodesUrlPaths) {
  struct Case {
    const char* url;
    std::string expected;
  } cases[] = {
      {"/blog/caf%C3%A9/", "blog/café"},
      {"/", ""},
      {"", ""},
      {"///a//b///", "a//b"},
      {"/%zz/", "%zz"},
      {"/a%2", "a%2"},
      {"/a%2F/", "a"},  // the decoded "/" is trimmed like any other
      {"/%ff/", "\xEF\xBF\xBD"},
      {"/x%20y/", "x y"},
      {"%2e%2e/x", "../x"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_url_path(c.url), c.expected) << c.url;
}

TEST(SitePaths, OutputPathsStayInsideTheOutputDirectory) {
  testing::TempTree tree;
  tree.mkdir("public");
  tree.mkdir("elsewhere");
  tree.symlink(tree.path("elsewhere").string(), "public/link");
  const auto out = tree.path("public");

  auto ok = output_path_for_url(out, "/blog/caf%C3%A9/");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value(), out / "blog/café");
  EXPECT_EQ(output_path_for_url(out, "/").value(), out);

  // Each URL is rejected: climbing with "..", whether written plainly or percent-encoded; passing
  // through a link that leaves the directory; or containing a NUL byte. Each error message quotes
  // the URL as given.
  for (const char* bad : {"/../x/", "/%2e%2e/%2e%2e/etc/", "/a/../../x/", "/link/x/", "/a%00b/"}) {
    auto r = output_path_for_url(out, bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_NE(r.error().message().find(bad), std::string::npos) << r.error().full_text();
  }
}

TEST(SitePaths, CacheDirAndSourcePaths) {
  EXPECT_EQ(image_cache_dir("/site"), std::filesystem::path("/site/.pelmor/img-cache"));
  EXPECT_EQ(content_source_path("blog/hello.md"), "content/blog/hello.md");
  EXPECT_EQ(content_source_path("./a/../b.md"), "content/a/b.md");
  EXPECT_EQ(content_source_path(""), "content");
}

}  // namespace
}  // namespace pelmor
