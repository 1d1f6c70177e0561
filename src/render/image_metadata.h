// get_image_metadata: an image's width, height and format from its header bytes alone, for
// templates that size <img> tags. PNG, JPEG, GIF and WebP; everything else is unknown.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pelmor {

struct ImageMetadata {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string format;  // "png", "jpeg", "gif" or "webp"
};

// The metadata of the file at `path`: the format from its first bytes (its extension when they
// are not recognised), the size from its header. Nothing for a missing, unreadable, unsupported
// or damaged file. Reads at most the first 512 KiB.
std::optional<ImageMetadata> read_image_metadata(const std::filesystem::path& path);

}  // namespace pelmor
