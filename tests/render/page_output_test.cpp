/*
 * Tests write_page_output, which writes rendered HTML for a URL under the fixture's output
 * directory. Each URL becomes a directory that holds index.html, percent-escapes are decoded into
 * the on-disk name, and a second write to the same URL replaces the first. Any URL that would
 * climb out of the directory must fail with an Io error and create nothing outside, whether it
 * climbs directly, through an encoded dot pair or through a symlink. Minifying happens only when
 * the last argument is true, and a file standing where a directory must go is reported as an Io
 * error.
 */
#include "render/page_output.h"

#include "output_dir_fixture.h"

namespace pelmor {
namespace {

using PageOutput = testing::OutputDirTest;

TEST_F(PageOutput, EveryUrlIsADirectory) {
  struct Row {
    const char* url;
    const char* file;
  } rows[] = {
      {"/", "index.html"},
      {"/blog/post/", "blog/post/index.html"},
      {"/feed.xml", "feed.xml/index.html"},
      {"/docs/%C3%A9t%C3%A9/", "docs/\xC3\xA9t\xC3\xA9/index.html"},
      {"", "index.html"},
  };
  for (const auto& row : rows) {
    // Cleared for each row so a file left by an earlier row cannot satisfy this row's read.
    std::filesystem::remove_all(out());
    ASSERT_TRUE(write_page_output(out(), row.url, "<p>x</p>", false).ok()) << row.url;
    EXPECT_EQ(read(row.file), "<p>x</p>") << row.url;
  }
  ASSERT_TRUE(write_page_output(out(), "/", "second", false).ok());
  EXPECT_EQ(read("index.html"), "second");
}

TEST_F(PageOutput, UrlsLeavingTheOutputDirectoryFail) {
  std::filesystem::create_directories(root_ / "elsewhere");
  // "/link/x/" looks as if it is inside the output directory but resolves through this symlink to
  // a sibling, so it must also count as leaving.
  std::filesystem::create_symlink(root_ / "elsewhere", out() / "link");
  for (const char* url : {"/../escape/", "/a/../../escape/", "/%2e%2e/escape/", "/link/x/"}) {
    auto result = write_page_output(out(), url, "x", false);
    ASSERT_FALSE(result.ok()) << url;
    EXPECT_EQ(result.error().kind(), SiteErrorKind::Io) << url;
    EXPECT_NE(result.error().to_string().find("would leave the output directory"), std::string::npos)
        << result.error().to_string();
  }
  EXPECT_FALSE(std::filesystem::exists(root_ / "escape"));
  EXPECT_TRUE(std::filesystem::is_empty(root_ / "elsewhere"));
}

TEST_F(PageOutput, MinifiesOnlyWhenAsked) {
  const std::string html =
      "<!DOCTYPE html><html><head><style> p { color : red ; } </style></head>"
      "<body><!-- note --><script>var a  =  1;</script><p>x</p></body></html>";
  ASSERT_TRUE(write_page_output(out(), "/plain/", html, false).ok());
  EXPECT_EQ(read("plain/index.html"), html);
  ASSERT_TRUE(write_page_output(out(), "/min/", html, true).ok());
  std::string min = read("min/index.html");
  EXPECT_EQ(min.find("note"), std::string::npos);
  // Script text keeps its spacing, while CSS whitespace and the HTML comment are removed.
  EXPECT_NE(min.find("var a  =  1;"), std::string::npos);
  EXPECT_NE(min.find("p{color:red}"), std::string::npos) << min;
  EXPECT_NE(min.find("<html>"), std::string::npos);
  EXPECT_NE(min.find("<head>"), std::string::npos);
}

TEST_F(PageOutput, UnwritableTargetIsAnIoError) {
  write("public/taken", "a file where a directory must go");
  auto result = write_page_output(out(), "/taken/", "x", false);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), SiteErrorKind::Io);
}

}  // namespace
}  // namespace pelmor
