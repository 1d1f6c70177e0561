/*
 * Tests read_exif_orientation against each container it reads, using TIFF blocks from the
 * fixtures. be32 and le32 write 32-bit integers big- or little-endian. png_with_exif,
 * webp_with_exif and heif_with_exif wrap a TIFF block in an eXIf chunk, a RIFF EXIF chunk, or ISO
 * base media boxes where iloc points into mdat. A readable container with no EXIF must give an ok
 * result holding nullopt. Unsupported or broken input must fail with the single message "reading
 * EXIF container".
 */
#include "images/exif.h"

#include <gtest/gtest.h>

#include "image_fixtures.h"

namespace pelmor::images {
namespace {

using testing::encode;
using testing::pattern;
using testing::tiff_with_orientation;

std::string be32(std::uint32_t v) {
  return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}
std::string le32(std::uint32_t v) {
  return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

// PNG signature + IHDR, then an eXIf chunk (CRC not checked by the reader).
std::string png_with_exif(const std::string& tiff) {
  std::string png = encode(pattern(4, 4), Encoder::Png);
  std::string chunk = be32(static_cast<std::uint32_t>(tiff.size())) + "eXIf" + tiff + be32(0);
  // The offset 33 is the 8-byte PNG signature plus the 25-byte IHDR chunk (length, type, 13 data
  // bytes, CRC), so the eXIf chunk is placed right after IHDR.
  return png.substr(0, 33) + chunk + png.substr(33);
}

std::string webp_with_exif(const std::string& tiff) {
  std::string webp = encode(pattern(4, 4), Encoder::WebP);
  std::string chunk = "EXIF" + le32(static_cast<std::uint32_t>(tiff.size())) + tiff;
  // RIFF chunk data is padded to an even length, and the pad byte is not counted in the size
  // field.
  if (tiff.size() % 2) chunk.push_back('\0');
  return webp + chunk;  // the reader walks chunks; the RIFF size is not needed for this
}

std::string box(const std::string& type, const std::string& body) {
  // A box's size field counts its own 8-byte header, which is the 4-byte size plus the 4-byte
  // type.
  return be32(static_cast<std::uint32_t>(body.size() + 8)) + type + body;
}
std::string be16s(std::uint16_t v) { return {char(v >> 8), char(v & 0xFF)}; }

// ftyp, meta { iinf { infe Exif }, iloc }, mdat holding the EXIF item.
std::string heif_with_exif(const std::string& tiff) {
  const std::string ftyp = box("ftyp", std::string("heic") + be32(0) + "mif1heic");
  const std::string infe = box("infe", std::string("\x02\0\0\0", 4) + be16s(1) + be16s(0) + "Exif" + std::string(1, '\0'));
  const std::string iinf = box("iinf", std::string(4, '\0') + be16s(1) + infe);
  const std::string item = be32(0) + tiff;  // no bytes before the TIFF header
  auto iloc_for = [&](std::uint32_t offset) {
    return box("iloc", std::string(4, '\0') + std::string("\x44\0", 2) + be16s(1) + be16s(1) + be16s(0) +
                           be16s(1) + be32(offset) + be32(static_cast<std::uint32_t>(item.size())));
  };
  auto meta_for = [&](std::uint32_t offset) { return box("meta", std::string(4, '\0') + iinf + iloc_for(offset)); };
  // The item offset is ftyp, then meta, then mdat's 8-byte header. meta_for(0) can stand in for
  // the final meta because the offset is a fixed four bytes, so the size does not change.
  const std::size_t before_item = ftyp.size() + meta_for(0).size() + 8;
  return ftyp + meta_for(static_cast<std::uint32_t>(before_item)) + box("mdat", item);
}

TEST(Exif, OrientationFromEachContainer) {
  const std::string jpeg = encode(pattern(8, 8), Encoder::Jpeg);
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::uint32_t> orientation;
  };
  const Case cases[] = {
      {"jpeg big endian", testing::jpeg_with_exif(jpeg, tiff_with_orientation(6)), 6},
      {"jpeg little endian", testing::jpeg_with_exif(jpeg, tiff_with_orientation(8, true)), 8},
      {"jpeg without exif", jpeg, std::nullopt},
      {"png eXIf", png_with_exif(tiff_with_orientation(3)), 3},
      {"png without exif", encode(pattern(4, 4), Encoder::Png), std::nullopt},
      {"webp EXIF chunk", webp_with_exif(tiff_with_orientation(5, true)), 5},
      {"bare tiff", tiff_with_orientation(2), 2},
      {"heif exif item", heif_with_exif(tiff_with_orientation(7)), 7},
      {"heif without meta", box("ftyp", std::string("heic") + be32(0) + "mif1"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_exif_orientation(c.bytes);
    // An error here would mean a valid container was rejected; a missing tag must come back as ok
    // with nullopt instead.
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, c.orientation);
  }
}

TEST(Exif, UnknownOrBrokenContainersFail) {
  const std::string jpeg = encode(pattern(8, 8), Encoder::Jpeg);
  // Cutting at 12 bytes keeps the 8-byte header and the entry count, but leaves only 2 bytes of
  // the Orientation entry.
  std::string truncated_tiff = tiff_with_orientation(6).substr(0, 12);
  const std::string cases[] = {
      encode(pattern(4, 4), Encoder::Gif),
      "not an image at all",
      testing::jpeg_with_exif(jpeg, truncated_tiff),
      testing::jpeg_with_exif(jpeg, "XX\0*garbage"),
  };
  for (const auto& bytes : cases) {
    auto r = read_exif_orientation(bytes);
    ASSERT_FALSE(r.ok());
    // Every failing case, from a GIF to a torn TIFF, reports the same top-level message.
    EXPECT_EQ(r.error().message(), "reading EXIF container");
  }
}

}  // namespace
}  // namespace pelmor::images
