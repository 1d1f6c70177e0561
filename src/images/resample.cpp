/*
 * Resizes RGBA images with a separable triangle filter. make_taps precomputes, for each output row
 * or column, which source samples contribute and their normalised weights. resize_triangle applies
 * a vertical pass into a float buffer, then a horizontal pass into 8-bit pixels. All four
 * channels, alpha included, are weighted independently.
 */
#include "images/resample.h"

#include <algorithm>
#include <cmath>

namespace pelmor::images {
namespace {

// For each output position: the first source index and the normalised weights of the source
// samples it draws on.
struct Taps {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;  // count[i] weights per output, concatenated
  std::vector<std::size_t> offset;
};

Taps make_taps(std::uint32_t in, std::uint32_t out) {
  Taps t;
  t.start.resize(out);
  t.count.resize(out);
  t.offset.resize(out);
  const double ratio = static_cast<double>(in) / out;
  // When shrinking, the filter widens by the ratio so every source sample contributes; when
  // enlarging it stays one sample wide.
  const double scale = std::max(ratio, 1.0);
  const double support = 1.0 * scale;
  for (std::uint32_t o = 0; o < out; ++o) {
    const double center = (o + 0.5) * ratio;
    auto left = static_cast<long long>(std::floor(center - support));
    auto right = static_cast<long long>(std::ceil(center + support));
    left = std::clamp<long long>(left, 0, in - 1);
    // Clamping keeps indices inside the source and guarantees at least one tap per output.
    right = std::clamp<long long>(right, left + 1, in);
    t.offset[o] = t.weights.size();
    double sum = 0;
    std::size_t first = t.weights.size();
    for (long long i = left; i < right; ++i) {
      // For 1200 → 400, ratio and support are 3 and output 0 is centred at 1.5. Taps 0..4 get raw
      // weights 2/3, 1, 2/3, 1/3 and 0, which sum to 8/3 and normalise to 0.25, 0.375, 0.25, 0.125
      // and 0.
      double x = std::fabs((i - center + 0.5) / scale);
      double w = x < 1.0 ? 1.0 - x : 0.0;
      t.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    // An all-zero set stays zero instead of dividing by zero.
    if (sum > 0) {
      for (std::size_t k = first; k < t.weights.size(); ++k) t.weights[k] = static_cast<float>(t.weights[k] / sum);
    }
    t.start[o] = static_cast<std::uint32_t>(left);
    t.count[o] = static_cast<std::uint32_t>(right - left);
  }
  return t;
}

}  // namespace

RgbaImage resize_triangle(const RgbaImage& src, std::uint32_t width, std::uint32_t height) {
  RgbaImage out;
  out.width = width;
  out.height = height;
  // Any zero dimension gives an image with the requested size but no pixels.
  if (width == 0 || height == 0 || src.width == 0 || src.height == 0) return out;

  // Vertical pass: src.width × height, kept in float so rounding happens once.
  const Taps vt = make_taps(src.height, height);
  const std::size_t row = static_cast<std::size_t>(src.width) * 4;
  // Zero-initialised, so the taps can simply accumulate into it.
  std::vector<float> mid(row * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    float* dst = mid.data() + y * row;
    const float* w = vt.weights.data() + vt.offset[y];
    for (std::uint32_t k = 0; k < vt.count[y]; ++k) {
      const std::uint8_t* s = src.pixels.data() + (vt.start[y] + k) * row;
      const float wk = w[k];
      for (std::size_t i = 0; i < row; ++i) dst[i] += wk * s[i];
    }
  }

  // Horizontal pass.
  const Taps ht = make_taps(src.width, width);
  out.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const float* s = mid.data() + y * row;
    std::uint8_t* d = out.pixels.data() + static_cast<std::size_t>(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      const float* w = ht.weights.data() + ht.offset[x];
      float acc[4] = {0, 0, 0, 0};
      for (std::uint32_t k = 0; k < ht.count[x]; ++k) {
        const float* p = s + (ht.start[x] + k) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
      }
      // Clamped to 0..255 before rounding to the nearest 8-bit value.
      for (int c = 0; c < 4; ++c) d[x * 4 + c] = static_cast<std::uint8_t>(std::lround(std::clamp(acc[c], 0.0f, 255.0f)));
    }
  }
  return out;
}

}  // namespace pelmor::images
