// Decoding, validation and pre-decoding of binary modules. One pass per section; function bodies
// are validated with the standard operand/control stack algorithm while the same pass emits the
// internal instructions with branch targets and stack heights already resolved.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "wasm/leb128.h"
#include "wasm/module.h"
#include "wasm/opcodes.h"

namespace wasm {

// Maps each value type to its text-format keyword for use in error messages. A byte that is none
// of the listed enumerators falls through the switch and yields "?".
const char* to_string(ValType type) {
  switch (type) {
    case ValType::I32: return "i32";
    case ValType::I64: return "i64";
    case ValType::F32: return "f32";
    case ValType::F64: return "f64";
    case ValType::FuncRef: return "funcref";
    case ValType::ExternRef: return "externref";
  }
  return "?";
}

// Builds a readable signature. For example, params {I32, I64} and results {F32} give "(" + "i32" +
// " i64" + ") -> (" + "f32" + ")", which is "(i32 i64) -> (f32)". An empty type gives "() -> ()".
std::string to_string(const FuncType& type) {
  std::string s = "(";
  for (std::size_t i = 0; i < type.params.size(); ++i) s += (i ? " " : "") + std::string(to_string(type.params[i]));
  s += ") -> (";
  for (std::size_t i = 0; i < type.results.size(); ++i) s += (i ? " " : "") + std::string(to_string(type.results[i]));
  return s + ")";
}

// Names each kind of import or export. Tag has a name here even though the loader refuses tag
// imports, tag exports and the tag section as unsupported.
const char* to_string(ExternKind kind) {
  switch (kind) {
    case ExternKind::Func: return "function";
    case ExternKind::Table: return "table";
    case ExternKind::Memory: return "memory";
    case ExternKind::Global: return "global";
    case ExternKind::Tag: return "tag";
  }
  return "?";
}

namespace {

// The exception thrown from any depth of the loader or body compiler. load_module catches it and
// turns it into an error Result, with `kind` choosing among Malformed, Invalid, Unsupported and
// Limit.
struct Failure {
  ErrorKind kind;
  std::string message;
};

// Malformed means the bytes break the encoding, and Invalid means a well-encoded module fails
// validation. All four helpers are noreturn, so value-returning callers such as val_type_from can
// end on one of them without a return after it.
[[noreturn]] void malformed(std::string msg) { throw Failure{ErrorKind::Malformed, std::move(msg)}; }
[[noreturn]] void invalid(std::string msg) { throw Failure{ErrorKind::Invalid, std::move(msg)}; }
// The caller passes only the feature name. For example, "SIMD" becomes "SIMD is not supported".
[[noreturn]] void unsupported(std::string feature) {
  throw Failure{ErrorKind::Unsupported, feature + " is not supported"};
}
// For example, over_limit("types") reports "module exceeds the limit on types".
[[noreturn]] void over_limit(std::string what) { throw Failure{ErrorKind::Limit, "module exceeds the limit on " + what}; }

// A cursor over [p_, end_) that checks the bytes left before every read and throws malformed on a
// shortage, so it never reads past end_. Sections and function bodies each get their own Reader
// bounded to their declared size. That way an overrun ends in "unexpected end", and a short read
// shows up in the caller's done() check.
class Reader {
 public:
  Reader(const std::uint8_t* p, const std::uint8_t* end) : p_(p), end_(end) {}
  // True when every byte up to end_ has been consumed. Callers use it to detect leftover bytes in
  // a section or body.
  bool done() const { return p_ == end_; }
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
  const std::uint8_t* pos() const { return p_; }

  // Reads one byte and advances; at the end it throws instead of returning a value.
  std::uint8_t byte() {
    if (p_ == end_) malformed("unexpected end");
    return *p_++;
  }
  // Reads at most 5 bytes, and the fifth may carry only 4 payload bits. For example, 0x80 0x80
  // 0x80 0x80 0x10 is refused as "integer too large", because 0x10 >> 4 is 1.
  std::uint32_t u32() {
    std::uint64_t v;
    auto s = read_uleb(p_, end_, 32, v);
    if (s != LebStatus::Ok) malformed(leb_message(s));
    return static_cast<std::uint32_t>(v);
  }
  // The 32-bit signed read already sign-extends into 64 bits, and its last-byte check forces
  // unused bits to match the sign, so narrowing to int32 loses nothing.
  std::int32_t s32() {
    std::int64_t v;
    auto s = read_sleb(p_, end_, 32, v);
    if (s != LebStatus::Ok) malformed(leb_message(s));
    return static_cast<std::int32_t>(v);
  }
  // Used for block types. Returning 64 bits keeps a type index up to 2^32-1 apart from the
  // negative codes for "no result" and single value types.
  std::int64_t s33() {
    std::int64_t v;
    auto s = read_sleb(p_, end_, 33, v);
    if (s != LebStatus::Ok) malformed(leb_message(s));
    return v;
  }
  std::int64_t s64() {
    std::int64_t v;
    auto s = read_sleb(p_, end_, 64, v);
    if (s != LebStatus::Ok) malformed(leb_message(s));
    return v;
  }
  // Assembles n bytes little-endian without any float conversion, so f32/f64 constants keep their
  // exact bit patterns. For example, bytes 01 00 00 00 give 1. It is also used for the 4-byte
  // version field.
  std::uint64_t fixed(int n) {
    if (left() < static_cast<std::size_t>(n)) malformed("unexpected end");
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p_[i]) << (8 * i);
    p_ += n;
    return v;
  }
  // Returns the start of an n-byte run and skips past it. Callers that need the data copy it out
  // through the returned pointer.
  const std::uint8_t* take(std::size_t n) {
    if (left() < n) malformed("unexpected end");
    const std::uint8_t* start = p_;
    p_ += n;
    return start;
  }
  // Reads a length-prefixed name and requires UTF-8. The explicit bound check gives a more
  // specific message than the one inside take.
  std::string name() {
    std::uint32_t n = u32();
    if (left() < n) malformed("unexpected end (length out of bounds)");
    const std::uint8_t* s = take(n);
    if (!is_utf8(s, n)) malformed("malformed UTF-8 encoding");
    return std::string(reinterpret_cast<const char*>(s), n);
  }
  // A vector length: each entry takes at least one byte, so a count past the bytes left is malformed.
  std::uint32_t count(std::uint32_t limit, const char* what) {
    std::uint32_t n = u32();
    if (n > left()) malformed("unexpected end (length out of bounds)");
    // The check against the bytes left runs first. A count that is both too long for the data and
    // over the limit is therefore reported as malformed, not as a limit.
    if (n > limit) over_limit(what);
    return n;
  }

