/*
 * Tests resize_triangle on RgbaImage buffers, using solid() to build an image where every channel
 * holds the same value. A uniform image must stay uniform when scaled down or up, halving
 * alternating columns must average them, and a zero-sized target must give no pixels.
 */
#include "images/resample.h"

#include <gtest/gtest.h>

namespace pelmor::images {
namespace {

RgbaImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  return {w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, v)};
}

TEST(Resample, SolidColourStaysSolid) {
  for (auto [w, h] : {std::pair{7u, 3u}, {1u, 1u}, {16u, 9u}, {40u, 40u}}) {
    RgbaImage out = resize_triangle(solid(31, 17, 77), w, h);
    ASSERT_EQ(out.pixels.size(), std::size_t(w) * h * 4);
    for (auto p : out.pixels) ASSERT_EQ(p, 77);
  }
}

TEST(Resample, HalvingAveragesNeighbours) {
  // Columns alternate 0 and 200: halving with a triangle of support 2 blends them evenly
  // away from the edges.
  RgbaImage src{8, 1, {}};
  for (int x = 0; x < 8; ++x) src.pixels.insert(src.pixels.end(), 4, x % 2 ? 200 : 0);
  RgbaImage out = resize_triangle(src, 4, 1);
  // Offsets 4 and 8 are the first channel of output pixels 1 and 2; the edge pixels 0 and 3 are
  // not checked.
  EXPECT_EQ(out.pixels[1 * 4], 100);
  EXPECT_EQ(out.pixels[2 * 4], 100);
}

TEST(Resample, EmptyTargets) {
  // A zero width gives an empty pixel buffer even though the height is 3.
  EXPECT_TRUE(resize_triangle(solid(4, 4, 1), 0, 3).pixels.empty());
}

}  // namespace
}  // namespace pelmor::images
