/*
 * Finds the EXIF TIFF block in JPEG, PNG, WebP, TIFF, HEIF or AVIF bytes and reads the orientation
 * tag from its first IFD. find_exif_block sniffs the format and dispatches to a per-container
 * walker that returns a view into the input, so results stay valid only as long as the bytes do.
 * The JPEG, PNG and WebP walkers treat damaged structure as no EXIF. TIFF and ISO box errors, and
 * an unrecognised format, give an error carrying the one container message.
 */
#include "images/exif.h"

#include <vector>

#include "images/image_format.h"

namespace pelmor::images {
namespace {

const char* const kContainerError = "reading EXIF container";

// ok is the only bounds check, written to avoid overflow; u8, u16 and u32 read unchecked, so
// callers test ok first.
struct Reader {
  std::string_view b;
  bool little = false;
  bool ok(std::size_t at, std::size_t n) const { return at <= b.size() && n <= b.size() - at; }
  std::uint32_t u8(std::size_t at) const { return static_cast<unsigned char>(b[at]); }
  std::uint32_t u16(std::size_t at) const {
    return little ? u8(at) | (u8(at + 1) << 8) : (u8(at) << 8) | u8(at + 1);
  }
  std::uint32_t u32(std::size_t at) const {
    return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
  }
};

std::uint32_t be32(std::string_view b, std::size_t at) { return Reader{b, false}.u32(at); }
std::uint64_t be64(std::string_view b, std::size_t at) {
  return (static_cast<std::uint64_t>(be32(b, at)) << 32) | be32(b, at + 4);
}

// Header is byte order ("II" or "MM"), magic 42 and the offset of IFD0. Each 12-byte entry holds
// tag, type, count and a value field read in place at e + 8, where a single value of up to four
// bytes sits left-aligned. A zero count or an unknown type gives no orientation.
Result<std::optional<std::uint32_t>> orientation_from_tiff(std::string_view t) {
  if (t.size() < 8) return fail(Error(kContainerError));
  Reader r{t, false};
  if (t.substr(0, 2) == "II") {
    r.little = true;
  } else if (t.substr(0, 2) != "MM") {
    return fail(Error(kContainerError));
  }
  if (r.u16(2) != 42) return fail(Error(kContainerError));
  std::size_t ifd = r.u32(4);
  if (!r.ok(ifd, 2)) return fail(Error(kContainerError));
  std::uint32_t count = r.u16(ifd);
  if (!r.ok(ifd + 2, static_cast<std::size_t>(count) * 12)) return fail(Error(kContainerError));
  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t e = ifd + 2 + static_cast<std::size_t>(i) * 12;
    if (r.u16(e) != 0x0112) continue;
    std::uint32_t type = r.u16(e + 2);
    if (r.u32(e + 4) < 1) return std::optional<std::uint32_t>();
    switch (type) {
      case 1: case 6: case 7: return std::optional<std::uint32_t>(r.u8(e + 8));  // BYTE, SBYTE, UNDEFINED
      case 3: case 8: return std::optional<std::uint32_t>(r.u16(e + 8));          // SHORT, SSHORT
      case 4: case 9: return std::optional<std::uint32_t>(r.u32(e + 8));          // LONG, SLONG
      default: return std::optional<std::uint32_t>();
    }
  }
  return std::optional<std::uint32_t>();
}

// Walks markers after the 2-byte SOI. 0xFF fill bytes are skipped, markers without a length (SOI,
// RST0 to RST7, TEM) advance by two, and start of scan or end of image stops the search. The
// length includes its own two bytes, so the body is len - 2 bytes from pos + 4.
std::optional<std::string_view> jpeg_exif(std::string_view b) {
  std::size_t pos = 2;
  Reader r{b, false};
  while (r.ok(pos, 4)) {
    if (r.u8(pos) != 0xFF) return std::nullopt;
    std::uint32_t marker = r.u8(pos + 1);
    if (marker == 0xFF) { ++pos; continue; }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) { pos += 2; continue; }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;
    std::size_t len = r.u16(pos + 2);
    if (len < 2 || !r.ok(pos + 2, len)) return std::nullopt;
    std::string_view body = b.substr(pos + 4, len - 2);
    if (marker == 0xE1 && body.substr(0, 6) == std::string_view("Exif\0\0", 6)) return body.substr(6);
    pos += 2 + len;
  }
  return std::nullopt;
}