 private:
  // Current read position; it only moves forward and never passes end_.
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// Decodes a value-type byte. Encodings that belong to proposals this engine does not run are
// reported as Unsupported, naming the feature, and any other unknown byte as malformed.
ValType val_type_from(std::uint8_t b) {
  switch (b) {
    case 0x7F: return ValType::I32;
    case 0x7E: return ValType::I64;
    case 0x7D: return ValType::F32;
    case 0x7C: return ValType::F64;
    case 0x70: return ValType::FuncRef;
    case 0x6F: return ValType::ExternRef;
    case 0x7B: unsupported("SIMD (v128)");
    case 0x64:
    case 0x63: unsupported("typed function references");
    default:
      if (b >= 0x65 && b <= 0x6E) unsupported("garbage collection types");
      if (b == 0x69) unsupported("exception references");
      malformed("malformed value type");
  }
}

ValType read_val_type(Reader& r) { return val_type_from(r.byte()); }

ValType read_ref_type(Reader& r) {
  std::uint8_t b = r.byte();
  if (b == 0x70) return ValType::FuncRef;
  if (b == 0x6F) return ValType::ExternRef;
  if (b == 0x64 || b == 0x63) unsupported("typed function references");
  malformed("malformed reference type");
}

// Flag 0 means only a minimum follows, and flag 1 means a minimum and a maximum follow. Flag
// values of the shared and 64-bit variants are refused as Unsupported before the generic check. So
// a memory with flag 0x03 is Unsupported, while a table with flag 0x02 is malformed.
Limits read_limits(Reader& r, bool memory) {
  std::uint8_t flags = r.byte();
  if (memory) {
    if (flags == 0x02 || flags == 0x03) unsupported("shared memory (threads)");
    if (flags >= 0x04 && flags <= 0x07) unsupported("64-bit memory");
  } else if (flags >= 0x04 && flags <= 0x07) {
    unsupported("64-bit tables");
  }
  if (flags > 1) malformed("integer too large (malformed limits flags)");
  Limits l;
  l.min = r.u32();
  if (flags == 1) l.max = r.u32();
  return l;
}

// 65536 pages of 64 KiB make 4 GiB. Both bounds are capped, and max must not be below min; for
// example, min 2 with max 1 is invalid.
void check_memory_limits(const Limits& l) {
  if (l.min > 65536) invalid("memory size must be at most 65536 pages (4GiB)");
  if (l.max && *l.max > 65536) invalid("memory size must be at most 65536 pages (4GiB)");
  if (l.max && *l.max < l.min) invalid("size minimum must not be greater than maximum");
}

// Tables need only max ≥ min; their minimum is not capped here.
void check_table_limits(const Limits& l) {
  if (l.max && *l.max < l.min) invalid("size minimum must not be greater than maximum");
}

// A value type followed by a mutability byte, where 0 is constant and 1 is mutable. Any other byte
// is malformed.
GlobalType read_global_type(Reader& r) {
  GlobalType g;
  g.type = read_val_type(r);
  std::uint8_t m = r.byte();
  if (m > 1) malformed("malformed mutability");
  g.mutable_ = m == 1;
  return g;
}

// Refuses, naming the feature, the opcodes of proposals this engine does not run.
[[noreturn]] void refuse_opcode(std::uint8_t b) {
  switch (b) {
    case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x18: case 0x19: case 0x1F:
      unsupported("exception handling");
    case 0x12: case 0x13: unsupported("tail calls");
    case 0x14: case 0x15: case 0xD3: case 0xD4: case 0xD5: case 0xD6: unsupported("typed function references");
    case 0xFB: unsupported("garbage collection");
    case 0xFD: unsupported("SIMD");
    case 0xFE: unsupported("threads");
    // Any byte that no handler recognised and that belongs to no known proposal is an illegal
    // opcode.
    default: malformed("illegal opcode");
  }
}

// Builds one Module section by section. Each read_* appends to m_ and relies on earlier sections
// already being in place: types before the imports and functions that name them, and imported
// globals before the constant expressions that read them. The cross-section state below carries
// counts and declarations from earlier sections to later checks.
class Loader {
 public:
  // limits_ is held by reference, so a Loader must not outlive the LoadLimits it was given.
  // load_module keeps both alive for the whole call.
  Loader(std::span<const std::uint8_t> bytes, const LoadLimits& limits)
      : bytes_(bytes), limits_(limits), m_(std::make_shared<Module>()) {}

  std::shared_ptr<const Module> run();

 private:
  void read_types(Reader& r);
  void read_imports(Reader& r);
  void read_functions(Reader& r);
  void read_tables(Reader& r);
  void read_memories(Reader& r);
  void read_globals(Reader& r);
  void read_exports(Reader& r);
  void read_start(Reader& r);
  void read_elems(Reader& r);
  void read_data_count(Reader& r);
  void read_code(Reader& r);
  void read_datas(Reader& r);
  ConstExpr read_const_expr(Reader& r, ValType expected);
  void compile_body(Reader& r, Function& f);
  // Checks that a type index names an existing entry and returns it unchanged, so call sites can
  // wrap reads in one expression.
  std::uint32_t type_index(std::uint32_t idx) {
    if (idx >= m_->types.size()) invalid("unknown type " + std::to_string(idx));
    return idx;
  }

