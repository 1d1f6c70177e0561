/*
 * Reads the start of an image file and derives its size and format name through the images
 * library's sniffing and header parsers, refusing any format other than the four listed.
 */
#include "render/image_metadata.h"

#include <fstream>

#include "images/image_format.h"

namespace pelmor {

namespace {
// JPEG frame headers can sit behind large EXIF or ICC segments; this bounds the read.
constexpr std::size_t kHeaderBytes = 512 * 1024;
}  // namespace

std::optional<ImageMetadata> read_image_metadata(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(kHeaderBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Shrinks to the bytes actually read, so a short file's header is not padded with zeros.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  auto format = images::sniff_image_format(bytes);
  if (!format) {
    std::string ext = path.extension().string();
    // Drops the extension's leading dot, so ".png" is looked up as "png".
    if (!ext.empty()) ext.erase(0, 1);
    format = images::format_from_extension(ext);
  }
  if (!format) return std::nullopt;
  using images::ImageFormat;
  if (*format != ImageFormat::Png && *format != ImageFormat::Jpeg && *format != ImageFormat::Gif &&
      *format != ImageFormat::WebP) {
    return std::nullopt;
  }
  auto size = images::read_header_size(bytes, *format);
  if (!size) return std::nullopt;
  return ImageMetadata{size->width, size->height, std::string(images::to_string(*format))};
}

}  // namespace pelmor
