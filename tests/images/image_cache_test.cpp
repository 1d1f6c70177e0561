/*
 * Tests publish_image_cache, which publishes the files of cache_/_img into out_/_img, and
 * probe_image_cache, which reports which key_WIDTH.ext variants already exist in a cache
 * directory. The fixture gives each test a fresh temporary root holding both directories.
 */
#include "images/image_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/paths.h"

namespace fs = std::filesystem;

namespace pelmor::images {
namespace {

class ImageCache : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pelmor-cache-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    cache_ = root_ / "img-cache";
    out_ = root_ / "public";
  }
  void TearDown() override { fs::remove_all(root_); }
  void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  fs::path root_, cache_, out_;
};

TEST_F(ImageCache, PublishLinksEveryRegularFile) {
  // A cache with no _img directory publishes successfully and creates nothing.
  EXPECT_TRUE(publish_image_cache(cache_, out_).ok());
  EXPECT_FALSE(fs::exists(out_ / "_img"));

  fs::create_directories(cache_ / "_img");
  ASSERT_TRUE(publish_image_cache(cache_, out_).ok());
  EXPECT_TRUE(fs::is_directory(out_ / "_img"));

  put(cache_ / "_img" / "k_10.png", "not really a png");
  put(cache_ / "_img" / "sub" / "x.png", "inside a subdirectory");
  put(out_ / "_img" / "k_20.png", "kept");
  put(cache_ / "_img" / "k_20.png", "cache version");
  ASSERT_TRUE(publish_image_cache(cache_, out_).ok());
  // Publishing twice must also succeed, so existing output entries are not treated as errors.
  ASSERT_TRUE(publish_image_cache(cache_, out_).ok());
  EXPECT_EQ(*read_file(out_ / "_img" / "k_10.png"), "not really a png");
  // A file that already exists in the output keeps its content; the cache version does not replace
  // it.
  EXPECT_EQ(*read_file(out_ / "_img" / "k_20.png"), "kept");
  // Only regular files directly in _img are published; subdirectories are skipped.
  EXPECT_FALSE(fs::exists(out_ / "_img" / "sub"));
  struct stat a {}, b {};
  ::stat((cache_ / "_img" / "k_10.png").c_str(), &a);
  ::stat((out_ / "_img" / "k_10.png").c_str(), &b);
  // A matching inode shows that the output entry is a hard link to the cache file, not a copy.
  EXPECT_EQ(a.st_ino, b.st_ino);
}

TEST_F(ImageCache, ProbeReportsCachedWidthsOnly) {
  put(cache_ / "_img" / "key_10.png", "truncated");
  fs::create_directories(cache_ / "_img" / "key_30.png");  // a directory is not a cached file
  // Width 20 has no file and key_30.png is a directory, so only width 10 counts.
  auto found = probe_image_cache({10, 20, 30}, "key", "png", cache_ / "_img");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].width, 10u);
  // The height is 0 because no size header can be read from the bytes "truncated"; a probe reports
  // presence without decoding.
  EXPECT_EQ(found[0].height, 0u);
  EXPECT_EQ(found[0].url, "/_img/key_10.png");
}

}  // namespace
}  // namespace pelmor::images