  std::span<const std::uint8_t> bytes_;
  const LoadLimits& limits_;
  std::shared_ptr<Module> m_;
  // The count from the function section. read_code and the end of run compare it with the code
  // section's entry count.
  std::uint32_t declared_funcs_ = 0;
  bool seen_function_section_ = false;
  // Empty until a data count section is read. Bodies need it for memory.init and data.drop, and
  // run compares it with the number of data segments.
  std::optional<std::uint32_t> data_count_;
  // Filled by function exports, element segment items and ref.func in constant expressions. All of
  // these sections rank before the code section, so the set is complete by the time any body is
  // compiled.
  std::unordered_set<std::uint32_t> refs_;  // functions that ref.func may name in bodies
  // Set once a code section is read, so run can report a function section with no matching code.
  bool saw_code_ = false;
};

// Reads instructions up to the end byte 0x0B and accepts exactly one of them. For example,
// "i32.const 5 end" gives a Value of type I32 with bits 5. A bare "end" is refused as empty, and
// two instructions are refused as yielding more than one value. The produced type is then compared
// with `expected`.
ConstExpr Loader::read_const_expr(Reader& r, ValType expected) {
  ConstExpr e;
  bool have = false;
  for (;;) {
    std::uint8_t b = r.byte();
    if (b == 0x0B) break;
    if (have) invalid("type mismatch (constant expression yields more than one value)");
    have = true;
    switch (b) {
      // The i32 pattern is zero-extended into the 64-bit field: s32 -1 is stored as 0xFFFFFFFF,
      // not as all ones.
      case 0x41: e.type = ValType::I32; e.bits = static_cast<std::uint32_t>(r.s32()); break;
      case 0x42: e.type = ValType::I64; e.bits = static_cast<std::uint64_t>(r.s64()); break;
      case 0x43: e.type = ValType::F32; e.bits = r.fixed(4); break;
      case 0x44: e.type = ValType::F64; e.bits = r.fixed(8); break;
      // ref.null keeps bits 0 and takes its type from the immediate, so it must match `expected`
      // exactly.
      case 0xD0: e.kind = ConstExpr::Kind::RefNull; e.type = read_ref_type(r); break;
      case 0xD2: {
        e.kind = ConstExpr::Kind::RefFunc;
        e.type = ValType::FuncRef;
        e.index = r.u32();
        if (e.index >= m_->func_types.size()) invalid("unknown function " + std::to_string(e.index));
        // A ref.func in any constant expression declares that function for later ref.func
        // instructions in bodies.
        refs_.insert(e.index);
        break;
      }
      case 0x23: {
        e.kind = ConstExpr::Kind::GlobalGet;
        e.index = r.u32();
        // Only imported globals may be read here, because defined ones are still being built. With
        // 2 imported globals, index 2 is already unknown. The global must also be immutable.
        if (e.index >= m_->num_imported_globals) invalid("unknown global " + std::to_string(e.index));
        const auto& g = m_->globals[e.index].type;
        if (g.mutable_) invalid("constant expression required");
        e.type = g.type;
        break;
      }
      // Arithmetic on constants (i32/i64 add, sub and mul) is refused as non-constant rather than
      // evaluated.
      case 0x6A: case 0x6B: case 0x6C: case 0x7C: case 0x7D: case 0x7E:
        invalid("constant expression required");
      default:
        // The prefixed SIMD, threads and GC opcodes are reported as unsupported; any other byte is
        // simply not a constant instruction.
        if (b == 0xFD || b == 0xFE || b == 0xFB) refuse_opcode(b);
        invalid("constant expression required");
    }
  }
  if (!have) invalid("type mismatch (empty constant expression)");
  if (e.type != expected) invalid("type mismatch in constant expression");
  return e;
}

// Every entry must use the function-type form 0x60. The composite forms of the GC proposal are
// refused as unsupported. Parameter and result lists are each bounded by max_params.
void Loader::read_types(Reader& r) {
  std::uint32_t n = r.count(limits_.max_types, "types");
  m_->types.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint8_t form = r.byte();
    if (form == 0x4E || form == 0x4F || form == 0x50 || form == 0x5E || form == 0x5F)
      unsupported("garbage collection types");
    if (form != 0x60) malformed("integer representation too long (malformed function type)");
    FuncType t;
    std::uint32_t np = r.count(limits_.max_params, "function parameters");
    for (std::uint32_t k = 0; k < np; ++k) t.params.push_back(read_val_type(r));
    std::uint32_t nr = r.count(limits_.max_params, "function results");
    for (std::uint32_t k = 0; k < nr; ++k) t.results.push_back(read_val_type(r));
    m_->types.push_back(std::move(t));
  }
}

// Each import is appended both to the import list and to its kind's index space (func_types,
// tables, memories or globals). Imports therefore hold the low indices of each space, and
// num_imported_* mark where defined entries begin.
void Loader::read_imports(Reader& r) {
  std::uint32_t n = r.count(limits_.max_imports, "imports");
  for (std::uint32_t i = 0; i < n; ++i) {
    Import im;
    im.module = r.name();
    im.name = r.name();
    std::uint8_t kind = r.byte();
    switch (kind) {
      case 0:
        im.kind = ExternKind::Func;
        im.func_type = type_index(r.u32());
        // read_code later looks up a defined function's type at num_imported_funcs + i, which
        // relies on imported function types being pushed first.
        m_->func_types.push_back(im.func_type);
        ++m_->num_imported_funcs;
        break;
      case 1:
        im.kind = ExternKind::Table;
        im.table.elem = read_ref_type(r);
        im.table.limits = read_limits(r, false);
        check_table_limits(im.table.limits);
        m_->tables.push_back(im.table);
        ++m_->num_imported_tables;
        break;
      case 2:
        im.kind = ExternKind::Memory;
        im.memory.limits = read_limits(r, true);
        check_memory_limits(im.memory.limits);
        m_->memories.push_back(im.memory);
        ++m_->num_imported_memories;
        break;
      case 3:
        im.kind = ExternKind::Global;
        im.global = read_global_type(r);
        // An imported global gets an empty init expression, which is never evaluated.
        m_->globals.push_back(Global{im.global, {}});
        ++m_->num_imported_globals;
        break;
      case 4: unsupported("exception handling (tag imports)");
      default: malformed("malformed import kind");
    }
    m_->imports.push_back(std::move(im));
  }
  // These totals are checked after the loop, because each import adds at most one entry to one
  // space and count() has already bounded the import count.
  if (m_->func_types.size() > limits_.max_functions) over_limit("functions");
  if (m_->tables.size() > limits_.max_tables) over_limit("tables");
  if (m_->globals.size() > limits_.max_globals) over_limit("globals");
}

// Declares the type of each defined function. Imported and defined functions together must stay
// within max_functions; for example, with 10 imported functions, a declared count equal to the
// limit is refused.
void Loader::read_functions(Reader& r) {
  std::uint32_t n = r.count(limits_.max_functions, "functions");
  if (m_->func_types.size() + n > limits_.max_functions) over_limit("functions");
  seen_function_section_ = true;
  declared_funcs_ = n;
  for (std::uint32_t i = 0; i < n; ++i) m_->func_types.push_back(type_index(r.u32()));
}

// Defined tables join imported ones in one index space, and the combined count is bounded.
void Loader::read_tables(Reader& r) {
  std::uint32_t n = r.count(limits_.max_tables, "tables");
  if (m_->tables.size() + n > limits_.max_tables) over_limit("tables");
  for (std::uint32_t i = 0; i < n; ++i) {
    TableType t;
    t.elem = read_ref_type(r);
    t.limits = read_limits(r, false);
    check_table_limits(t.limits);
    m_->tables.push_back(t);
  }
}

// Defined memories are appended after imported ones. run refuses more than one memory in total
// after this section.
void Loader::read_memories(Reader& r) {
  std::uint32_t n = r.count(limits_.max_tables, "memories");
  for (std::uint32_t i = 0; i < n; ++i) {
    MemoryType t;
    t.limits = read_limits(r, true);
    check_memory_limits(t.limits);
    m_->memories.push_back(t);
  }
}

// Each initializer is checked against the declared value type. It can read only imported globals,
// never the globals defined here.
void Loader::read_globals(Reader& r) {
  std::uint32_t n = r.count(limits_.max_globals, "globals");
  if (m_->globals.size() + n > limits_.max_globals) over_limit("globals");
  for (std::uint32_t i = 0; i < n; ++i) {
    Global g;
    g.type = read_global_type(r);
    g.init = read_const_expr(r, g.type.type);
    m_->globals.push_back(g);
  }
}

// Indices are checked against the index spaces as they stand, which include every earlier section.
// An exported function joins refs_. A duplicate name is detected only after the kind and index
// pass, so an index error takes precedence.
void Loader::read_exports(Reader& r) {
  std::uint32_t n = r.count(limits_.max_exports, "exports");
  std::unordered_set<std::string> names;
  for (std::uint32_t i = 0; i < n; ++i) {
    Export e;
    e.name = r.name();
    std::uint8_t kind = r.byte();
    e.index = r.u32();
    switch (kind) {
      case 0:
        e.kind = ExternKind::Func;
        if (e.index >= m_->func_types.size()) invalid("unknown function " + std::to_string(e.index));
        refs_.insert(e.index);
        break;
      case 1:
        e.kind = ExternKind::Table;
        if (e.index >= m_->tables.size()) invalid("unknown table " + std::to_string(e.index));
        break;
      case 2:
        e.kind = ExternKind::Memory;
        if (e.index >= m_->memories.size()) invalid("unknown memory " + std::to_string(e.index));
        break;
      case 3:
        e.kind = ExternKind::Global;
        if (e.index >= m_->globals.size()) invalid("unknown global " + std::to_string(e.index));
        break;
      case 4: unsupported("exception handling (tag exports)");
      default: malformed("malformed export kind");
    }
    if (!names.insert(e.name).second) invalid("duplicate export name");
    m_->exports.push_back(std::move(e));
  }
}

// The start function must exist and have the type [] -> [].
void Loader::read_start(Reader& r) {
  std::uint32_t idx = r.u32();
  if (idx >= m_->func_types.size()) invalid("unknown function " + std::to_string(idx));
  const FuncType& t = m_->func_type(idx);
  if (!t.params.empty() || !t.results.empty()) invalid("start function must have type [] -> []");
  m_->start = idx;
}

// Bit 0 of the flags marks a passive or declarative segment. Bit 1 gives an explicit table index
// when active, or makes the segment declarative when bit 0 is set. Bit 2 gives items as
// expressions instead of function indices. For example, flags 0 is active on table 0 with a
// funcref index list; flags 3 is declarative with an element-kind byte and indices; flags 6 is
// active with an explicit table, a reference type and expressions.
void Loader::read_elems(Reader& r) {
  std::uint32_t n = r.count(limits_.max_segments, "element segments");
  for (std::uint32_t i = 0; i < n; ++i) {
    ElemSegment s;
    std::uint32_t flags = r.u32();
    if (flags > 7) malformed("malformed elements segment kind");
    bool passive_or_decl = flags & 1;
    bool explicit_table = flags & 2;
    bool exprs = flags & 4;
    if (!passive_or_decl) {
      s.mode = SegmentMode::Active;
      if (explicit_table) s.table = r.u32();
      // Even the implicit table 0 must exist, so an active segment in a module without tables is
      // invalid.
      if (s.table >= m_->tables.size()) invalid("unknown table " + std::to_string(s.table));
      s.offset = read_const_expr(r, ValType::I32);
    } else {
      s.mode = explicit_table ? SegmentMode::Declarative : SegmentMode::Passive;
    }
    if (passive_or_decl || explicit_table) {
      if (exprs) {
        s.type = read_ref_type(r);
      } else {
        // Only element kind 0x00 is accepted here, and it means funcref.
        if (r.byte() != 0x00) malformed("malformed element kind");
        s.type = ValType::FuncRef;
      }
    }
    std::uint32_t count = r.count(limits_.max_segment_items, "element segment items");
    s.items.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
      if (exprs) {
        s.items.push_back(read_const_expr(r, s.type));
      } else {
        ConstExpr e;
        e.kind = ConstExpr::Kind::RefFunc;
        e.type = ValType::FuncRef;
        e.index = r.u32();
        if (e.index >= m_->func_types.size()) invalid("unknown function " + std::to_string(e.index));
        refs_.insert(e.index);
        s.items.push_back(e);
      }
    }
    // Only an active segment is matched against its table's element type; passive and declarative
    // segments name no table.
    if (s.mode == SegmentMode::Active && m_->tables[s.table].elem != s.type) invalid("type mismatch (element segment)");
    m_->elems.push_back(std::move(s));
  }
}

