/*
 * Wraps libvips behind DecodedImage. decode_image picks a loader by the given format and forces
 * the pixels into memory, orient and to_rgba transform the held image, and encode_image writes it
 * to a buffer with metadata stripped, reducing WebP output to one VP8L chunk. Every function that
 * starts from bytes or pixels, and use_single_threaded_codecs, calls init_vips first. Each step
 * that produces a new VipsImage hands it to an ImageRef, so replacing a held image releases the
 * old reference.
 */
#include "images/codec.h"

#include <vips/vips.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace pelmor::images {
namespace {

// call_once runs the lambda a single time per process; if VIPS_INIT fails the lambda simply
// returns, loaders stay unblocked and no handler is installed, and call_once does not try again.
void init_vips() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (VIPS_INIT("pelmor") != 0) return;
    // Loaders for exotic formats are large attack surfaces; we only ever call four.
    vips_block_untrusted_set(TRUE);
    // Decoder complaints about broken files reach the user through our error values; the
    // library's own log lines would only repeat them on the console.
    g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                      [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  });
}

// Takes the accumulated libvips message and clears the buffer so a later failure does not repeat
// it; trailing newlines and spaces are trimmed, and an empty buffer becomes a generic message.
std::string vips_error_text() {
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "image library error" : text;
}

// Move-only owner of one GObject reference; a null pointer means nothing is owned and nothing is
// released.
struct ImageRef {
  VipsImage* p = nullptr;
  ImageRef() = default;
  explicit ImageRef(VipsImage* i) : p(i) {}
  ImageRef(const ImageRef&) = delete;
  ImageRef& operator=(const ImageRef&) = delete;
  ImageRef(ImageRef&& o) noexcept : p(o.p) { o.p = nullptr; }
  // Swapping, not releasing, is what frees the old image: in `cur = ImageRef(out)` the temporary
  // receives the previous pointer and unrefs it when destroyed.
  ImageRef& operator=(ImageRef&& o) noexcept {
    std::swap(p, o.p);
    return *this;
  }
  ~ImageRef() {
    if (p) g_object_unref(p);
  }
};

// Colour bands first, alpha last, 8 bits, sRGB: the common form for resampling and JPEG.
Result<ImageRef> to_srgb8(VipsImage* in) {
  // `in` stays owned by the caller; cur owns only the images created here.
  ImageRef cur;
  VipsImage* out = nullptr;
  if (vips_colourspace(in, &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0) return fail(Error(vips_error_text()));
  cur = ImageRef(out);
  // Only non-8-bit results, for example 16-bit PNG data, need the extra cast.
  if (vips_image_get_format(cur.p) != VIPS_FORMAT_UCHAR) {
    if (vips_cast_uchar(cur.p, &out, nullptr) != 0) return fail(Error(vips_error_text()));
    cur = ImageRef(out);
  }
  return cur;
}

// Unchecked read of four little-endian bytes; callers must guarantee at + 4 <= size.
std::uint32_t le32(std::string_view s, std::size_t at) {
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])); };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

void put_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// libvips writes an EXIF chunk into WebP even when told to strip metadata; variants carry
// none, so keep only the lossless bitstream in a simple-format file.
std::optional<std::string> webp_without_metadata(std::string_view webp) {
  // Skips the 12-byte RIFF header ("RIFF", size, "WEBP"); each chunk then has a FourCC, a
  // little-endian length and a body padded to even size, and the length test is written as a
  // subtraction so it cannot overflow.
  std::size_t pos = 12;
  while (pos + 8 <= webp.size()) {
    std::uint32_t len = le32(webp, pos + 4);
    if (len > webp.size() - pos - 8) return std::nullopt;
    // The first VP8L chunk becomes the whole new file; if no such chunk exists the result is
    // nullopt and encode_image reports an unexpected layout.
    if (webp.substr(pos, 4) == "VP8L") {
      std::string out = "RIFF";
      // RIFF size counts "WEBP", the 8-byte chunk header and the padded body: len 1001 gives
      // padded 1002 and a RIFF size of 1014, with one zero pad byte appended.
      std::uint32_t padded = len + (len & 1);
      put_le32(out, 4 + 8 + padded);
      out += "WEBPVP8L";
      put_le32(out, len);
      out.append(webp.substr(pos + 8, len));
      if (len & 1) out.push_back('\0');
      return out;
    }
    pos += 8 + len + (len & 1);
  }
  return std::nullopt;
}

}  // namespace

