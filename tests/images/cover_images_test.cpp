/*
 * Tests process_cover_images, which turns a page's front-matter cover value into a CoverImage
 * holding a URL and an optional srcset. SetUp builds a temporary site with one JPEG at
 * static/img/a.jpg and at content/blog/beside.jpg, a differing copy at img/a.jpg, and a text file
 * posing as a JPEG. run() wraps one page in a single-entry list, captures stderr so warnings can
 * be checked, and returns that page's cover or nullopt. The tests cover the variant path, the
 * plain path where variants are off, the warning texts, and batch runs against single-page runs.
 */
#include "images/cover_images.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/status_line.h"
#include "image_fixtures.h"
#include "images/image_variants.h"

namespace fs = std::filesystem;

namespace pelmor::images {
namespace {

using testing::encode;
using testing::pattern;

class CoverImages : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pelmor-cover-XXXXXX").string();
    // mkdtemp fills in the XXXXXX suffix in place, so it needs the writable buffer of tmpl rather
    // than a temporary.
    root_ = ::mkdtemp(tmpl.data());
    const std::string jpeg = encode(pattern(300, 200), Encoder::Jpeg);
    put("static/img/a.jpg", jpeg);
    put("img/a.jpg", jpeg + "other");  // differs, so its cache key differs
    put("content/blog/beside.jpg", jpeg);
    put("static/beside.jpg", jpeg);
    put("content/blog/not-an-image.jpg", "text");
  }
  void TearDown() override { fs::remove_all(root_); }
  void put(const std::string& rel, const std::string& bytes) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << bytes;
  }
  Page page(const char* cover) {
    Page p;
    p.path = "blog/post.md";
    if (cover) p.front_matter.cover = cover;
    return p;
  }
  std::optional<CoverImage> run(const Page& p, const ImageSettings& settings, std::string* warnings = nullptr) {
    ::testing::internal::CaptureStderr();
    // The content directory is root_/content and the page path is blog/post.md, so a relative
    // cover such as beside.jpg can resolve to content/blog/beside.jpg; variants go under
    // root_/.pelmor/img-cache.
    auto out = process_cover_images({{p.path, &p}}, root_, root_ / "content", settings, root_ / ".pelmor/img-cache");
    std::string err = ::testing::internal::GetCapturedStderr();
    if (warnings) *warnings = err;
    // A page without a usable cover is left out of the result, so an empty result means no cover.
    if (out.empty()) return std::nullopt;
    return out.front().second;
  }
  fs::path root_;
};

TEST_F(CoverImages, WithVariants) {
  ImageSettings on;
  on.enabled = true;
  on.widths = {100, 200, 250};
  // All three widths fit within the 300-pixel source, so none is clamped.
  auto c = run(page("/img/a.jpg"), on);
  ASSERT_TRUE(c);
  // /img/a.jpg resolves under static/ first: its key is that file's.
  auto variants = generate_image_variants(root_ / "static/img/a.jpg", {250}, 80, root_ / ".pelmor/img-cache", true,
                                          VariantFormat::Auto);
  // The cover URL is expected to match the 250-wide variant of the static/ copy; the differing
  // img/a.jpg would produce another key and fail this check.
  EXPECT_EQ(c->url, variants->front().url);
  ASSERT_TRUE(c->srcset);
  // Three widths give three srcset entries, which are joined by two commas.
  EXPECT_EQ(std::count(c->srcset->begin(), c->srcset->end(), ','), 2);
  EXPECT_NE(c->srcset->find(" 100w, "), std::string::npos);
  on.widths = {100};
  auto single = run(page("beside.jpg"), on);
  ASSERT_TRUE(single);
  // With a single width there is nothing to choose between, so no srcset is set.
  EXPECT_FALSE(single->srcset);
}

TEST_F(CoverImages, WithoutVariantsOnlyStaticFilesCount) {
  ImageSettings off;
  // With default settings the cover keeps its URL as written and gets no srcset.
  EXPECT_EQ(run(page("/img/a.jpg"), off), (CoverImage{"/img/a.jpg", std::nullopt}));
  EXPECT_EQ(run(page("beside.jpg"), off), std::nullopt);  // found beside the page, not under static/
  EXPECT_EQ(run(page("https://example.com/x.jpg"), off), (CoverImage{"https://example.com/x.jpg", std::nullopt}));
  EXPECT_EQ(run(page(nullptr), off), std::nullopt);
  // With variants off, nothing may be written to the cache directory.
  EXPECT_FALSE(fs::exists(root_ / ".pelmor"));
}

TEST_F(CoverImages, Warnings) {
  ImageSettings on;
  on.enabled = true;
  std::string err;
  // The missing file yields no cover, and the warning names the page and the unresolved value.
  EXPECT_EQ(run(page("missing.png"), on, &err), std::nullopt);
  EXPECT_NE(err.find("cover image not found for `blog/post.md` (missing.png); expected a file under static/, the site "
                     "root, or co-located with the page"),
            std::string::npos)
      << err;
  // The text file is found, but it fails when its format is detected.
  EXPECT_EQ(run(page("not-an-image.jpg"), on, &err), std::nullopt);
  EXPECT_NE(err.find("cover processing failed for `blog/post.md` (not-an-image.jpg): could not determine image format"),
            std::string::npos)
      << err;
}

TEST_F(CoverImages, ManyPagesInParallelMatchOneByOne) {
  ImageSettings on;
  on.enabled = true;
  on.widths = {50, 120};
  std::vector<Page> pages;
  for (int i = 0; i < 40; ++i) {
    // Pages cycle through a static cover, a co-located cover and a missing one; i%3==2 holds for
    // 13 of the 40 indices (2, 5, …, 38), so 27 covers are expected.
    Page p = page(i % 3 == 0 ? "/img/a.jpg" : i % 3 == 1 ? "beside.jpg" : "missing.jpg");
    p.path = "blog/p" + std::to_string(i) + ".md";
    pages.push_back(p);
  }
  std::vector<PageEntry> entries;
  for (const auto& p : pages) entries.emplace_back(p.path, &p);
  ::testing::internal::CaptureStderr();
  auto all = process_cover_images(entries, root_, root_ / "content", on, root_ / ".pelmor/img-cache");
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(all.size(), 27u);
  for (const auto& [path, cover] : all) {
    const Page* p = nullptr;
    for (const auto& q : pages) if (q.path == path) p = &q;
    // Each batch result must equal a fresh single-page run of the same page against the same
    // cache.
    EXPECT_EQ(cover, run(*p, on));
  }
}

}  // namespace
}  // namespace pelmor::images