// Only records the count. read_datas and the end of run check it against the actual data segments.
void Loader::read_data_count(Reader& r) { data_count_ = r.u32(); }

// Flags 0 means active on memory 0, 1 means passive, and 2 means active with an explicit memory
// index. A length-prefixed run of raw bytes follows and is copied into the segment.
void Loader::read_datas(Reader& r) {
  std::uint32_t n = r.count(limits_.max_segments, "data segments");
  // A mismatch is caught here when a data section exists. A data count with no data section at all
  // is caught at the end of run.
  if (data_count_ && *data_count_ != n) malformed("data count and data section have inconsistent lengths");
  for (std::uint32_t i = 0; i < n; ++i) {
    DataSegment s;
    std::uint32_t flags = r.u32();
    if (flags > 2) malformed("malformed data segment kind");
    if (flags == 1) {
      s.mode = SegmentMode::Passive;
    } else {
      s.mode = SegmentMode::Active;
      if (flags == 2) s.memory = r.u32();
      if (s.memory >= m_->memories.size()) invalid("unknown memory " + std::to_string(s.memory));
      s.offset = read_const_expr(r, ValType::I32);
    }
    std::uint32_t len = r.u32();
    if (len > r.left()) malformed("unexpected end of section or function (length out of bounds)");
    const std::uint8_t* p = r.take(len);
    s.bytes.assign(p, p + len);
    m_->datas.push_back(std::move(s));
  }
}

// Each entry is a size-prefixed body read through its own bounded Reader, so a body cannot run
// into the next one. Locals come as (count, type) groups appended after the parameters in
// local_types.
void Loader::read_code(Reader& r) {
  std::uint32_t n = r.count(limits_.max_functions, "functions");
  // With no function section declared_funcs_ is 0, so any non-empty code section is malformed.
  if (n != declared_funcs_) malformed("function and code section have inconsistent lengths");
  saw_code_ = true;
  m_->functions.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t size = r.u32();
    if (size > r.left()) malformed("unexpected end of section or function");
    if (size > limits_.max_body_bytes) over_limit("function body size");
    // The body gets its own Reader bounded to `size`, and the outer reader skips the whole body,
    // whatever compile_body consumes.
    Reader body(r.pos(), r.pos() + size);
    r.take(size);
    Function& f = m_->functions[i];
    // Defined functions follow the imported ones in func_types.
    f.type = m_->func_types[m_->num_imported_funcs + i];
    const FuncType& t = m_->types[f.type];
    f.local_types = t.params;
    f.num_params = static_cast<std::uint32_t>(t.params.size());
    f.num_results = static_cast<std::uint32_t>(t.results.size());
    std::uint32_t groups = body.count(limits_.max_locals, "locals");
    // The running total is 64-bit, so group counts cannot wrap before the checks. With 2
    // parameters and a single group of 60000, total is 60002, which is over the default limit of
    // 50000.
    std::uint64_t total = f.num_params;
    for (std::uint32_t g = 0; g < groups; ++g) {
      std::uint32_t cnt = body.u32();
      total += cnt;
      if (total > 0xFFFFFFFFu) malformed("too many locals");
      if (total > limits_.max_locals) over_limit("locals");
      ValType vt = read_val_type(body);
      // This runs only after both checks pass, so local_types never grows past max_locals entries.
      f.local_types.insert(f.local_types.end(), cnt, vt);
    }
    f.num_locals = static_cast<std::uint32_t>(f.local_types.size());
    compile_body(body, f);
  }
}

// ---- function bodies -------------------------------------------------------------------------

constexpr std::uint8_t kUnknown = 0;  // the polymorphic type of unreachable code

// An If becomes Else once its else arm starts. That lets end skip the if-without-else type check.
enum class CtrlKind : std::uint8_t { Func, Block, Loop, If, Else };

// One entry per open block, the function itself included.
struct Ctrl {
  CtrlKind kind;
  std::int64_t block_type;  // -64: none, < 0: one value type, >= 0: type index
  std::uint32_t height;     // operand count below this block's params
  // Set after an unconditional branch, return or unreachable. From then on, popping at `height`
  // yields kUnknown instead of failing.
  bool unreachable = false;
  // The loop branch target. For an If it is reset to just after the BrUnless.
  std::uint32_t start_pc = 0;
  // Index of the BrUnless to patch at else or end, or UINT32_MAX when none was emitted.
  std::uint32_t else_fixup = UINT32_MAX;
  // Start of this block's pending forward branches in fixups_; earlier entries belong to enclosing
  // blocks.
  std::uint32_t fixups_begin = 0;
  // The value type when block_type encodes a single result.
  ValType single = ValType::I32;
};

// `depth` is an absolute index into ctrls_ counted from the bottom, not a relative label. It
// therefore stays valid while inner blocks open and close.
struct Fixup {
  std::uint32_t op_index;
  std::uint32_t depth;
};

// Validates a body and emits its Ops in a single pass. vals_ holds operand types (kUnknown in
// unreachable code), ctrls_ holds the open blocks, and fixups_ holds forward branches waiting for
// their block's end. Types are tracked in dead code too, but Ops are emitted only while the
// current block is live.
class BodyCompiler {
 public:
  BodyCompiler(const Module& m, Function& f, const LoadLimits& limits, std::optional<std::uint32_t> data_count,
               const std::unordered_set<std::uint32_t>& refs)
      : m_(m), f_(f), limits_(limits), data_count_(data_count), refs_(refs) {}

  void run(Reader& r);

 private:
  // Only blocks typed by a type index have parameters.
  std::span<const ValType> in_types(const Ctrl& c) const {
    if (c.block_type >= 0) return m_.types[static_cast<std::size_t>(c.block_type)].params;
    return {};
  }
  // The function frame uses the function's results. A block type of -64 (byte 0x40) has none, and
  // any other negative code is one value.
  std::span<const ValType> out_types(const Ctrl& c) const {
    if (c.kind == CtrlKind::Func) return m_.types[f_.type].results;
    if (c.block_type >= 0) return m_.types[static_cast<std::size_t>(c.block_type)].results;
    if (c.block_type == -64) return {};
    return {&c.single, 1};
  }
  // A branch to a loop goes back to its start and so carries the loop's parameters; a branch to
  // any other block carries its results.
  std::span<const ValType> label_types(const Ctrl& c) const {
    return c.kind == CtrlKind::Loop ? in_types(c) : out_types(c);
  }

  // Records the peak height for max_height and enforces the operand-height limit at the moment a
  // new peak is reached.
  void push(std::uint8_t t) {
    vals_.push_back(t);
    if (vals_.size() > max_vals_) {
      max_vals_ = vals_.size();
      if (max_vals_ > limits_.max_operand_height) over_limit("operand stack height");
    }
  }
  void push(ValType t) { push(static_cast<std::uint8_t>(t)); }
  // Never pops below the current block's height. In unreachable code it yields kUnknown instead:
  // after a br, "i32.add" pops two unknowns and pushes i32.
  std::uint8_t pop() {
    Ctrl& c = ctrls_.back();
    if (vals_.size() == c.height) {
      if (c.unreachable) return kUnknown;
      invalid("type mismatch (operand stack underflow)");
    }
    std::uint8_t t = vals_.back();
    vals_.pop_back();
    return t;
  }
  // kUnknown matches any expected type.
  std::uint8_t pop(ValType expect) {
    std::uint8_t t = pop();
    if (t != kUnknown && t != static_cast<std::uint8_t>(expect))
      invalid(std::string("type mismatch: expected ") + to_string(expect) + ", got " + to_string(static_cast<ValType>(t)));
    return t;
  }
  // The last type is on top, so the list is popped in reverse.
  void pop_types(std::span<const ValType> ts) {
    for (std::size_t i = ts.size(); i-- > 0;) pop(ts[i]);
  }
  void push_types(std::span<const ValType> ts) {
    for (ValType t : ts) push(t);
  }
  // Drops the operands above the block's height and makes the rest of the block polymorphic.
  void set_unreachable() {
    vals_.resize(ctrls_.back().height);
    ctrls_.back().unreachable = true;
  }
  bool live() const { return !ctrls_.back().unreachable; }

