// Variants per second for generated photos, cold (empty cache) and warm (everything cached).
// Usage: image_variants_bench [photos-dir]; without a directory it generates its own photos.
// Writes the photo paths to stdout's last line so the comparison script can reuse them.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "images/codec.h"
#include "images/image_variants.h"

namespace fs = std::filesystem;
using namespace pelmor::images;

static RgbaImage photo(std::uint32_t w, std::uint32_t h, unsigned seed) {
  RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  std::mt19937 rng(seed);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &img.pixels[(std::size_t(y) * w + x) * 4];
      // Smooth gradients plus noise: compresses like a photo, not like a flat test card.
      p[0] = std::uint8_t((x * 255 / w + rng() % 24) & 0xFF);
      p[1] = std::uint8_t((y * 255 / h + rng() % 24) & 0xFF);
      p[2] = std::uint8_t(((x + y) * 127 / (w + h) + rng() % 24) & 0xFF);
      p[3] = 255;
    }
  }
  return img;
}

int main(int argc, char** argv) {
  fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "pelmor-image-bench";
  fs::create_directories(dir / "photos");
  const int count = 8;
  std::vector<fs::path> sources;
  for (int i = 0; i < count; ++i) {
    fs::path p = dir / "photos" / ("photo" + std::to_string(i) + ".jpg");
    if (!fs::exists(p)) {
      auto img = DecodedImage::from_rgba(photo(2400, 1600, unsigned(i)));
      std::ofstream(p, std::ios::binary) << *encode_image(*img, Encoder::Jpeg, 85);
    }
    sources.push_back(p);
  }
  const std::vector<std::uint32_t> widths = {640, 1024, 1920};
  fs::path cache = dir / "cache";
  fs::remove_all(cache);
  auto run = [&](const char* label) {
    auto t0 = std::chrono::steady_clock::now();
    std::size_t made = 0;
    for (const auto& s : sources) {
      auto r = generate_image_variants(s, widths, 80, cache, true, VariantFormat::Auto);
      if (!r) {
        std::fprintf(stderr, "%s\n", r.error().full_text().c_str());
        return;
      }
      made += r->size();
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-5s %zu variants of %d photos (2400x1600) in %.3f s: %.1f variants/s\n", label, made, count, secs,
                made / secs);
  };
  run("cold");
  run("warm");
  std::printf("photos: %s\n", (dir / "photos").c_str());
}
