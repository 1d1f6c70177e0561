// Our own separable triangle-filter resampler for image variants. libvips' resize prefilters
// differently, and variants must come out the same whichever library decodes them.
#pragma once

#include <cstdint>
#include <vector>

namespace pelmor::images {

// 8-bit RGBA pixels, rows top to bottom, no padding.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4
};

// `src` resized to `width` × `height` with the kernel 1 − |x| on support 1, widened by the
// downscaling ratio; the vertical pass runs first, the final samples are clamped and rounded.
RgbaImage resize_triangle(const RgbaImage& src, std::uint32_t width, std::uint32_t height);

}  // namespace pelmor::images