  // Returns the new Op's index so branches can patch it later.
  std::uint32_t emit(OpCode c, std::uint32_t a = 0, std::uint64_t b = 0, std::uint16_t x = 0) {
    Op o;
    o.code = op(c);
    o.a = a;
    o.b = b;
    o.x = x;
    f_.code.push_back(o);
    return static_cast<std::uint32_t>(f_.code.size() - 1);
  }
  std::uint32_t pc() const { return static_cast<std::uint32_t>(f_.code.size()); }

  // Pops the block's parameters from the enclosing frame, records the height below them, then
  // pushes them back inside the new frame. For example, for a block of type (i32 i64) -> () over
  // [f32 i32 i64], height becomes 1.
  void push_ctrl(CtrlKind kind, std::int64_t bt) {
    if (ctrls_.size() >= limits_.max_nesting) over_limit("block nesting");
    Ctrl c{kind, bt, 0};
    // A one-value block type comes back from its s33 through & 0x7F: -1 gives 0x7F (i32), and -4
    // gives 0x7C (f64).
    if (bt < 0 && bt != -64) c.single = static_cast<ValType>(static_cast<std::uint8_t>(bt & 0x7F));
    auto ins = in_types(c);
    pop_types(ins);
    c.height = static_cast<std::uint32_t>(vals_.size());
    c.start_pc = pc();
    c.fixups_begin = static_cast<std::uint32_t>(fixups_.size());
    ctrls_.push_back(c);
    push_types(ins);
  }

  // A non-negative value must be an existing type index, and -64 means no result. Otherwise the
  // low seven bits must decode as a value type, and val_type_from throws if they do not.
  std::int64_t read_block_type(Reader& r) {
    std::int64_t v = r.s33();
    if (v >= 0) {
      if (v >= static_cast<std::int64_t>(m_.types.size())) invalid("unknown type");
      return v;
    }
    if (v == -64) return v;
    std::uint8_t b = static_cast<std::uint8_t>(v & 0x7F);
    val_type_from(b);
    return v;
  }

  // Emits the jump for a branch to label `depth`; `op_index` is patched when the label is a
  // forward one. Height and arity are packed into b; x bit 0 says values must move down.
  void encode_branch(Op& o, std::uint32_t depth, std::uint32_t op_index) {
    // depth is relative: 0 is the innermost open block.
    Ctrl& c = ctrls_[ctrls_.size() - 1 - depth];
    std::uint32_t arity = static_cast<std::uint32_t>(label_types(c).size());
    // Heights include num_locals, so branch heights count the function's locals below the
    // operands. For example, with 3 locals, c.height 2 and arity 1, b is 5 | (1 << 32). If vals_
    // holds 3 entries, cur is 6, which equals 5 + 1, so x stays 0 and no values move.
    std::uint32_t height = f_.num_locals + c.height;
    o.b = static_cast<std::uint64_t>(height) | (static_cast<std::uint64_t>(arity) << 32);
    std::uint32_t cur = f_.num_locals + static_cast<std::uint32_t>(vals_.size());
    o.x = (cur != height + arity) ? 1 : 0;
    // A loop's target is already known. Forward targets get a fixup with the absolute depth and
    // are patched at that block's end.
    if (c.kind == CtrlKind::Loop) {
      o.a = c.start_pc;
      o.x |= 2;  // backward: check the deadline
    } else {
      fixups_.push_back(Fixup{op_index, static_cast<std::uint32_t>(ctrls_.size() - 1 - depth)});
    }
  }

  // The relative label must name an open block, the function frame included.
  std::uint32_t label(Reader& r) {
    std::uint32_t l = r.u32();
    if (l >= ctrls_.size()) invalid("unknown label");
    return l;
  }

  // The alignment exponent may not exceed the natural one. For example, i64.load has natural 3, so
  // align 4 (16 bytes > 8) is invalid. Exponents of 32 and up are refused before the shift. A
  // memory must exist.
  void memarg(Reader& r, std::uint32_t natural_align, std::uint32_t& offset) {
    std::uint32_t align = r.u32();
    offset = r.u32();
    if (m_.memories.empty()) invalid("unknown memory 0");
    if (align >= 32 || (1u << align) > (1u << natural_align)) invalid("alignment must not be larger than natural");
  }
  void need_memory() {
    if (m_.memories.empty()) invalid("unknown memory 0");
  }
  void zero_byte(Reader& r) {
    if (r.byte() != 0) malformed("zero byte expected");
  }
  void need_table(std::uint32_t t) {
    if (t >= m_.tables.size()) invalid("unknown table " + std::to_string(t));
  }
  // Bodies precede the data section, so data indices can only be checked through a data count
  // section. Without one, they are malformed.
  void need_data(std::uint32_t d) {
    if (!data_count_) malformed("data count section required");
    if (d >= *data_count_) invalid("unknown data segment " + std::to_string(d));
  }
  void need_elem(std::uint32_t e) {
    if (e >= m_.elems.size()) invalid("unknown elem segment " + std::to_string(e));
  }

  // Operand types are updated even in dead code; the Op is emitted only when live.
  void unary(ValType in, ValType out, OpCode c) {
    pop(in);
    push(out);
    if (live()) emit(c);
  }
  void binary(ValType in, ValType out, OpCode c) {
    pop(in);
    pop(in);
    push(out);
    if (live()) emit(c);
  }

  const Module& m_;
  Function& f_;
  const LoadLimits& limits_;
  std::optional<std::uint32_t> data_count_;
  const std::unordered_set<std::uint32_t>& refs_;
  std::vector<std::uint8_t> vals_;
  std::vector<Ctrl> ctrls_;
  std::vector<Fixup> fixups_;
  std::size_t max_vals_ = 0;
};

