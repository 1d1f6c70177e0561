/*
 * Produces resized, re-encoded copies of one source image in a content-addressed cache.
 * generate_image_variants keys the source by its SHA-256 and picks the encoder and extension with
 * choose_output. It returns early when probe_image_cache finds every requested width. Otherwise it
 * checks the header size, decodes, optionally applies EXIF orientation, then encodes each missing
 * width and stores it through write_variant's temporary-then-rename step. The RGBA copy used for
 * resampling is made at most once per call.
 */
#include "images/image_variants.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <system_error>
#include <thread>

#include "core/paths.h"
#include "images/codec.h"
#include "images/exif.h"
#include "images/image_format.h"

namespace fs = std::filesystem;

namespace pelmor::images {
namespace {

struct Output {
  Encoder encoder;
  const char* extension;
};

// An explicit format always wins; Auto keeps the source's own encoder.
Output choose_output(VariantFormat format, ImageFormat source) {
  switch (format) {
    case VariantFormat::Jpeg: return {Encoder::Jpeg, "jpg"};
    case VariantFormat::Png: return {Encoder::Png, "png"};
    case VariantFormat::Webp: return {Encoder::WebP, "webp"};
    case VariantFormat::Avif: return {Encoder::Avif, "avif"};
    case VariantFormat::Auto: break;
  }
  switch (source) {
    case ImageFormat::Png: return {Encoder::Png, "png"};
    case ImageFormat::Jpeg: return {Encoder::Jpeg, "jpg"};
    case ImageFormat::Gif: return {Encoder::Gif, "gif"};
    case ImageFormat::WebP: return {Encoder::WebP, "webp"};
    case ImageFormat::Avif: return {Encoder::Avif, "avif"};
    default: return {Encoder::Png, "png"};  // decoding refuses these before anything is encoded
  }
}

// Keeps the aspect ratio, rounding to nearest: w = 400 of a 1200×801 source gives 400 × 0.6675 =
// 267. Full width returns H exactly, with no floating-point round trip.
std::uint32_t scaled_height(std::uint32_t w, std::uint32_t W, std::uint32_t H) {
  if (w == W) return H;
  double h = std::round(static_cast<double>(w) * (static_cast<double>(H) / static_cast<double>(W)));
  // The negated test also catches NaN, not only zero and below.
  if (!(h > 0)) return 0;
  if (h >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(h);
}

// A temporary sibling keeps a killed build from leaving a truncated variant that every later
// build would reuse; the per-thread suffix keeps concurrent writers of one file apart.
Result<void> write_variant(const fs::path& path, std::string_view data) {
  const fs::path tmp =
      path.string() + ".tmp" + std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return fail(Error("cannot create " + tmp.string() + ": " + errno_text(errno)));
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // close() flushes, so the check below also catches a failed final write.
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(tmp, ignored);
      return fail(Error("cannot write " + tmp.string()));
    }
  }
  std::error_code ec;
  // The rename replaces any file already at path in one step, so readers see either no variant or
  // a complete one.
  fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return fail(Error(ec.message()));
  }
  return {};
}

Error with_cause(std::string message, std::string cause) { return Error(std::move(message), Error(std::move(cause))); }

const char* encode_failure(Encoder e) {
  switch (e) {
    case Encoder::Jpeg: return "encoding jpeg variant";
    case Encoder::WebP: return "encoding webp variant";
    default: return "encoding image variant";
  }
}

}  // namespace

// Two hex digits per digest byte, high nibble first, so SHA-256 gives 64 characters.
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

