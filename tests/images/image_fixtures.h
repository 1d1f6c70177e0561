// Small images made in the test: solid or patterned RGBA encoded by our codecs, and hand-built
// EXIF blocks spliced into the containers.
#pragma once

#include <filesystem>
#include <string>

#include "images/codec.h"
#include "images/resample.h"

namespace pelmor::images::testing {

inline RgbaImage pattern(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
  RgbaImage img{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1u, w - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1u, h - 1));
      p[2] = 128;
      p[3] = alpha;
    }
  }
  return img;
}

inline std::string encode(const RgbaImage& img, Encoder e, unsigned quality = 90) {
  auto decoded = DecodedImage::from_rgba(img);
  auto bytes = encode_image(*decoded, e, quality);
  return bytes.ok() ? *bytes : std::string();
}

// A big-endian TIFF block whose IFD0 holds one Orientation entry.
inline std::string tiff_with_orientation(std::uint16_t value, bool little_endian = false) {
  std::string t;
  auto u16 = [&](std::uint16_t v) {
    if (little_endian) { t.push_back(char(v & 0xFF)); t.push_back(char(v >> 8)); }
    else { t.push_back(char(v >> 8)); t.push_back(char(v & 0xFF)); }
  };
  auto u32 = [&](std::uint32_t v) {
    if (little_endian) { u16(std::uint16_t(v & 0xFFFF)); u16(std::uint16_t(v >> 16)); }
    else { u16(std::uint16_t(v >> 16)); u16(std::uint16_t(v & 0xFFFF)); }
  };
  t += little_endian ? "II" : "MM";
  u16(42);
  u32(8);
  u16(1);
  u16(0x0112);
  u16(3);
  u32(1);
  u16(value);
  u16(0);
  u32(0);
  return t;
}

// `jpeg` with an APP1 EXIF segment right after its start marker.
inline std::string jpeg_with_exif(const std::string& jpeg, const std::string& tiff) {
  std::string body = std::string("Exif\0\0", 6) + tiff;
  std::size_t len = body.size() + 2;
  std::string seg = "\xFF\xE1";
  seg.push_back(char(len >> 8));
  seg.push_back(char(len & 0xFF));
  return jpeg.substr(0, 2) + seg + body + jpeg.substr(2);
}

}  // namespace pelmor::images::testing