// After the 8-byte signature each chunk is a big-endian length, a type, the data and a 4-byte CRC,
// so the next chunk starts 12 + len bytes on. eXIf data is the TIFF block itself.
std::optional<std::string_view> png_exif(std::string_view b) {
  std::size_t pos = 8;
  while (pos + 8 <= b.size()) {
    std::size_t len = be32(b, pos);
    std::string_view type = b.substr(pos + 4, 4);
    if (len > b.size() - pos - 8) return std::nullopt;
    if (type == "eXIf") return b.substr(pos + 8, len);
    if (type == "IDAT" || type == "IEND") return std::nullopt;  // EXIF must precede the image data
    pos += 12 + len;
  }
  return std::nullopt;
}

// RIFF chunks have little-endian lengths and even padding. The EXIF chunk body may or may not
// begin with "Exif\0\0", and the prefix is dropped when present.
std::optional<std::string_view> webp_exif(std::string_view b) {
  std::size_t pos = 12;
  Reader r{b, true};
  while (r.ok(pos, 8)) {
    std::string_view type = b.substr(pos, 4);
    std::size_t len = r.u32(pos + 4);
    if (len > b.size() - pos - 8) return std::nullopt;
    if (type == "EXIF") {
      std::string_view body = b.substr(pos + 8, len);
      if (body.substr(0, 6) == std::string_view("Exif\0\0", 6)) body = body.substr(6);
      return body;
    }
    pos += 8 + len + (len & 1);
  }
  return std::nullopt;
}

struct Box {
  std::string_view type;
  std::string_view body;
};

// The boxes of an ISO base media container, or an error for a malformed one.
Result<std::vector<Box>> list_boxes(std::string_view b) {
  std::vector<Box> out;
  std::size_t pos = 0;
  while (pos < b.size()) {
    if (b.size() - pos < 8) return fail(Error(kContainerError));
    std::uint64_t size = be32(b, pos);
    std::size_t header = 8;
    if (size == 1) {
      if (b.size() - pos < 16) return fail(Error(kContainerError));
      size = be64(b, pos + 8);
      header = 16;
    } else if (size == 0) {
      size = b.size() - pos;
    }
    if (size < header || size > b.size() - pos) return fail(Error(kContainerError));
    out.push_back({b.substr(pos + 4, 4), b.substr(pos + header, static_cast<std::size_t>(size) - header)});
    pos += static_cast<std::size_t>(size);
  }
  return out;
}

