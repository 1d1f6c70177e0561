/*
 * Identifies image formats from their leading bytes or a file extension, and reads pixel
 * dimensions straight from PNG, GIF, JPEG and WebP headers without decoding. The byte helpers read
 * unsigned big- or little-endian integers and do no bounds checks, so each size reader first
 * checks the buffer length it needs. read_header_size dispatches to those readers by format.
 */
#include "images/image_format.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace pelmor::images {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Callers must guarantee at + 1 < s.size(); each char goes through unsigned char so bytes above
// 0x7F do not sign-extend.
std::uint32_t be16(std::string_view s, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 8) |
         static_cast<unsigned char>(s[at + 1]);
}
std::uint32_t le16(std::string_view s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8);
}
std::uint32_t be32(std::string_view s, std::size_t at) { return (be16(s, at) << 16) | be16(s, at + 2); }
std::uint32_t le24(std::string_view s, std::size_t at) {
  return le16(s, at) | (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16);
}

// Past the 8-byte signature and the chunk's 4-byte length come the type at 12, then width at 16
// and height at 20, big-endian; the signature itself is not checked here.
std::optional<ImageSize> png_size(std::string_view b) {
  // Signature, then the IHDR chunk must come first.
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
  return ImageSize{be32(b, 16), be32(b, 20)};
}

std::optional<ImageSize> gif_size(std::string_view b) {
  if (b.size() < 10) return std::nullopt;
  // Logical screen width and height, little-endian, right after the six-byte GIF87a/GIF89a tag.
  return ImageSize{le16(b, 6), le16(b, 8)};
}

std::optional<ImageSize> jpeg_size(std::string_view b) {
  std::size_t pos = 2;
  while (pos + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[pos]) != 0xFF) return std::nullopt;
    unsigned char marker = static_cast<unsigned char>(b[pos + 1]);
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    // SOI, TEM and RST0–RST7 are standalone markers with no length field.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame header before the scan
    std::uint32_t len = be16(b, pos + 2);
    if (len < 2) return std::nullopt;
    // SOF0–SOF15, except DHT (C4), JPG (C8) and DAC (CC), which share the range but are not frame
    // headers.
    bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (pos + 9 > b.size()) return std::nullopt;
      // The frame header holds length (2) and precision (1), then height at +5 and width at +7,
      // both big-endian.
      return ImageSize{be16(b, pos + 7), be16(b, pos + 5)};
    }
    // The length counts itself but not the marker: a segment of length 16 at pos 2 puts the next
    // marker at 20.
    pos += 2 + len;
  }
  return std::nullopt;
}

std::optional<ImageSize> webp_size(std::string_view b) {
  // Thirty bytes cover every offset the three chunk kinds read, up to the VP8X height at 27..29.
  if (b.size() < 30) return std::nullopt;
  std::string_view chunk = b.substr(12, 4);
  if (chunk == "VP8 ") {
    // Key frame start code, then 14-bit dimensions.
    if (b.substr(23, 3) != "\x9d\x01\x2a") return std::nullopt;
    // The top two bits of each 16-bit field are a scaling code and are masked off.
    return ImageSize{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
  }
  if (chunk == "VP8L") {
    if (static_cast<unsigned char>(b[20]) != 0x2F) return std::nullopt;
    // The 28 bits after the signature byte hold width − 1 and height − 1, 14 bits each.
    std::uint32_t bits = le16(b, 21) | (le16(b, 23) << 16);
    return ImageSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  // Extended format: after four bytes of flags, a 24-bit canvas width − 1 at 24 and height − 1 at
  // 27.
  if (chunk == "VP8X") return ImageSize{le24(b, 24) + 1, le24(b, 27) + 1};
  return std::nullopt;
}

}  // namespace

std::string_view to_string(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "png";
    case ImageFormat::Jpeg: return "jpeg";
    case ImageFormat::Gif: return "gif";
    case ImageFormat::WebP: return "webp";
    case ImageFormat::Avif: return "avif";
    case ImageFormat::Heif: return "heif";
    case ImageFormat::Tiff: return "tiff";
    case ImageFormat::Bmp: return "bmp";
    case ImageFormat::Ico: return "ico";
  }
  return "unknown";
}

std::optional<ImageFormat> sniff_image_format(std::string_view b) {
  if (starts_with(b, "\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (starts_with(b, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return ImageFormat::Gif;
  if (b.size() >= 12 && starts_with(b, "RIFF") && b.substr(8, 4) == "WEBP") return ImageFormat::WebP;
  // Explicit lengths keep the embedded NUL bytes, which a plain literal would cut off.
  if (starts_with(b, std::string_view("II*\0", 4)) || starts_with(b, std::string_view("MM\0*", 4))) return ImageFormat::Tiff;
  if (starts_with(b, "BM")) return ImageFormat::Bmp;
  if (starts_with(b, std::string_view("\0\0\1\0", 4))) return ImageFormat::Ico;
  // In ISO base media files, the major brand after the "ftyp" box type decides between AVIF and
  // HEIF; any other brand is unrecognised.
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp") {
    std::string_view brand = b.substr(8, 4);
    if (brand == "avif" || brand == "avis") return ImageFormat::Avif;
    if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "heim" ||
        brand == "heis" || brand == "hevc" || brand == "hevx") {
      return ImageFormat::Heif;
    }
  }
  return std::nullopt;
}

std::optional<ImageFormat> format_from_extension(std::string_view extension) {
  std::string ext(extension);
  // Lowercased through unsigned char because std::tolower is undefined for negative char values;
  // no leading dot is stripped, so ".png" matches nothing.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "png") return ImageFormat::Png;
  if (ext == "jpg" || ext == "jpeg") return ImageFormat::Jpeg;
  if (ext == "gif") return ImageFormat::Gif;
  if (ext == "webp") return ImageFormat::WebP;
  if (ext == "avif") return ImageFormat::Avif;
  return std::nullopt;
}

std::optional<ImageSize> read_header_size(std::string_view bytes, ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return png_size(bytes);
    case ImageFormat::Jpeg: return jpeg_size(bytes);
    case ImageFormat::Gif: return gif_size(bytes);
    case ImageFormat::WebP: return webp_size(bytes);
    // AVIF, HEIF, TIFF, BMP and ICO have no header reader here.
    default: return std::nullopt;
  }
}

}  // namespace pelmor::images
