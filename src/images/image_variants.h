// Resized copies of one source image for responsive images, made once into the image cache
// and reused by later calls and builds. Used by cover images, the image shortcode and plugins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "config/site_settings.h"
#include "core/error.h"
#include "images/image_cache.h"

namespace pelmor::images {

using VariantFormat = pelmor::VariantFormat;

// Above this many bytes of decoded pixels a source is refused before it is decoded.
inline constexpr std::uint64_t kMaxDecodedBytes = 512ull * 1024 * 1024;

// The variants of `source` at `widths` (any order, duplicates allowed; none wider than the
// source), ascending by width. Fails with the step's message ("reading image source: {}",
// "decoding image: {}", …) and the underlying error as cause. EXIF problems only warn.
Result<std::vector<GeneratedImage>> generate_image_variants(const std::filesystem::path& source,
                                                            const std::vector<std::uint32_t>& widths,
                                                            std::uint8_t quality,
                                                            const std::filesystem::path& cache_dir,
                                                            bool auto_orient, VariantFormat format);

// Lowercase hexadecimal SHA-256 of `bytes`: the cache key of a source.
std::string sha256_hex(std::string_view bytes);

}  // namespace pelmor::images
