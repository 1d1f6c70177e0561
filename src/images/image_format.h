// Recognising image files by their leading bytes and reading their dimensions from the header
// alone, so that no decoder sees a file we have not identified and sized first.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelmor::images {

enum class ImageFormat { Png, Jpeg, Gif, WebP, Avif, Heif, Tiff, Bmp, Ico };

std::string_view to_string(ImageFormat format);

// The format whose signature starts `bytes`, or nothing.
std::optional<ImageFormat> sniff_image_format(std::string_view bytes);

// The format a file extension names ("jpg", "PNG", …), or nothing.
std::optional<ImageFormat> format_from_extension(std::string_view extension);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Width and height as stored in the header of a PNG, JPEG, GIF or WebP file (JPEG: the first
// frame header), or nothing when the header is truncated or malformed. EXIF orientation is not
// applied.
std::optional<ImageSize> read_header_size(std::string_view bytes, ImageFormat format);

}  // namespace pelmor::images