// Keeps the libvips type out of the header; the single ImageRef here is what every member reads or
// replaces.
struct DecodedImage::Impl {
  ImageRef image;
};

DecodedImage::DecodedImage() : impl_(std::make_unique<Impl>()) {}
DecodedImage::~DecodedImage() = default;
DecodedImage::DecodedImage(DecodedImage&&) noexcept = default;
DecodedImage& DecodedImage::operator=(DecodedImage&&) noexcept = default;

std::uint32_t DecodedImage::width() const { return static_cast<std::uint32_t>(vips_image_get_width(impl_->image.p)); }
std::uint32_t DecodedImage::height() const { return static_cast<std::uint32_t>(vips_image_get_height(impl_->image.p)); }

// apply replaces the held image only when the operation succeeds, so a failure leaves the previous
// image in place.
Result<void> DecodedImage::orient(std::uint32_t orientation) {
  auto apply = [&](auto op) -> Result<void> {
    VipsImage* out = nullptr;
    if (op(impl_->image.p, &out) != 0) return fail(Error(vips_error_text()));
    impl_->image = ImageRef(out);
    return {};
  };
  auto flip = [](VipsImage* in, VipsImage** out) { return vips_flip(in, out, VIPS_DIRECTION_HORIZONTAL, nullptr); };
  auto flip_v = [](VipsImage* in, VipsImage** out) { return vips_flip(in, out, VIPS_DIRECTION_VERTICAL, nullptr); };
  auto rot = [](VipsAngle a) {
    return [a](VipsImage* in, VipsImage** out) { return vips_rot(in, out, a, nullptr); };
  };
  switch (orientation) {
    case 2: return apply(flip);
    case 3: return apply(rot(VIPS_ANGLE_D180));
    case 4: return apply(flip_v);
    // Two-step cases flip horizontally first, then rotate; if the flip fails the rotation is not
    // attempted.
    case 5: {
      auto r = apply(flip);
      if (!r) return r;
      return apply(rot(VIPS_ANGLE_D270));
    }
    case 6: return apply(rot(VIPS_ANGLE_D90));
    case 7: {
      auto r = apply(flip);
      if (!r) return r;
      return apply(rot(VIPS_ANGLE_D90));
    }
    case 8: return apply(rot(VIPS_ANGLE_D270));
    default: return {};
  }
}

// Normalises to 8-bit sRGB, then fixes the band count: three bands gain an opaque alpha of 255,
// more than four are cut to the first four, and four are kept as they are.
Result<RgbaImage> DecodedImage::to_rgba() const {
  auto srgb = to_srgb8(impl_->image.p);
  if (!srgb) return fail(srgb.error());
  ImageRef cur = std::move(*srgb);
  VipsImage* out = nullptr;
  int bands = vips_image_get_bands(cur.p);
  if (bands == 3) {
    if (vips_bandjoin_const1(cur.p, &out, 255.0, nullptr) != 0) return fail(Error(vips_error_text()));
    cur = ImageRef(out);
  } else if (bands > 4) {
    if (vips_extract_band(cur.p, &out, 0, "n", 4, nullptr) != 0) return fail(Error(vips_error_text()));
    cur = ImageRef(out);
  }
  std::size_t size = 0;
  // The returned block is allocated by GLib, copied into pixels and freed with g_free.
  void* mem = vips_image_write_to_memory(cur.p, &size);
  if (mem == nullptr) return fail(Error(vips_error_text()));
  RgbaImage img;
  img.width = static_cast<std::uint32_t>(vips_image_get_width(cur.p));
  img.height = static_cast<std::uint32_t>(vips_image_get_height(cur.p));
  auto* bytes = static_cast<std::uint8_t*>(mem);
  img.pixels.assign(bytes, bytes + size);
  g_free(mem);
  return img;
}

// The pixels are copied into the new image, so the RgbaImage may be destroyed afterwards; the
// buffer is read as width times height times 4 unsigned bytes.
Result<DecodedImage> DecodedImage::from_rgba(const RgbaImage& image) {
  init_vips();
  VipsImage* img = vips_image_new_from_memory_copy(image.pixels.data(), image.pixels.size(),
                                                   static_cast<int>(image.width), static_cast<int>(image.height), 4,
                                                   VIPS_FORMAT_UCHAR);
  if (img == nullptr) return fail(Error(vips_error_text()));
  // Tagging the interpretation lets later colourspace conversions treat the data as sRGB.
  img->Type = VIPS_INTERPRETATION_sRGB;
  DecodedImage out;
  out.impl_->image = ImageRef(img);
  return out;
}