// Starts with the function frame and loops until the function's own end pops it. The reserve is a
// size hint of one Op per remaining body byte.
void BodyCompiler::run(Reader& r) {
  ctrls_.push_back(Ctrl{CtrlKind::Func, -64, 0});
  f_.code.reserve(r.left());
  while (!ctrls_.empty()) {
    if (r.done()) malformed("unexpected end of section or function");
    std::uint8_t b = r.byte();
    // Opcodes 0x45–0xC4 map in order onto consecutive OpCode values from I32Eqz. For example, 0x6A
    // i32.add becomes I32Eqz + 37.
    if (b >= 0x45 && b <= 0xC4) {
      OpCode c = static_cast<OpCode>(op(OpCode::I32Eqz) + (b - 0x45));
      using V = ValType;
      // The ranges follow the binary format's numeric layout: 0x46–0x4F are i32 comparisons and
      // 0x67–0x69 are the unary i32 bit counts.
      if (b == 0x45) unary(V::I32, V::I32, c);
      else if (b <= 0x4F) binary(V::I32, V::I32, c);
      else if (b == 0x50) unary(V::I64, V::I32, c);
      else if (b <= 0x5A) binary(V::I64, V::I32, c);
      else if (b <= 0x60) binary(V::F32, V::I32, c);
      else if (b <= 0x66) binary(V::F64, V::I32, c);
      else if (b <= 0x69) unary(V::I32, V::I32, c);
      else if (b <= 0x78) binary(V::I32, V::I32, c);
      else if (b <= 0x7B) unary(V::I64, V::I64, c);
      else if (b <= 0x8A) binary(V::I64, V::I64, c);
      else if (b <= 0x91) unary(V::F32, V::F32, c);
      else if (b <= 0x98) binary(V::F32, V::F32, c);
      else if (b <= 0x9F) unary(V::F64, V::F64, c);
      else if (b <= 0xA6) binary(V::F64, V::F64, c);
      else {
        // Covers the conversions 0xA7–0xC4 as {input, output} pairs indexed by b - 0xA7, thirty
        // entries in all. For example, entry 0 (0xA7) takes i64 and gives i32.
        static const V conv[][2] = {
            {V::I64, V::I32},                                                      // a7
            {V::F32, V::I32}, {V::F32, V::I32}, {V::F64, V::I32}, {V::F64, V::I32},  // a8-ab
            {V::I32, V::I64}, {V::I32, V::I64},                                    // ac-ad
            {V::F32, V::I64}, {V::F32, V::I64}, {V::F64, V::I64}, {V::F64, V::I64},  // ae-b1
            {V::I32, V::F32}, {V::I32, V::F32}, {V::I64, V::F32}, {V::I64, V::F32},  // b2-b5
            {V::F64, V::F32},                                                      // b6
            {V::I32, V::F64}, {V::I32, V::F64}, {V::I64, V::F64}, {V::I64, V::F64},  // b7-ba
            {V::F32, V::F64},                                                      // bb
            {V::F32, V::I32}, {V::F64, V::I64}, {V::I32, V::F32}, {V::I64, V::F64},  // bc-bf
            {V::I32, V::I32}, {V::I32, V::I32},                                    // c0-c1
            {V::I64, V::I64}, {V::I64, V::I64}, {V::I64, V::I64},                  // c2-c4
        };
        unary(conv[b - 0xA7][0], conv[b - 0xA7][1], c);
      }
      continue;
    }
    // In the load and store range 0x28–0x3E, `align` gives each opcode's natural alignment
    // exponent and `vt` its value type. For example, 0x2C (index 4) has align 0 and type i32.
    // Loads pop an address and push a value, stores pop the value and then the address, and the
    // offset goes in `a`.
    if (b >= 0x28 && b <= 0x3E) {
      static const std::uint8_t align[] = {2, 3, 2, 3, 0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 2, 3, 2, 3, 0, 1, 0, 1, 2};
      static const ValType vt[] = {ValType::I32, ValType::I64, ValType::F32, ValType::F64, ValType::I32,
                                   ValType::I32, ValType::I32, ValType::I32, ValType::I64, ValType::I64,
                                   ValType::I64, ValType::I64, ValType::I64, ValType::I64, ValType::I32,
                                   ValType::I64, ValType::F32, ValType::F64, ValType::I32, ValType::I32,
                                   ValType::I64, ValType::I64, ValType::I64};
      std::uint32_t offset;
      memarg(r, align[b - 0x28], offset);
      OpCode c = static_cast<OpCode>(op(OpCode::I32Load) + (b - 0x28));
      if (b <= 0x35) {
        pop(ValType::I32);
        push(vt[b - 0x28]);
      } else {
        pop(vt[b - 0x28]);
        pop(ValType::I32);
      }
      if (live()) emit(c, offset);
      continue;
    }
    switch (b) {
      // The trap is emitted only when reached; the rest of the block is then polymorphic.
      case 0x00:
        if (live()) emit(OpCode::Unreachable);
        set_unreachable();
        break;
      // nop emits nothing.
      case 0x01: break;
      case 0x02: push_ctrl(CtrlKind::Block, read_block_type(r)); break;
      case 0x03: push_ctrl(CtrlKind::Loop, read_block_type(r)); break;
      // The condition is popped before push_ctrl so the block's parameters are taken from below
      // it. BrUnless is emitted only when live, and its target is patched at else or at end.
      case 0x04: {
        std::int64_t bt = read_block_type(r);
        pop(ValType::I32);
        bool was_live = live();
        push_ctrl(CtrlKind::If, bt);
        if (was_live) ctrls_.back().else_fixup = emit(OpCode::BrUnless);
        ctrls_.back().start_pc = pc();
        break;
      }
      // The then arm must end with exactly the block's results. When it is live, a Jump to the
      // block end is queued at this depth. The false branch is then redirected to the first Op of
      // the else arm, and the parameters are pushed again for that arm.
      case 0x05: {
        Ctrl& c = ctrls_.back();
        if (c.kind != CtrlKind::If) malformed("else without matching if");
        pop_types(out_types(c));
        if (vals_.size() != c.height) invalid("type mismatch (values remain at end of block)");
        if (!c.unreachable) {
          std::uint32_t j = emit(OpCode::Jump);
          fixups_.push_back(Fixup{j, static_cast<std::uint32_t>(ctrls_.size() - 1)});
        }
        if (c.else_fixup != UINT32_MAX) f_.code[c.else_fixup].a = pc();
        c.else_fixup = UINT32_MAX;
        c.kind = CtrlKind::Else;
        c.unreachable = false;
        push_types(in_types(c));
        break;
      }
      // An if without else implicitly passes its parameters through when false, so they must equal
      // the results. For example, (i32) -> (i32) is accepted and () -> (i32) is invalid.
      case 0x0B: {
        Ctrl& c = ctrls_.back();
        auto outs = out_types(c);
        std::vector<ValType> results(outs.begin(), outs.end());
        pop_types(results);
        if (vals_.size() != c.height) invalid("type mismatch (values remain at end of block)");
        if (c.kind == CtrlKind::If && in_types(c).size() != results.size()) invalid("type mismatch (if without else)");
        if (c.kind == CtrlKind::If) {
          auto ins = in_types(c);
          for (std::size_t i = 0; i < ins.size(); ++i)
            if (ins[i] != results[i]) invalid("type mismatch (if without else)");
        }
        std::uint32_t depth = static_cast<std::uint32_t>(ctrls_.size() - 1);
        std::uint32_t here = pc();
        // At the function's end the target is the emitted Return. br_if and br_table aimed at the
        // function frame therefore land on it.
        if (c.kind == CtrlKind::Func) here = emit(OpCode::Return, f_.num_results);
        // Patch this block's forward branches; keep those aimed at enclosing blocks.
        std::size_t keep = c.fixups_begin;
        for (std::size_t i = c.fixups_begin; i < fixups_.size(); ++i) {
          if (fixups_[i].depth == depth) {
            f_.code[fixups_[i].op_index].a = here;
          } else {
            fixups_[keep++] = fixups_[i];
          }
        }
        fixups_.resize(keep);
        // If the else_fixup is still set, the if had no else arm, so its false branch jumps to the
        // end.
        if (c.else_fixup != UINT32_MAX) f_.code[c.else_fixup].a = here;
        bool func = c.kind == CtrlKind::Func;
        ctrls_.pop_back();
        // The function frame pushes nothing, and the empty control stack ends the loop.
        if (func) break;
        push_types(results);
        break;
      }
      // The Op is emitted before the label values are popped, so encode_branch sees the current
      // height. A branch needing no value move becomes a plain Jump. Loop branches keep Br,
      // because bit 1 of x is set.
      case 0x0C: {
        std::uint32_t l = label(r);
        auto ts = label_types(ctrls_[ctrls_.size() - 1 - l]);
        std::vector<ValType> types(ts.begin(), ts.end());
        if (live()) {
          if (ctrls_[ctrls_.size() - 1 - l].kind == CtrlKind::Func) {
            emit(OpCode::Return, f_.num_results);
          } else {
            std::uint32_t i = emit(OpCode::Br);
            encode_branch(f_.code[i], l, i);
            if (f_.code[i].x == 0) f_.code[i].code = op(OpCode::Jump);
          }
        }
        pop_types(types);
        set_unreachable();
        break;
      }
      // br_if falls through with its values, so they are popped as the label's types and pushed
      // back before encode_branch measures the height.
      case 0x0D: {
        std::uint32_t l = label(r);
        pop(ValType::I32);
        auto ts = label_types(ctrls_[ctrls_.size() - 1 - l]);
        std::vector<ValType> types(ts.begin(), ts.end());
        pop_types(types);
        if (live()) {
          push_types(types);
          std::uint32_t i = emit(OpCode::BrIf);
          encode_branch(f_.code[i], l, i);
        } else {
          push_types(types);
        }
        break;
      }
      // Emits BrTable with a = n, followed by n + 1 Jump entries, one per label plus the default,
      // each then encoded as a branch. Every target must have the default's arity.
      case 0x0E: {
        std::uint32_t n = r.count(UINT32_MAX, "branch table");
        std::vector<std::uint32_t> labels(n);
        for (auto& l : labels) l = label(r);
        std::uint32_t def = label(r);
        pop(ValType::I32);
        std::size_t arity = label_types(ctrls_[ctrls_.size() - 1 - def]).size();
        bool was_live = live();
        if (was_live) {
          std::uint32_t base = emit(OpCode::BrTable, n);
          for (std::uint32_t k = 0; k <= n; ++k) emit(OpCode::Jump);
          for (std::uint32_t k = 0; k <= n; ++k) {
            std::uint32_t idx = base + 1 + k;
            encode_branch(f_.code[idx], k < n ? labels[k] : def, idx);
          }
        }
        for (std::uint32_t k = 0; k <= n; ++k) {
          std::uint32_t l = k < n ? labels[k] : def;
          auto ts = label_types(ctrls_[ctrls_.size() - 1 - l]);
          if (ts.size() != arity) invalid("type mismatch (br_table arity)");
          // Each target checks the operands against its own types without consuming them.
          std::vector<std::uint8_t> saved = vals_;
          std::vector<ValType> types(ts.begin(), ts.end());
          pop_types(types);
          vals_ = std::move(saved);
        }
        {
          auto ts = label_types(ctrls_[ctrls_.size() - 1 - def]);
          std::vector<ValType> types(ts.begin(), ts.end());
          pop_types(types);
        }
        set_unreachable();
        break;
      }
      // Operands are checked against the function's results even in dead code; the Return is
      // emitted only when live.
      case 0x0F: {
        auto ts = m_.types[f_.type].results;
        if (live()) emit(OpCode::Return, f_.num_results);
        pop_types(ts);
        set_unreachable();
        break;
      }
      // Imported and defined functions share one index space, and a is the callee's index.
      case 0x10: {
        std::uint32_t idx = r.u32();
        if (idx >= m_.func_types.size()) invalid("unknown function " + std::to_string(idx));
        const FuncType& t = m_.func_type(idx);
        pop_types(t.params);
        push_types(t.results);
        if (live()) emit(OpCode::Call, idx);
        break;
      }
      // The immediates are the type index, then the table. They are emitted as a = type and b =
      // table, and the callee's index is popped above the arguments.
      case 0x11: {
        std::uint32_t ti = r.u32();
        std::uint32_t table = r.u32();
        need_table(table);
        if (ti >= m_.types.size()) invalid("unknown type " + std::to_string(ti));
        if (m_.tables[table].elem != ValType::FuncRef) invalid("type mismatch (call_indirect needs a funcref table)");
        pop(ValType::I32);
        const FuncType& t = m_.types[ti];
        pop_types(t.params);
        push_types(t.results);
        if (live()) emit(OpCode::CallIndirect, ti, table);
        break;
      }
      // drop accepts an operand of any type.
      case 0x1A:
        pop();
        if (live()) emit(OpCode::Drop);
        break;
      // Untyped select accepts only numeric operands of one type. If one is unknown the other is
      // pushed, and if both are unknown kUnknown is pushed.
      case 0x1B: {
        pop(ValType::I32);
        std::uint8_t t1 = pop();
        std::uint8_t t2 = pop();
        auto is_num = [](std::uint8_t t) { return t == kUnknown || !is_ref(static_cast<ValType>(t)); };
        if (!is_num(t1) || !is_num(t2)) invalid("type mismatch (select needs numeric operands)");
        if (t1 != kUnknown && t2 != kUnknown && t1 != t2) invalid("type mismatch in select");
        push(t1 == kUnknown ? t2 : t1);
        if (live()) emit(OpCode::Select);
        break;
      }
      // Typed select must name exactly one type, which may be a reference type.
      case 0x1C: {
        std::uint32_t n = r.u32();
        if (n != 1) invalid("invalid result arity");
        ValType t = read_val_type(r);
        pop(ValType::I32);
        pop(t);
        pop(t);
        push(t);
        if (live()) emit(OpCode::Select);
        break;
      }
      // Local indices count the parameters first.
      case 0x20: case 0x21: case 0x22: {
        std::uint32_t idx = r.u32();
        if (idx >= f_.num_locals) invalid("unknown local " + std::to_string(idx));
        ValType t = f_.local_types[idx];
        if (b == 0x20) {
          push(t);
          if (live()) emit(OpCode::LocalGet, idx);
        } else if (b == 0x21) {
          pop(t);
          if (live()) emit(OpCode::LocalSet, idx);
        } else {
          pop(t);
          push(t);
          if (live()) emit(OpCode::LocalTee, idx);
        }
        break;
      }
      // global.set needs a mutable global; reads are allowed on any global.
      case 0x23: case 0x24: {
        std::uint32_t idx = r.u32();
        if (idx >= m_.globals.size()) invalid("unknown global " + std::to_string(idx));
        const GlobalType& g = m_.globals[idx].type;
        if (b == 0x23) {
          push(g.type);
          if (live()) emit(OpCode::GlobalGet, idx);
        } else {
          if (!g.mutable_) invalid("global is immutable");
          pop(g.type);
          if (live()) emit(OpCode::GlobalSet, idx);
        }
        break;
      }
      // table.get and table.set use the table's element type for the value operand.
      case 0x25: case 0x26: {
        std::uint32_t t = r.u32();
        need_table(t);
        ValType et = m_.tables[t].elem;
        if (b == 0x25) {
          pop(ValType::I32);
          push(et);
          if (live()) emit(OpCode::TableGet, t);
        } else {
          pop(et);
          pop(ValType::I32);
          if (live()) emit(OpCode::TableSet, t);
        }
        break;
      }
      // memory.size and memory.grow carry a zero byte where a memory index would go.
      case 0x3F:
        zero_byte(r);
        need_memory();
        push(ValType::I32);
        if (live()) emit(OpCode::MemorySize);
        break;
      case 0x40:
        zero_byte(r);
        need_memory();
        pop(ValType::I32);
        push(ValType::I32);
        if (live()) emit(OpCode::MemoryGrow);
        break;
      // Every constant goes in b. An i32 is stored zero-extended, so -1 is 0xFFFFFFFF.
      case 0x41: {
        std::uint64_t v = static_cast<std::uint32_t>(r.s32());
        push(ValType::I32);
        if (live()) emit(OpCode::Const, 0, v);
        break;
      }
      case 0x42: {
        std::uint64_t v = static_cast<std::uint64_t>(r.s64());
        push(ValType::I64);
        if (live()) emit(OpCode::Const, 0, v);
        break;
      }
      case 0x43: {
        std::uint64_t v = r.fixed(4);
        push(ValType::F32);
        if (live()) emit(OpCode::Const, 0, v);
        break;
      }
      case 0x44: {
        std::uint64_t v = r.fixed(8);
        push(ValType::F64);
        if (live()) emit(OpCode::Const, 0, v);
        break;
      }
      // A null reference is emitted as a Const with bits 0, whatever its type.
      case 0xD0: {
        ValType t = read_ref_type(r);
        push(t);
        if (live()) emit(OpCode::Const, 0, 0);
        break;
      }
      // Any reference type is accepted, and so is kUnknown in dead code.
      case 0xD1: {
        std::uint8_t t = pop();
        if (t != kUnknown && !is_ref(static_cast<ValType>(t))) invalid("type mismatch (ref.is_null needs a reference)");
        push(ValType::I32);
        if (live()) emit(OpCode::RefIsNull);
        break;
      }
      // The function must appear in refs_ through an export, an element segment or a constant
      // expression.
      case 0xD2: {
        std::uint32_t idx = r.u32();
        if (idx >= m_.func_types.size()) invalid("unknown function " + std::to_string(idx));
        if (!refs_.count(idx)) invalid("undeclared function reference");
        push(ValType::FuncRef);
        if (live()) emit(OpCode::RefFunc, idx);
        break;
      }
      // Sub-opcodes 0–7 are the saturating truncations, mapped from I32TruncSatF32S + sub; sub
      // below 4 yields i32 and the rest yield i64.
      case 0xFC: {
        std::uint32_t sub = r.u32();
        using V = ValType;
        if (sub <= 7) {
          static const V in[] = {V::F32, V::F32, V::F64, V::F64, V::F32, V::F32, V::F64, V::F64};
          unary(in[sub], sub < 4 ? V::I32 : V::I64, static_cast<OpCode>(op(OpCode::I32TruncSatF32S) + sub));
          break;
        }
        switch (sub) {
          // The segment index comes first, then the zero byte where the memory index would be.
          case 8: {
            std::uint32_t d = r.u32();
            zero_byte(r);
            need_memory();
            need_data(d);
            pop(V::I32); pop(V::I32); pop(V::I32);
            if (live()) emit(OpCode::MemoryInit, d);
            break;
          }
          case 9: {
            std::uint32_t d = r.u32();
            need_data(d);
            if (live()) emit(OpCode::DataDrop, d);
            break;
          }
          case 10:
            zero_byte(r);
            zero_byte(r);
            need_memory();
            pop(V::I32); pop(V::I32); pop(V::I32);
            if (live()) emit(OpCode::MemoryCopy);
            break;
          case 11:
            zero_byte(r);
            need_memory();
            pop(V::I32); pop(V::I32); pop(V::I32);
            if (live()) emit(OpCode::MemoryFill);
            break;
          case 12: {
            std::uint32_t e = r.u32();
            std::uint32_t t = r.u32();
            need_elem(e);
            need_table(t);
            if (m_.elems[e].type != m_.tables[t].elem) invalid("type mismatch (table.init)");
            pop(V::I32); pop(V::I32); pop(V::I32);
            if (live()) emit(OpCode::TableInit, e, t);
            break;
          }
          case 13: {
            std::uint32_t e = r.u32();
            need_elem(e);
            if (live()) emit(OpCode::ElemDrop, e);
            break;
          }
          // The immediates are the destination, then the source, emitted as a = dst and b = src.
          // Both tables must share an element type.
          case 14: {
            std::uint32_t dst = r.u32();
            std::uint32_t src = r.u32();
            need_table(dst);
            need_table(src);
            if (m_.tables[dst].elem != m_.tables[src].elem) invalid("type mismatch (table.copy)");
            pop(V::I32); pop(V::I32); pop(V::I32);
            if (live()) emit(OpCode::TableCopy, dst, src);
            break;
          }
          // Pops the i32 delta, then the initial value, and pushes an i32 result.
          case 15: {
            std::uint32_t t = r.u32();
            need_table(t);
            pop(V::I32);
            pop(m_.tables[t].elem);
            push(V::I32);
            if (live()) emit(OpCode::TableGrow, t);
            break;
          }
          case 16: {
            std::uint32_t t = r.u32();
            need_table(t);
            push(V::I32);
            if (live()) emit(OpCode::TableSize, t);
            break;
          }
          // Pops the count, then the fill value, then the start index.
          case 17: {
            std::uint32_t t = r.u32();
            need_table(t);
            pop(V::I32);
            pop(m_.tables[t].elem);
            pop(V::I32);
            if (live()) emit(OpCode::TableFill, t);
            break;
          }
          default:
            malformed("illegal opcode");
        }
        break;
      }
      default:
        refuse_opcode(b);
    }
  }
  // The function's end must be the last byte of its body.
  if (!r.done()) malformed("section size mismatch (junk after function end)");
  // Branch targets become offsets from the branching instruction.
  for (std::size_t i = 0; i < f_.code.size(); ++i) {
    Op& o = f_.code[i];
    if (o.code == op(OpCode::Jump) || o.code == op(OpCode::Br) || o.code == op(OpCode::BrIf) ||
        o.code == op(OpCode::BrUnless)) {
      // A backward target wraps modulo 2^32. For example, a Jump at 10 aimed at 4 stores
      // 0xFFFFFFFA.
      o.a = static_cast<std::uint32_t>(o.a - i);
    } else if (o.code == op(OpCode::BrTable)) {
      for (std::uint32_t k = 0; k <= o.a; ++k) {
        Op& e = f_.code[i + 1 + k];
        e.a = static_cast<std::uint32_t>(e.a - (i + 1 + k));
      }
      // Skips the table entries just adjusted so they are not treated as standalone branches.
      i += o.a + 1;
    }
  }
  // The frame size is the locals plus the peak operand height seen during compilation.
  f_.max_height = f_.num_locals + static_cast<std::uint32_t>(max_vals_);
  f_.code.shrink_to_fit();
}

