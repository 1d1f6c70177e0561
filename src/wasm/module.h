// A decoded, validated module: its types, imports, exports, segments and the pre-decoded
// function bodies the interpreter runs. Produced by load_module and shared (immutable) by every
// instance made from it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wasm/error.h"

namespace wasm {

enum class ValType : std::uint8_t {
  I32 = 0x7F,
  I64 = 0x7E,
  F32 = 0x7D,
  F64 = 0x7C,
  FuncRef = 0x70,
  ExternRef = 0x6F,
};

const char* to_string(ValType type);
inline bool is_ref(ValType t) { return t == ValType::FuncRef || t == ValType::ExternRef; }

struct FuncType {
  std::vector<ValType> params;
  std::vector<ValType> results;
  bool operator==(const FuncType&) const = default;
};
std::string to_string(const FuncType& type);

struct Limits {
  std::uint32_t min = 0;
  std::optional<std::uint32_t> max;
};

struct TableType {
  ValType elem = ValType::FuncRef;
  Limits limits;
};

struct MemoryType {
  Limits limits;  // in 64 KiB pages
};

struct GlobalType {
  ValType type = ValType::I32;
  bool mutable_ = false;
};

enum class ExternKind : std::uint8_t { Func = 0, Table = 1, Memory = 2, Global = 3, Tag = 4 };
const char* to_string(ExternKind kind);

struct Import {
  std::string module;
  std::string name;
  ExternKind kind = ExternKind::Func;
  std::uint32_t func_type = 0;
  TableType table;
  MemoryType memory;
  GlobalType global;
};

struct Export {
  std::string name;
  ExternKind kind = ExternKind::Func;
  std::uint32_t index = 0;
};

// A constant expression: one value-producing instruction (the core format allows no more).
struct ConstExpr {
  enum class Kind : std::uint8_t { Value, GlobalGet, RefFunc, RefNull } kind = Kind::Value;
  ValType type = ValType::I32;
  std::uint64_t bits = 0;    // Value
  std::uint32_t index = 0;   // GlobalGet, RefFunc
};

struct Global {
  GlobalType type;
  ConstExpr init;
};

enum class SegmentMode : std::uint8_t { Passive, Active, Declarative };

struct ElemSegment {
  SegmentMode mode = SegmentMode::Passive;
  ValType type = ValType::FuncRef;
  std::uint32_t table = 0;
  ConstExpr offset;
  std::vector<ConstExpr> items;
};

struct DataSegment {
  SegmentMode mode = SegmentMode::Passive;
  std::uint32_t memory = 0;
  ConstExpr offset;
  std::vector<std::uint8_t> bytes;
};

// One pre-decoded instruction. `code` indexes the interpreter's handlers; `a` and `b` hold
// immediates (branch targets are resolved to instruction indices).
struct Op {
  std::uint16_t code = 0;
  std::uint16_t x = 0;
  std::uint32_t a = 0;
  std::uint64_t b = 0;
};

struct Function {
  std::uint32_t type = 0;
  std::uint32_t num_params = 0;
  std::uint32_t num_results = 0;
  std::uint32_t num_locals = 0;     // params included
  std::uint32_t max_height = 0;     // locals plus the deepest operand stack
  std::vector<ValType> local_types; // params included
  std::vector<Op> code;
};

struct Module {
  std::vector<FuncType> types;
  std::vector<Import> imports;
  std::vector<std::uint32_t> func_types;  // type index of every function, imports first
  std::vector<TableType> tables;          // imports first
  std::vector<MemoryType> memories;       // imports first
  std::vector<Global> globals;            // imports first (their init is unused)
  std::vector<Export> exports;
  std::optional<std::uint32_t> start;
  std::vector<ElemSegment> elems;
  std::vector<DataSegment> datas;
  std::vector<Function> functions;        // defined functions only
  std::uint32_t num_imported_funcs = 0;
  std::uint32_t num_imported_tables = 0;
  std::uint32_t num_imported_memories = 0;
  std::uint32_t num_imported_globals = 0;

  const FuncType& func_type(std::uint32_t func_index) const { return types[func_types[func_index]]; }
};

// Limits that protect the host from hostile modules; anything above them is refused at load.
struct LoadLimits {
  std::size_t max_module_bytes = 64u << 20;
  std::uint32_t max_types = 100000;
  std::uint32_t max_functions = 1000000;
  std::uint32_t max_imports = 100000;
  std::uint32_t max_exports = 100000;
  std::uint32_t max_globals = 100000;
  std::uint32_t max_tables = 100;
  std::uint32_t max_segments = 100000;
  std::uint32_t max_segment_items = 10000000;
  std::uint32_t max_params = 1000;
  std::uint32_t max_locals = 50000;
  std::uint32_t max_body_bytes = 8u << 20;
  std::uint32_t max_nesting = 10000;
  std::uint32_t max_operand_height = 100000;
};

// Decodes and fully validates a binary module, then pre-decodes its function bodies.
// Fails with Malformed, Invalid, Unsupported (naming the feature) or Limit.
Result<std::shared_ptr<const Module>> load_module(std::span<const std::uint8_t> bytes,
                                                  const LoadLimits& limits = {});

}  // namespace wasm