Result<DecodedImage> decode_image(std::string_view bytes, ImageFormat format) {
  init_vips();
  VipsImage* img = nullptr;
  // The buffer loaders take a non-const pointer; the bytes are handed over only for loading.
  void* data = const_cast<char*>(bytes.data());
  int rc = -1;
  switch (format) {
    case ImageFormat::Png: rc = vips_pngload_buffer(data, bytes.size(), &img, nullptr); break;
    case ImageFormat::Jpeg: rc = vips_jpegload_buffer(data, bytes.size(), &img, nullptr); break;
    case ImageFormat::Gif: rc = vips_gifload_buffer(data, bytes.size(), &img, nullptr); break;
    case ImageFormat::WebP: rc = vips_webpload_buffer(data, bytes.size(), &img, nullptr); break;
    // Formats the sniffer recognises but no loader here handles end up in this case.
    default:
      return fail(Error(std::string("decoding ") + std::string(to_string(format)) + " images is not supported"));
  }
  if (rc != 0) return fail(Error(vips_error_text()));
  // ref holds the lazily loaded image until the memory copy is made, and releases it on both
  // paths.
  ImageRef ref(img);
  // Decode now, while the caller's buffer is alive: libvips loads lazily.
  VipsImage* copy = vips_image_copy_memory(ref.p);
  if (copy == nullptr) return fail(Error(vips_error_text()));
  DecodedImage out;
  out.impl_->image = ImageRef(copy);
  return out;
}

// Only JPEG converts first; the other encoders receive the held image as it is.
Result<std::string> encode_image(const DecodedImage& image, Encoder encoder, unsigned quality) {
  VipsImage* in = image.impl_->image.p;
  void* buf = nullptr;
  std::size_t len = 0;
  int rc = -1;
  // keep holds the JPEG intermediates alive until the save call has finished.
  ImageRef keep;
  switch (encoder) {
    case Encoder::Jpeg: {
      auto srgb = to_srgb8(in);
      if (!srgb) return fail(srgb.error());
      keep = std::move(*srgb);
      if (vips_image_get_bands(keep.p) > 3) {
        VipsImage* out = nullptr;
        if (vips_extract_band(keep.p, &out, 0, "n", 3, nullptr) != 0) return fail(Error(vips_error_text()));
        keep = ImageRef(out);
      }
      // Out-of-range quality is pulled to the nearest end, e.g. 0 becomes 1 and 150 becomes 100.
      int q = static_cast<int>(std::clamp(quality, 1u, 100u));
      rc = vips_jpegsave_buffer(keep.p, &buf, &len, "Q", q, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF, "strip",
                                TRUE, "optimize_coding", FALSE, "interlace", FALSE, nullptr);
      break;
    }
    case Encoder::Png: rc = vips_pngsave_buffer(in, &buf, &len, "strip", TRUE, nullptr); break;
    case Encoder::Gif: rc = vips_gifsave_buffer(in, &buf, &len, "strip", TRUE, nullptr); break;
    case Encoder::WebP: rc = vips_webpsave_buffer(in, &buf, &len, "lossless", TRUE, "strip", TRUE, nullptr); break;
    case Encoder::Avif:
      return fail(Error("AVIF output needs the optional `avif` build feature; rebuild pelmor with that feature enabled"));
  }
  if (rc != 0) return fail(Error(vips_error_text()));
  // The encoder's buffer is copied into the string and released with g_free.
  std::string out(static_cast<const char*>(buf), len);
  g_free(buf);
  // WebP output is rewritten to drop the EXIF chunk; the encode fails if no lossless bitstream
  // chunk is found.
  if (encoder == Encoder::WebP) {
    auto stripped = webp_without_metadata(out);
    if (!stripped) return fail(Error("unexpected WebP layout from the encoder"));
    return *stripped;
  }
  return out;
}

// Both settings are process-wide for libvips, not limited to the calling thread.
void use_single_threaded_codecs() {
  init_vips();
  vips_concurrency_set(1);
  vips_cache_set_max(0);
}

}  // namespace pelmor::images