// meta is a full box, so its first 4 bytes (version and flags) are skipped before listing
// children; the last top-level meta box is the one used.
Result<std::optional<std::string_view>> heif_exif(std::string_view b) {
  auto top = list_boxes(b);
  if (!top) return fail(top.error());
  const Box* meta = nullptr;
  for (const auto& box : *top) {
    if (box.type == "meta") meta = &box;
  }
  if (!meta || meta->body.size() < 4) return std::optional<std::string_view>();
  auto children = list_boxes(meta->body.substr(4));
  if (!children) return fail(children.error());
  std::optional<std::uint32_t> exif_id;
  std::string_view iloc;
  Reader r{{}, false};
  for (const auto& box : *children) {
    if (box.type == "iloc") iloc = box.body;
    if (box.type != "iinf" || box.body.size() < 6) continue;
    // iinf is a full box whose entry count takes 2 bytes in version 0 and 4 otherwise, hence 6 or
    // 8 bytes before the infe boxes.
    std::size_t skip = box.body[0] == 0 ? 6 : 8;
    if (box.body.size() < skip) return fail(Error(kContainerError));
    auto entries = list_boxes(box.body.substr(skip));
    if (!entries) return fail(entries.error());
    for (const auto& infe : *entries) {
      if (infe.type != "infe" || infe.body.size() < 4) continue;
      r.b = infe.body;
      unsigned version = r.u8(0);
      // Only infe version 2 or 3 carries an item type: item ID (2 or 4 bytes), 2 bytes of
      // protection index, then the 4-byte type; a later Exif item overrides an earlier one.
      if (version < 2) continue;
      std::size_t id_len = version == 2 ? 2 : 4;
      if (!r.ok(4, id_len + 6)) return fail(Error(kContainerError));
      std::uint32_t id = id_len == 2 ? r.u16(4) : r.u32(4);
      if (infe.body.substr(4 + id_len + 2, 4) == "Exif") exif_id = id;
    }
  }
  if (!exif_id) return std::optional<std::string_view>();
  if (iloc.size() < 8) return fail(Error(kContainerError));
  r.b = iloc;
  unsigned version = r.u8(0);
  // Nibble-packed field widths follow the 4-byte version and flags; read_n accepts only 0, 4 or 8
  // bytes, and a width of 0 reads as value 0.
  unsigned offset_size = r.u8(4) >> 4, length_size = r.u8(4) & 15, base_size = r.u8(5) >> 4;
  unsigned index_size = version >= 1 ? r.u8(5) & 15 : 0;
  auto read_n = [&](std::size_t& at, unsigned n, std::uint64_t& v) {
    if (n != 0 && n != 4 && n != 8) return false;
    if (!r.ok(at, n)) return false;
    v = n == 0 ? 0 : n == 4 ? r.u32(at) : be64(r.b, at);
    at += n;
    return true;
  };
  std::size_t at = 6;
  std::uint32_t items;
  if (version < 2) {
    if (!r.ok(at, 2)) return fail(Error(kContainerError));
    items = r.u16(at);
    at += 2;
  } else {
    if (!r.ok(at, 4)) return fail(Error(kContainerError));
    items = r.u32(at);
    at += 4;
  }
  for (std::uint32_t i = 0; i < items; ++i) {
    std::uint32_t id;
    std::size_t id_len = version < 2 ? 2 : 4;
    if (!r.ok(at, id_len)) return fail(Error(kContainerError));
    id = id_len == 2 ? r.u16(at) : r.u32(at);
    at += id_len;
    if (version >= 1) at += 2;  // construction method
    at += 2;                    // data reference index
    std::uint64_t base = 0, extents = 0;
    if (!read_n(at, base_size, base) || !r.ok(at, 2)) return fail(Error(kContainerError));
    extents = r.u16(at);
    at += 2;
    for (std::uint64_t e = 0; e < extents; ++e) {
      std::uint64_t index = 0, offset = 0, length = 0;
      if (!read_n(at, index_size, index) || !read_n(at, offset_size, offset) || !read_n(at, length_size, length)) {
        return fail(Error(kContainerError));
      }
      // Extents of other items are parsed only to advance; for the Exif item only its first extent
      // is taken, at base plus offset from the file start.
      if (id != *exif_id || e != 0) continue;
      std::uint64_t start = base + offset;
      if (start > b.size() || length > b.size() - start || length < 4) return fail(Error(kContainerError));
      std::string_view data = b.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
      // The item data begins with a big-endian offset to the TIFF header: an offset of 6 skips
      // "Exif\0\0", so the block starts at byte 10.
      std::uint32_t header_offset = be32(data, 0);
      if (header_offset > data.size() - 4) return fail(Error(kContainerError));
      return std::optional<std::string_view>(data.substr(4 + header_offset));
    }
  }
  // An Exif item with no extent in iloc counts as a malformed container.
  return fail(Error(kContainerError));
}

}  // namespace

Result<std::optional<std::string_view>> find_exif_block(std::string_view bytes) {
  auto format = sniff_image_format(bytes);
  if (!format) return fail(Error(kContainerError));
  switch (*format) {
    case ImageFormat::Jpeg: return jpeg_exif(bytes);
    case ImageFormat::Png: return png_exif(bytes);
    case ImageFormat::WebP: return webp_exif(bytes);
    // A TIFF file is its own EXIF block.
    case ImageFormat::Tiff: return std::optional<std::string_view>(bytes);
    case ImageFormat::Heif:
    case ImageFormat::Avif: return heif_exif(bytes);
    default: return fail(Error(kContainerError));
  }
}

Result<std::optional<std::uint32_t>> read_exif_orientation(std::string_view bytes) {
  auto block = find_exif_block(bytes);
  if (!block) return fail(block.error());
  // No EXIF block means no orientation rather than an error.
  if (!*block) return std::optional<std::uint32_t>();
  return orientation_from_tiff(**block);
}

}  // namespace pelmor::images