// Builds a fresh compiler for each body, so operand, control and fixup state never carries over
// between functions.
void Loader_compile(const Module& m, Function& f, Reader& r, const LoadLimits& limits,
                    std::optional<std::uint32_t> data_count, const std::unordered_set<std::uint32_t>& refs) {
  BodyCompiler c(m, f, limits, data_count, refs);
  c.run(r);
}

void Loader::compile_body(Reader& r, Function& f) { Loader_compile(*m_, f, r, limits_, data_count_, refs_); }

// Orders the sections by rank. The data count section (id 12) ranks between elements and code, so
// code and data move up one. Custom sections never reach here, and ids above 12 are refused first.
int section_rank(std::uint8_t id) {
  static const int rank[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 10};
  return rank[id];
}

// Checks the size limit, the magic bytes and version 1, then reads each section through its own
// bounded Reader.
std::shared_ptr<const Module> Loader::run() {
  if (bytes_.size() > limits_.max_module_bytes) over_limit("module size");
  Reader r(bytes_.data(), bytes_.data() + bytes_.size());
  if (r.left() < 4 || std::memcmp(r.pos(), "\0asm", 4) != 0) malformed("magic header not detected");
  r.take(4);
  if (r.left() < 4) malformed("unknown binary version");
  std::uint32_t version = static_cast<std::uint32_t>(r.fixed(4));
  // Version words of the component model are reported as unsupported rather than as an unknown
  // version.
  if (version == 0x0001000Du || (version & 0xFFFF) == 0x000D) unsupported("the component model");
  if (version != 1) malformed("unknown binary version");
  int last_rank = 0;
  while (!r.done()) {
    std::uint8_t id = r.byte();
    std::uint32_t size = r.u32();
    if (size > r.left()) malformed("section size mismatch (length out of bounds)");
    Reader s(r.pos(), r.pos() + size);
    r.take(size);
    // A custom section needs only a valid name. Its contents are skipped, and it may appear
    // anywhere.
    if (id == 0) {
      s.name();
      continue;
    }
    if (id == 13) unsupported("exception handling (tag section)");
    if (id > 12) malformed("malformed section id");
    int rank = section_rank(id);
    // Each known section may appear at most once and in rank order. For example, a type section
    // after the import section (rank 1 after 2) is malformed.
    if (rank <= last_rank) malformed("unexpected content after last section (section out of order)");
    last_rank = rank;
    switch (id) {
      case 1: read_types(s); break;
      case 2: read_imports(s); break;
      case 3: read_functions(s); break;
      case 4: read_tables(s); break;
      case 5: read_memories(s); break;
      case 6: read_globals(s); break;
      case 7: read_exports(s); break;
      case 8: read_start(s); break;
      case 9: read_elems(s); break;
      case 12: read_data_count(s); break;
      case 10: read_code(s); break;
      case 11: read_datas(s); break;
      default: break;
    }
    // Each section reader must be consumed exactly.
    if (!s.done()) malformed("section size mismatch");
    // The memory count can change only in the import and memory sections, so it is checked right
    // after them.
    if (id == 5 || id == 2) {
      if (m_->memories.size() > 1) unsupported("multiple memories");
    }
  }
  if (!saw_code_ && declared_funcs_ != 0) malformed("function and code section have inconsistent lengths");
  // Catches a data count section whose data section never appeared, unless the count is 0.
  if (data_count_ && *data_count_ != m_->datas.size()) malformed("data count and data section have inconsistent lengths");
  return m_;
}

}  // namespace

// Converts a Failure into an error of its kind, and an allocation failure into a Limit error. Any
// other exception propagates to the caller.
Result<std::shared_ptr<const Module>> load_module(std::span<const std::uint8_t> bytes, const LoadLimits& limits) {
  try {
    Loader loader(bytes, limits);
    return loader.run();
  } catch (const Failure& f) {
    return make_error(f.kind, f.message);
  } catch (const std::bad_alloc&) {
    return make_error(ErrorKind::Limit, "module too large to load");
  }
}

}  // namespace wasm
