// Outer-structure parsing: header, section framing and order, custom names, export entries.
#include "wasm/payload_parser.h"

#include <cstring>

#include "wasm/leb128.h"

namespace wasm {

// Ids 0 to 13 index the table directly, so 12 reads "data count" and 13 reads "tag". Any larger id
// gives "unknown" and is never read out of bounds.
const char* section_name(std::uint8_t id) {
  static const char* const names[] = {"custom", "type",  "import", "function", "table",
                                      "memory", "global", "export", "start",    "element",
                                      "code",   "data",  "data count", "tag"};
  return id < 14 ? names[id] : "unknown";
}

namespace {

// Every message from these parsers ends with the byte offset, measured from the start of the
// module.
Error parse_error(std::string text, std::size_t offset) {
  return make_error(ErrorKind::Malformed, text + " at offset " + std::to_string(offset));
}

// Section order of the core format, tags between memory and global.
int rank_of(std::uint8_t id) {
  // The table is indexed by section id and holds its required position. Tag (13) ranks 6, between
  // memory (5) and global (id 6, rank 7). Data count (12) ranks 11, after element (id 9, rank 10)
  // and before code (id 10, rank 12). The caller must pass an id of 13 or less, which next checks
  // first.
  static const int rank[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 11, 6};
  return rank[id];
}

}  // namespace

// The first call only checks and consumes the 8-byte header. Each later call frames one section
// and moves pos_ to its end. An empty optional means every byte was consumed.
Result<std::optional<Payload>> PayloadParser::next() {
  const std::uint8_t* base = bytes_.data();
  const std::uint8_t* end = base + bytes_.size();
  if (!header_done_) {
    if (bytes_.size() < 4 || std::memcmp(base, "\0asm", 4) != 0) return parse_error("magic header not detected", 0);
    if (bytes_.size() < 8) return parse_error("unexpected end of the version", 4);
    // Little-endian version from bytes 4 to 7. Byte 7 is widened before the shift so that shifting
    // into bit 31 does not overflow a signed int.
    std::uint32_t version = base[4] | (base[5] << 8) | (base[6] << 16) | (static_cast<std::uint32_t>(base[7]) << 24);
    if (version != 1) {
      // A version word whose low 16 bits are 0x000D is reported as a component rather than as an
      // unknown version.
      if ((version & 0xFFFF) == 0x000D) return parse_error("a component, not a core module", 4);
      return parse_error("unknown binary version " + std::to_string(version), 4);
    }
    header_done_ = true;
    pos_ = 8;
    Payload p;
    p.kind = Payload::Kind::Header;
    p.offset = 0;
    p.size = 8;
    return std::optional<Payload>(p);
  }
  if (pos_ >= bytes_.size()) return std::optional<Payload>();
  std::size_t start = pos_;
  const std::uint8_t* q = base + pos_;
  std::uint8_t id = *q++;
  if (id > 13) return parse_error("malformed section id " + std::to_string(id), start);
  std::uint64_t size;
  // The section size is a LEB of at most 32 bits, and the range check below keeps contents inside
  // the module.
  LebStatus s = read_uleb(q, end, 32, size);
  if (s != LebStatus::Ok) return parse_error(std::string(leb_message(s)) + " in section size", start + 1);
  if (size > static_cast<std::uint64_t>(end - q)) return parse_error("section extends past the end of the module", start);
  Payload p;
  p.kind = Payload::Kind::Section;
  p.section_id = id;
  // The offset points past the id and size bytes, at the section's contents.
  p.offset = static_cast<std::size_t>(q - base);
  p.size = static_cast<std::size_t>(size);
  p.contents = std::span<const std::uint8_t>(q, p.size);
  const std::uint8_t* cend = q + size;
  // For a custom section the name is read only to check its length and UTF-8 and to fill
  // custom_name. The contents span still begins with the name.
  if (id == 0) {
    std::uint64_t n;
    const std::uint8_t* c = q;
    s = read_uleb(c, cend, 32, n);
    if (s != LebStatus::Ok) return parse_error(std::string(leb_message(s)) + " in custom section name", p.offset);
    if (n > static_cast<std::uint64_t>(cend - c)) return parse_error("custom section name past the section end", p.offset);
    if (!is_utf8(c, static_cast<std::size_t>(n))) return parse_error("malformed UTF-8 encoding", p.offset);
    p.custom_name.assign(reinterpret_cast<const char*>(c), static_cast<std::size_t>(n));
  } else {
    // Ranks must rise strictly, so a repeated non-custom section is rejected as out of order too.
    // last_rank_ starts at 0 and type ranks 1, so any first section passes.
    int rank = rank_of(id);
    if (rank <= last_rank_) return parse_error(std::string(section_name(id)) + " section out of order", start);
    last_rank_ = rank;
    // Start (8) and data count (12) hold a single index rather than a vector, so they get no count
    // check. For the others, each entry needs at least one byte, so a count above the remaining
    // bytes is rejected without parsing the entries.
    if (id != 8 && id != 12) {
      const std::uint8_t* c = q;
      std::uint64_t n;
      s = read_uleb(c, cend, 32, n);
      if (s != LebStatus::Ok)
        return parse_error(std::string(leb_message(s)) + " in " + section_name(id) + " section count", p.offset);
      if (n > static_cast<std::uint64_t>(cend - c))
        return parse_error(std::string(section_name(id)) + " section count past the section end", p.offset);
    }
  }
  // The cursor jumps to the section end whatever the contents hold.
  pos_ = static_cast<std::size_t>(cend - base);
  return std::optional<Payload>(std::move(p));
}

// Offsets in these messages are relative to the start of the contents, not to the module.
Result<std::vector<ExportEntry>> read_export_section(std::span<const std::uint8_t> contents) {
  const std::uint8_t* p = contents.data();
  const std::uint8_t* end = p + contents.size();
  // p is captured by reference, so each message reports the position reached when the failure
  // happened.
  auto fail = [&](std::string text) {
    return make_error(ErrorKind::Malformed, text + " at offset " + std::to_string(p - contents.data()) +
                                                " of the export section");
  };
  std::uint64_t n;
  LebStatus s = read_uleb(p, end, 32, n);
  if (s != LebStatus::Ok) return fail(leb_message(s));
  // This bound also caps the reserve below, since every entry takes at least one byte.
  if (n > static_cast<std::uint64_t>(end - p)) return fail("export count past the section end");
  std::vector<ExportEntry> out;
  out.reserve(static_cast<std::size_t>(n));
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint64_t len;
    s = read_uleb(p, end, 32, len);
    if (s != LebStatus::Ok) return fail(leb_message(s));
    if (len > static_cast<std::uint64_t>(end - p)) return fail("export name past the section end");
    if (!is_utf8(p, static_cast<std::size_t>(len))) return fail("malformed UTF-8 encoding");
    ExportEntry e;
    e.name.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
    p += len;
    // A kind byte must follow the name.
    if (p == end) return fail("unexpected end");
    std::uint8_t kind = *p++;
    if (kind > 4) return fail("malformed export kind " + std::to_string(kind));
    e.kind = static_cast<ExternKind>(kind);
    std::uint64_t idx;
    s = read_uleb(p, end, 32, idx);
    if (s != LebStatus::Ok) return fail(leb_message(s));
    // The LEB was limited to 32 bits, so this narrowing loses nothing.
    e.index = static_cast<std::uint32_t>(idx);
    out.push_back(std::move(e));
  }
  // Bytes left over after the counted entries make the section malformed.
  if (p != end) return fail("unexpected bytes after the last export");
  return out;
}

}  // namespace wasm
