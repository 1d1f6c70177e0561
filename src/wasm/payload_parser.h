// A streaming reader of a binary module's outer structure, payload by payload (the header, then
// one section at a time), for diagnostics such as `plugin check`. It judges a well-formed core
// module from parsing alone and knows every section, tags included; it refuses no feature.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wasm/error.h"
#include "wasm/module.h"

namespace wasm {

struct Payload {
  enum class Kind : std::uint8_t { Header, Section } kind = Kind::Header;
  std::uint8_t section_id = 0;       // 0 is a custom section
  std::string custom_name;           // custom sections only
  std::size_t offset = 0;            // of the section's contents in the module
  std::size_t size = 0;
  std::span<const std::uint8_t> contents;
};

const char* section_name(std::uint8_t id);

struct ExportEntry {
  std::string name;
  ExternKind kind = ExternKind::Func;
  std::uint32_t index = 0;
};

class PayloadParser {
 public:
  explicit PayloadParser(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // The next payload, or nothing after the last; fails on bytes that are not a core module.
  Result<std::optional<Payload>> next();

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool header_done_ = false;
  int last_rank_ = 0;
};

// The entries of an export section's contents, in binary order; fails on a malformed entry.
Result<std::vector<ExportEntry>> read_export_section(std::span<const std::uint8_t> contents);

}  // namespace wasm
