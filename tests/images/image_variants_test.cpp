/*
 * Tests generate_image_variants, called with a source path, widths, a quality, a cache directory,
 * a flag for applying EXIF orientation, and an output format. It writes resized images to
 * cache/_img as <sha256 of source bytes>_<width>.<ext> and returns a GeneratedImage for each, with
 * width, height, path and /_img URL. sizes() reduces the results to width and height pairs for
 * comparison. The tests cover naming and format choice, clamping and merging of widths,
 * orientation, reuse of cached files without decoding, alpha with JPEG output, quality clamping,
 * the GIF EXIF warning and error messages.
 */
#include "images/image_variants.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/paths.h"
#include "image_fixtures.h"
#include "images/exif.h"
#include "images/image_format.h"

namespace fs = std::filesystem;

namespace pelmor::images {
namespace {

using testing::encode;
using testing::pattern;

class ImageVariants : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pelmor-img-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    cache_ = root_ / ".pelmor" / "img-cache";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path p = root_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  fs::path root_, cache_;
};

struct Size {
  std::uint32_t w, h;
  bool operator==(const Size&) const = default;
};

std::vector<Size> sizes(const std::vector<GeneratedImage>& v) {
  std::vector<Size> out;
  for (const auto& g : v) out.push_back({g.width, g.height});
  return out;
}

TEST_F(ImageVariants, WidthsAndNamesForEachFormat) {
  const std::string jpeg = encode(pattern(2000, 1000), Encoder::Jpeg);
  fs::path src = write("a.jpg", jpeg);
  auto r = generate_image_variants(src, {640, 1024, 1920}, 80, cache_, true, VariantFormat::Auto);
  ASSERT_TRUE(r.ok()) << r.error().full_text();
  // Heights keep the 2:1 aspect ratio, so 640 wide gives 320 high.
  EXPECT_EQ(sizes(*r), (std::vector<Size>{{640, 320}, {1024, 512}, {1920, 960}}));
  const std::string key = sha256_hex(jpeg);
  EXPECT_EQ((*r)[0].url, "/_img/" + key + "_640.jpg");
  EXPECT_EQ((*r)[2].path, cache_ / "_img" / (key + "_1920.jpg"));
  // The file really is a JPEG of the recorded size.
  auto bytes = read_file((*r)[1].path);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(sniff_image_format(*bytes), ImageFormat::Jpeg);
  auto hdr = read_header_size(*bytes, ImageFormat::Jpeg);
  EXPECT_EQ(hdr->width, 1024u);
  EXPECT_EQ(hdr->height, 512u);

  struct Case {
    const char* name;
    Encoder source;
    VariantFormat format;
    const char* extension;
    ImageFormat written;
  };
  const Case cases[] = {
      {"png stays png", Encoder::Png, VariantFormat::Auto, "png", ImageFormat::Png},
      {"gif stays gif", Encoder::Gif, VariantFormat::Auto, "gif", ImageFormat::Gif},
      {"webp stays webp", Encoder::WebP, VariantFormat::Auto, "webp", ImageFormat::WebP},
      {"png to jpeg", Encoder::Png, VariantFormat::Jpeg, "jpg", ImageFormat::Jpeg},
      {"jpeg to webp", Encoder::Jpeg, VariantFormat::Webp, "webp", ImageFormat::WebP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The encoder number is part of the name, so each case writes its own source file.
    fs::path s = write(std::string("src-") + c.extension + std::to_string(int(c.source)), encode(pattern(100, 50), c.source));
    auto v = generate_image_variants(s, {40}, 80, cache_, false, c.format);
    ASSERT_TRUE(v.ok()) << v.error().full_text();
    ASSERT_EQ(v->size(), 1u);
    EXPECT_EQ(v->front().path.extension(), std::string(".") + c.extension);
    EXPECT_EQ(sniff_image_format(*read_file(v->front().path)), c.written);
    // A 100x50 source resized to 40 wide gives 20 high.
    EXPECT_EQ(v->front().height, 20u);
    auto exif = find_exif_block(*read_file(v->front().path));
    // Either the EXIF read fails, as it can for GIF, or it finds no block; the test rejects only a
    // block that was found.
    EXPECT_FALSE(exif.ok() && exif->has_value()) << "variants carry no EXIF";
  }
}

TEST_F(ImageVariants, WidthsClampToTheSourceAndCollapse) {
  fs::path src = write("s.png", encode(pattern(800, 600), Encoder::Png));
  auto r = generate_image_variants(src, {1920, 640, 1024, 640}, 80, cache_, true, VariantFormat::Auto);
  ASSERT_TRUE(r.ok());
  // 1920 and 1024 exceed the 800-pixel source and clamp to 800, and the duplicate 640 merges with
  // the first, leaving 640x480 and 800x600 in ascending order.
  EXPECT_EQ(sizes(*r), (std::vector<Size>{{640, 480}, {800, 600}}));
  auto same = generate_image_variants(src, {800}, 80, cache_, true, VariantFormat::Auto);
  EXPECT_EQ(sizes(*same), (std::vector<Size>{{800, 600}}));
  auto none = generate_image_variants(src, {}, 80, cache_, true, VariantFormat::Auto);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(ImageVariants, ExifOrientationSwapsTheSides) {
  const std::string jpeg = testing::jpeg_with_exif(encode(pattern(300, 200), Encoder::Jpeg), testing::tiff_with_orientation(6));
  fs::path src = write("rot.jpg", jpeg);
  auto on = generate_image_variants(src, {100}, 80, cache_, true, VariantFormat::Png);
  ASSERT_TRUE(on.ok());
  // Orientation 6 turns 300x200 into 200x300, so 100 wide gives 150 high.
  EXPECT_EQ(sizes(*on), (std::vector<Size>{{100, 150}}));
  // File names hold only the source hash and width, so reusing cache_ would return the rotated
  // file. Without rotation, 100 wide gives 200*100/300 ≈ 66.7, which rounds to 67.
  auto off = generate_image_variants(src, {100}, 80, root_ / "other-cache", false, VariantFormat::Png);
  EXPECT_EQ(sizes(*off), (std::vector<Size>{{100, 67}}));
  auto hdr = read_header_size(*read_file(on->front().path), ImageFormat::Png);
  EXPECT_EQ(hdr->height, 150u);
}

TEST_F(ImageVariants, CachedVariantsAreReusedWithoutDecoding) {
  fs::path src = write("c.png", encode(pattern(400, 200), Encoder::Png));
  auto first = generate_image_variants(src, {100, 200}, 80, cache_, true, VariantFormat::Auto);
  ASSERT_TRUE(first.ok());
  // Junk in the cache files proves the second call only probed: heights read from junk are 0.
  for (const auto& g : *first) std::ofstream(g.path, std::ios::binary) << "junk";
  auto second = generate_image_variants(src, {200, 100}, 80, cache_, true, VariantFormat::Auto);
  ASSERT_TRUE(second.ok());
  // The results come back in ascending width order whatever order was requested, and the heights
  // are 0 because they were probed from junk.
  EXPECT_EQ(sizes(*second), (std::vector<Size>{{100, 0}, {200, 0}}));
  // A wider request than the source decodes again, but reuses the files present.
  auto wider = generate_image_variants(src, {100, 900}, 80, cache_, true, VariantFormat::Auto);
  ASSERT_TRUE(wider.ok());
  // 900 clamps to the 400-wide source, which forces a decode, so the heights are computed again:
  // 100 gives 50.
  EXPECT_EQ(sizes(*wider), (std::vector<Size>{{100, 50}, {400, 200}}));
  EXPECT_EQ(*read_file(first->front().path), "junk");
  for (const auto& entry : fs::directory_iterator(cache_ / "_img")) {
    // Files are written through temporary names, and none may be left in the cache.
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST_F(ImageVariants, JpegOutputDropsAlphaInsteadOfFlattening) {
  RgbaImage clear{64, 32, {}};
  // Every pixel is fully transparent, but its colour channels still hold 200, 30, 40.
  for (int i = 0; i < 64 * 32; ++i) clear.pixels.insert(clear.pixels.end(), {200, 30, 40, 0});
  fs::path src = write("alpha.png", encode(clear, Encoder::Png));
  auto r = generate_image_variants(src, {32}, 95, cache_, true, VariantFormat::Jpeg);
  ASSERT_TRUE(r.ok()) << r.error().full_text();
  auto decoded = decode_image(*read_file(r->front().path), ImageFormat::Jpeg);
  auto rgba = decoded->to_rgba();
  // The 64x32 source becomes 32x16, so (16, 8) is a pixel in the middle. Its colour must survive
  // without being blended toward a background.
  const std::uint8_t* p = &rgba->pixels[(8 * 32 + 16) * 4];
  EXPECT_NEAR(p[0], 200, 6);
  EXPECT_NEAR(p[1], 30, 6);
  EXPECT_NEAR(p[2], 40, 6);
}

TEST_F(ImageVariants, QualityIsClamped) {
  fs::path src = write("q.jpg", encode(pattern(120, 60), Encoder::Jpeg));
  auto at = [&](std::uint8_t q, const char* dir) {
    auto r = generate_image_variants(src, {60}, q, root_ / dir, false, VariantFormat::Auto);
    return *read_file(r->front().path);
  };
  // Quality is clamped to 1..100, so 0 matches 1 and 255 matches 100. Each call uses its own cache
  // directory so it encodes fresh instead of reading a cached file.
  EXPECT_EQ(at(0, "q0"), at(1, "q1"));
  EXPECT_EQ(at(255, "q255"), at(100, "q100"));
  EXPECT_NE(at(1, "q1b"), at(100, "q100b"));
}

TEST_F(ImageVariants, GifWarnsAboutExifAndStillWorks) {
  fs::path src = write("g.gif", encode(pattern(60, 30), Encoder::Gif));
  ::testing::internal::CaptureStderr();
  auto r = generate_image_variants(src, {30}, 80, cache_, true, VariantFormat::Auto);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(sizes(*r), (std::vector<Size>{{30, 15}}));
  // GIF has no EXIF container, so the read fails. The variant is still made without rotation, and
  // one warning line is printed.
  EXPECT_EQ(err, "warning: image EXIF read failed for " + src.string() + ", using no rotation: reading EXIF container\n");
}

TEST_F(ImageVariants, Failures) {
  const std::string png = encode(pattern(40, 40), Encoder::Png);
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::uint32_t> widths;
    VariantFormat format;
    std::string message;
  };
  std::string huge = png;  // IHDR claiming 100000 x 100000
  // In a PNG, bytes 16 and 20 start the IHDR width and height fields; both are set to 100000.
  for (int i : {16, 20}) {
    huge[i] = 0; huge[i + 1] = 0x01; huge[i + 2] = char(0x86); huge[i + 3] = char(0xA0);
  }
  const Case cases[] = {
      {"unknown bytes", "hello, world", {}, VariantFormat::Auto, "could not determine image format from source bytes"},
      {"corrupt png", png.substr(0, 40), {10}, VariantFormat::Auto, "decoding image: "},
      {"over the pixel limit", huge, {10}, VariantFormat::Auto, "decoding image: "},
      {"bmp is recognised but not decoded", "BM" + std::string(60, '\0'), {10}, VariantFormat::Auto, "decoding image: "},
      {"avif output", png, {10}, VariantFormat::Avif, "AVIF output needs the optional `avif` build feature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path src = write("bad", c.bytes);
    auto r = generate_image_variants(src, c.widths, 80, cache_, false, c.format);
    ASSERT_FALSE(r.ok());
    // rfind with position 0 checks that the message starts with the expected text.
    EXPECT_EQ(r.error().message().rfind(c.message, 0), 0u) << r.error().full_text();
  }
  auto missing = generate_image_variants(root_ / "nope.png", {}, 80, cache_, false, VariantFormat::Auto);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "reading image source: " + (root_ / "nope.png").string());
  // The read failure keeps the underlying error as its cause.
  ASSERT_NE(missing.error().cause(), nullptr);
}

}  // namespace
}  // namespace pelmor::images
