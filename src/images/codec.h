// The image codecs behind the variant generator: libvips for decoding and encoding only, with
// format-specific loaders (never its content sniffing) and its untrusted loaders blocked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "images/image_format.h"
#include "images/resample.h"

namespace pelmor::images {

enum class Encoder { Jpeg, Png, Gif, WebP, Avif };

// A decoded image in its own colour type. Move-only; the pixels live in the codec library.
class DecodedImage {
 public:
  DecodedImage();
  ~DecodedImage();
  DecodedImage(DecodedImage&&) noexcept;
  DecodedImage& operator=(DecodedImage&&) noexcept;

  std::uint32_t width() const;
  std::uint32_t height() const;
  // Applies an EXIF orientation value (2 to 8); other values change nothing.
  Result<void> orient(std::uint32_t orientation);
  // The pixels as 8-bit RGBA.
  Result<RgbaImage> to_rgba() const;
  static Result<DecodedImage> from_rgba(const RgbaImage& image);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  friend Result<DecodedImage> decode_image(std::string_view, ImageFormat);
  friend Result<std::string> encode_image(const DecodedImage&, Encoder, unsigned);
};

// Decodes PNG, JPEG, GIF (first frame) or WebP bytes; every other format fails.
Result<DecodedImage> decode_image(std::string_view bytes, ImageFormat format);

// Encodes to memory. JPEG: baseline, `quality` 1..100, no chroma subsampling, alpha dropped.
// WebP: lossless. PNG and GIF: the library's defaults. No metadata is written.
Result<std::string> encode_image(const DecodedImage& image, Encoder encoder, unsigned quality);

// Turns libvips' own threading and operation cache off, for callers that run many
// conversions on their own thread pool.
void use_single_threaded_codecs();

}  // namespace pelmor::images