Result<std::vector<GeneratedImage>> generate_image_variants(const fs::path& source,
                                                            const std::vector<std::uint32_t>& widths,
                                                            std::uint8_t quality, const fs::path& cache_dir,
                                                            bool auto_orient, VariantFormat format) {
  auto bytes = read_file(source);
  if (!bytes) return fail(Error("reading image source: " + source.string(), bytes.error()));
  // The key depends only on content, so copies of one image under different names share their
  // variants.
  const std::string key = sha256_hex(*bytes);

  auto sniffed = sniff_image_format(*bytes);
  // The format comes from the bytes, never from the file name.
  if (!sniffed) return fail(Error("could not determine image format from source bytes"));
  const Output output = choose_output(format, *sniffed);

  const fs::path variant_dir = cache_dir / "_img";
  std::vector<std::uint32_t> requested = widths;
  std::sort(requested.begin(), requested.end());
  requested.erase(std::unique(requested.begin(), requested.end()), requested.end());
  // Probed with the widths as requested, before the source width is known. Files are named by the
  // clamped width, so a request wider than the source is not found here and leads to a decode.
  auto cached = probe_image_cache(requested, key, output.extension, variant_dir);
  if (cached.size() == requested.size()) return cached;

  // Refuse oversized images from their header, before any decoder allocates for them.
  const std::string decoding = "decoding image: " + source.string();
  if (auto size = read_header_size(*bytes, *sniffed)) {
    // Four bytes per pixel, multiplied in 64 bits: 16384×8192 gives exactly 512 MiB and passes,
    // while 16385×8192 is refused.
    if (static_cast<std::uint64_t>(size->width) * size->height * 4 > kMaxDecodedBytes) {
      return fail(with_cause(decoding, "image of " + std::to_string(size->width) + "x" + std::to_string(size->height) +
                                           " pixels exceeds the 512 MiB decoding limit"));
    }
  } else if (*sniffed == ImageFormat::Png || *sniffed == ImageFormat::Jpeg || *sniffed == ImageFormat::Gif ||
             *sniffed == ImageFormat::WebP) {
    // Only the four formats with a header reader must have a readable header; AVIF, HEIF and the
    // rest go straight to decode_image.
    return fail(with_cause(decoding, "malformed " + std::string(to_string(*sniffed)) + " header"));
  }
  auto decoded = decode_image(*bytes, *sniffed);
  if (!decoded) return fail(Error(decoding, decoded.error()));
  DecodedImage image = std::move(*decoded);

  if (auto_orient) {
    auto orientation = read_exif_orientation(*bytes);
    // A failed EXIF read only warns and keeps the image as decoded; a missing tag leaves it
    // unchanged.
    if (!orientation) {
      std::fprintf(stderr, "warning: image EXIF read failed for %s, using no rotation: %s\n", source.c_str(),
                   orientation.error().message().c_str());
    } else if (*orientation) {
      auto r = image.orient(**orientation);
      if (!r) return fail(Error(decoding, r.error()));
    }
  }

  // Read after orientation, so any change orient makes to the dimensions carries into the targets
  // and heights.
  const std::uint32_t W = image.width(), H = image.height();
  std::vector<std::uint32_t> targets;
  targets.reserve(widths.size());
  // Widths are clamped to the source and deduplicated again: with W = 1200, {4000, 320, 2000}
  // becomes {320, 1200}.
  for (std::uint32_t w : widths) targets.push_back(std::min(w, W));
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());

  std::error_code ec;
  fs::create_directories(variant_dir, ec);
  if (ec) return fail(with_cause("creating image output dir: " + variant_dir.string(), ec.message()));

  std::optional<RgbaImage> rgba;  // converted once, on the first width that needs resampling
  std::vector<GeneratedImage> out;
  for (std::uint32_t w : targets) {
    const std::string name = variant_file_name(key, w, output.extension);
    const fs::path path = variant_dir / name;
    const std::uint32_t h = scaled_height(w, W, H);
    std::error_code exists_ec;
    // Any entry at the path, even a dangling symlink, counts as already made; its height is
    // computed rather than read.
    if (fs::exists(fs::symlink_status(path, exists_ec))) {
      out.push_back({"/_img/" + name, path, w, h});
      continue;
    }
    // Starts as a successful empty string only so the branches below can assign it.
    Result<std::string> encoded = std::string();
    // The full-width variant re-encodes the decoded image directly, with no resampling.
    if (w == W) {
      encoded = encode_image(image, output.encoder, quality);
    } else {
      if (!rgba) {
        auto converted = image.to_rgba();
        if (!converted) return fail(Error(decoding, converted.error()));
        rgba = std::move(*converted);
      }
      auto resized = DecodedImage::from_rgba(resize_triangle(*rgba, w, h));
      if (!resized) return fail(Error(encode_failure(output.encoder), resized.error()));
      encoded = encode_image(*resized, output.encoder, quality);
    }
    if (!encoded) {
      // AVIF errors are passed on unwrapped; other encoders get an "encoding … variant" context.
      if (output.encoder == Encoder::Avif) return fail(encoded.error());
      return fail(Error(encode_failure(output.encoder), encoded.error()));
    }
    auto written = write_variant(path, *encoded);
    if (!written) return fail(Error("writing variant: " + path.string(), written.error()));
    out.push_back({"/_img/" + name, path, w, h});
  }
  // Ordered by width, so out is ascending as the header promises.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.width < b.width; });
  return out;
}

}  // namespace pelmor::images
