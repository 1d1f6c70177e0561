// Store, linking and instantiation: import matching, segment initialisation in module order,
// the start function, and the embedder's safe access to memories, tables and globals.
#include "wasm/runtime.h"

#include <algorithm>
#include <new>

#include "wasm/store_internal.h"

namespace wasm {

// A pair already defined is overwritten.
void Imports::define(std::string module, std::string name, Extern value) {
  entries_[{std::move(module), std::move(name)}] = value;
}

// Exports that get_export cannot resolve, such as tags, are skipped. When export names repeat,
// each define receives the first match.
void Imports::define_instance(const std::string& module, const Instance& instance) {
  for (const Export& e : instance.module().exports) {
    if (auto x = instance.get_export(e.name)) define(module, e.name, *x);
  }
}

// Returns nullptr when the pair was never defined.
const Extern* Imports::find(const std::string& module, const std::string& name) const {
  auto it = entries_.find(std::make_pair(module, name));
  return it == entries_.end() ? nullptr : &it->second;
}

// Linear scan that takes the first export with that name. Its index is into the instance's index
// spaces, which instantiate fills with imports first and then the module's own definitions.
std::optional<Extern> Instance::get_export(std::string_view name) const {
  for (const Export& e : module_->exports) {
    if (e.name != name) continue;
    Extern x;
    x.kind = e.kind;
    switch (e.kind) {
      case ExternKind::Func: x.func = funcs_[e.index]; break;
      case ExternKind::Table: x.table = tables_[e.index]; break;
      case ExternKind::Memory: x.memory = memories_[e.index]; break;
      case ExternKind::Global: x.global = globals_[e.index]; break;
      case ExternKind::Tag: return std::nullopt;
    }
    return x;
  }
  return std::nullopt;
}

// With no caller instance there is no memory.
MemoryInst* HostCall::memory() { return caller_ ? caller_->memory() : nullptr; }

// The check is written as addr > size || len > size − addr so that addr + len cannot wrap. For
// example, size 65536, addr 65530 and len 10 fails because 10 > 6. The bytes are returned as a new
// vector.
Result<std::vector<std::uint8_t>> HostCall::read(std::uint64_t addr, std::uint64_t len) {
  MemoryInst* m = memory();
  if (!m) return make_error(ErrorKind::Host, "the calling module has no memory");
  if (addr > m->data.size() || len > m->data.size() - addr)
    return make_error(ErrorKind::Host, "out of bounds memory access");
  return std::vector<std::uint8_t>(m->data.begin() + static_cast<std::ptrdiff_t>(addr),
                                   m->data.begin() + static_cast<std::ptrdiff_t>(addr + len));
}

// Bounds checking happens in Store::write_memory, so an out-of-range write reports a Usage error,
// not a Host one.
Result<void> HostCall::write(std::uint64_t addr, std::span<const std::uint8_t> bytes) {
  MemoryInst* m = memory();
  if (!m) return make_error(ErrorKind::Host, "the calling module has no memory");
  return store_.write_memory(m, addr, bytes);
}

Store::Store(StoreLimits limits) : limits_(limits) {}
Store::~Store() = default;

// The key is the param bytes, then '|', then the result bytes, so (i32)->() and ()->(i32) get
// different keys. Equal signatures from any module share one id, which makes the function-import
// check at link time an integer comparison.
std::uint32_t Store::intern_type(const FuncType& type) {
  std::string key;
  for (ValType t : type.params) key.push_back(static_cast<char>(t));
  key.push_back('|');
  for (ValType t : type.results) key.push_back(static_cast<char>(t));
  auto it = type_index_.find(key);
  if (it != type_index_.end()) return it->second;
  std::uint32_t id = static_cast<std::uint32_t>(types_.size());
  types_.push_back(type);
  type_index_.emplace(std::move(key), id);
  return id;
}

// The function keeps its own copy of the type, and type points into the FuncInst itself. That
// address stays put because the store holds it through a unique_ptr.
Extern Store::create_host_function(FuncType type, HostFunction fn) {
  auto f = std::make_unique<FuncInst>();
  f->host_type = std::move(type);
  f->type = &f->host_type;
  f->type_id = intern_type(f->host_type);
  f->host = std::move(fn);
  Extern x;
  x.kind = ExternKind::Func;
  x.func = f.get();
  funcs_.push_back(std::move(f));
  return x;
}

// Only the minimum is checked against the store limit. max_pages is the smallest of the declared
// max (65536 if absent), the store limit and 65536; with no declared max and a limit of 256,
// growth stops at 256 pages.
Result<Extern> Store::create_memory(MemoryType type) {
  if (type.limits.min > limits_.max_memory_pages)
    return make_error(ErrorKind::Link, "memory minimum of " + std::to_string(type.limits.min) +
                                           " pages exceeds the limit of " + std::to_string(limits_.max_memory_pages));
  auto m = std::make_unique<MemoryInst>();
  m->type = type;
  m->max_pages = std::min<std::uint32_t>(type.limits.max.value_or(65536), std::min<std::uint32_t>(limits_.max_memory_pages, 65536));
  try {
    // The page count is widened to size_t before it is multiplied.
    m->data.resize(static_cast<std::size_t>(type.limits.min) * kPageSize);
  } catch (const std::bad_alloc&) {
    return make_error(ErrorKind::Link, "cannot allocate the memory's minimum size");
  }
  Extern x;
  x.kind = ExternKind::Memory;
  x.memory = m.get();
  memories_.push_back(std::move(m));
  return x;
}

// min slots are filled with init's bits. The growth cap is the declared max, or UINT32_MAX when
// absent, further limited by the store limit.
Result<Extern> Store::create_table(TableType type, Value init) {
  if (type.limits.min > limits_.max_table_elements)
    return make_error(ErrorKind::Link, "table minimum exceeds the limit of " + std::to_string(limits_.max_table_elements));
  auto t = std::make_unique<TableInst>();
  t->type = type;
  t->max = std::min<std::uint32_t>(type.limits.max.value_or(UINT32_MAX), limits_.max_table_elements);
  try {
    t->elems.assign(type.limits.min, init.bits);
  } catch (const std::bad_alloc&) {
    return make_error(ErrorKind::Link, "cannot allocate the table's minimum size");
  }
  Extern x;
  x.kind = ExternKind::Table;
  x.table = t.get();
  tables_.push_back(std::move(t));
  return x;
}

// The initial value is stored as given; its type is not compared with the global's.
Result<Extern> Store::create_global(GlobalType type, Value value) {
  auto g = std::make_unique<GlobalInst>();
  g->type = type;
  g->value = value.bits;
  Extern x;
  x.kind = ExternKind::Global;
  x.global = g.get();
  globals_.push_back(std::move(g));
  return x;
}

const FuncType& Store::func_type(const FuncInst* func) const { return *func->type; }
const TableType& Store::table_type(const TableInst* table) const { return table->type; }
const MemoryType& Store::memory_type(const MemoryInst* memory) const { return memory->type; }
const GlobalType& Store::global_type(const GlobalInst* global) const { return global->type; }
Value Store::global_value(const GlobalInst* global) const { return Value{global->type.type, global->value}; }

// Writes are accepted only on a mutable global, and only with a value of exactly the global's
// type.
Result<void> Store::set_global(GlobalInst* global, Value value) {
  if (!global->type.mutable_) return make_error(ErrorKind::Usage, "global is immutable");
  if (value.type != global->type.type) return make_error(ErrorKind::Usage, "global type mismatch");
  global->value = value.bits;
  return {};
}

std::uint32_t Store::memory_pages(const MemoryInst* memory) const {
  return static_cast<std::uint32_t>(memory->data.size() / kPageSize);
}

// The span stays valid only until the memory is resized, for example by grow_memory.
std::span<std::uint8_t> Store::memory_data(MemoryInst* memory) { return memory->data; }

// The sum is taken in 64 bits. The result is the old page count, or nullopt when the sum passes
// max_pages or allocation fails. With 1 page, delta 2 and max 2, 3 > 2 gives nullopt. A delta of 0
// just returns the current size.
std::optional<std::uint32_t> Store::grow_memory(MemoryInst* memory, std::uint32_t delta) {
  std::uint64_t old = memory->data.size() / kPageSize;
  if (old + delta > memory->max_pages) return std::nullopt;
  try {
    memory->data.resize(static_cast<std::size_t>((old + delta) * kPageSize));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(old);
}

// Uses the same wrap-free bounds test as HostCall::read. An empty read at addr equal to the size
// succeeds.
Result<void> Store::read_memory(const MemoryInst* memory, std::uint64_t addr, std::span<std::uint8_t> out) const {
  if (addr > memory->data.size() || out.size() > memory->data.size() - addr)
    return make_error(ErrorKind::Usage, "out of bounds memory access");
  if (!out.empty()) std::memcpy(out.data(), memory->data.data() + addr, out.size());
  return {};
}

Result<void> Store::write_memory(MemoryInst* memory, std::uint64_t addr, std::span<const std::uint8_t> bytes) {
  if (addr > memory->data.size() || bytes.size() > memory->data.size() - addr)
    return make_error(ErrorKind::Usage, "out of bounds memory access");
  if (!bytes.empty()) std::memcpy(memory->data.data() + addr, bytes.data(), bytes.size());
  return {};
}

std::uint32_t Store::table_size(const TableInst* table) const { return static_cast<std::uint32_t>(table->elems.size()); }

Result<Value> Store::table_get(const TableInst* table, std::uint32_t index) const {
  if (index >= table->elems.size()) return make_error(ErrorKind::Usage, "out of bounds table access");
  return Value{table->type.elem, table->elems[index]};
}

namespace {

// Compares the actual current size, not the declared minimum, with the wanted minimum. If a max is
// wanted, the actual limits must declare one no larger. For example, wanted {1, max 2} against
// size 1 with max 3 fails.
bool limits_match(const Limits& actual, std::uint64_t actual_size, const Limits& wanted) {
  if (actual_size < wanted.min) return false;
  if (wanted.max) {
    if (!actual.max) return false;
    if (*actual.max > *wanted.max) return false;
  }
  return true;
}

Error link_error(const Import& im, const std::string& why) {
  return make_error(ErrorKind::Link, why + ": \"" + im.module + "\" \"" + im.name + "\"");
}

}  // namespace

// Order: intern types, resolve imports into the index spaces, check store limits for defined
// memories and tables, create functions, tables, memories and globals, evaluate element items,
// register the instance, apply segments, then run start. Globals are evaluated in order, so an
// initialiser sees imported and earlier globals.
Result<Instance*> Store::instantiate(std::shared_ptr<const Module> module, const Imports& imports,
                                     const CallLimits& start_limits) {
  const Module& m = *module;
  auto owned = std::make_unique<Instance>();
  Instance& inst = *owned;
  inst.module_ = module;
  inst.type_ids_.reserve(m.types.size());
  // type_ids_ runs parallel to m.types, mapping each module type index to its store-wide id.
  for (const FuncType& t : m.types) inst.type_ids_.push_back(intern_type(t));

  for (const Import& im : m.imports) {
    const Extern* x = imports.find(im.module, im.name);
    if (!x) return link_error(im, "unknown import");
    if (x->kind != im.kind) return link_error(im, "incompatible import type");
    switch (im.kind) {
      case ExternKind::Func:
        // A function import matches only when its interned signature id equals that of the
        // declared type.
        if (x->func->type_id != inst.type_ids_[im.func_type])
          return link_error(im, "incompatible import type (function " + to_string(*x->func->type) + ", expected " +
                                    to_string(m.types[im.func_type]) + ")");
        inst.funcs_.push_back(x->func);
        break;
      case ExternKind::Table:
        if (x->table->type.elem != im.table.elem ||
            !limits_match(x->table->type.limits, x->table->elems.size(), im.table.limits))
          return link_error(im, "incompatible import type (table)");
        inst.tables_.push_back(x->table);
        break;
      case ExternKind::Memory:
        // The memory's current size is passed in pages to match the limits' units.
        if (!limits_match(x->memory->type.limits, x->memory->data.size() / kPageSize, im.memory.limits))
          return link_error(im, "incompatible import type (memory)");
        inst.memories_.push_back(x->memory);
        break;
      case ExternKind::Global:
        // A global must match both value type and mutability exactly.
        if (x->global->type.type != im.global.type || x->global->type.mutable_ != im.global.mutable_)
          return link_error(im, "incompatible import type (global)");
        inst.globals_.push_back(x->global);
        break;
      case ExternKind::Tag:
        // Tag imports cannot be satisfied and are reported as unknown.
        return link_error(im, "unknown import");
    }
  }
  // These limit checks repeat those in create_memory and create_table, but run before any table or
  // memory is allocated.
  for (std::size_t i = m.num_imported_memories; i < m.memories.size(); ++i) {
    if (m.memories[i].limits.min > limits_.max_memory_pages)
      return make_error(ErrorKind::Link, "memory minimum of " + std::to_string(m.memories[i].limits.min) +
                                             " pages exceeds the limit of " + std::to_string(limits_.max_memory_pages));
  }
  for (std::size_t i = m.num_imported_tables; i < m.tables.size(); ++i) {
    if (m.tables[i].limits.min > limits_.max_table_elements)
      return make_error(ErrorKind::Link, "table minimum exceeds the limit of " + std::to_string(limits_.max_table_elements));
  }

  for (std::size_t i = 0; i < m.functions.size(); ++i) {
    auto f = std::make_unique<FuncInst>();
    const Function& fn = m.functions[i];
    // The type pointer refers into the module, which inst.module_ keeps alive.
    f->type = &m.types[fn.type];
    f->type_id = inst.type_ids_[fn.type];
    f->instance = &inst;
    f->code = &fn;
    inst.funcs_.push_back(f.get());
    funcs_.push_back(std::move(f));
  }
  for (std::size_t i = m.num_imported_tables; i < m.tables.size(); ++i) {
    // New tables start with every slot holding reference bits 0, the same bits eval gives a null
    // reference.
    auto t = create_table(m.tables[i], Value{m.tables[i].elem, 0});
    if (!t.ok()) return t.error();
    inst.tables_.push_back(t->table);
  }
  for (std::size_t i = m.num_imported_memories; i < m.memories.size(); ++i) {
    auto x = create_memory(m.memories[i]);
    if (!x.ok()) return x.error();
    inst.memories_.push_back(x->memory);
  }
  // A reference to a function is the FuncInst's address as bits, and a null reference is 0. A
  // GlobalGet index must already be in globals_ when the expression is evaluated.
  auto eval = [&](const ConstExpr& e) -> std::uint64_t {
    switch (e.kind) {
      case ConstExpr::Kind::Value: return e.bits;
      case ConstExpr::Kind::GlobalGet: return inst.globals_[e.index]->value;
      case ConstExpr::Kind::RefFunc: return reinterpret_cast<std::uintptr_t>(inst.funcs_[e.index]);
      case ConstExpr::Kind::RefNull: return 0;
    }
    return 0;
  };
  for (std::size_t i = m.num_imported_globals; i < m.globals.size(); ++i) {
    auto g = std::make_unique<GlobalInst>();
    g->type = m.globals[i].type;
    g->value = eval(m.globals[i].init);
    inst.globals_.push_back(g.get());
    globals_.push_back(std::move(g));
  }
  inst.elems_.resize(m.elems.size());
  for (std::size_t i = 0; i < m.elems.size(); ++i) {
    auto& refs = inst.elems_[i];
    refs.reserve(m.elems[i].items.size());
    for (const ConstExpr& e : m.elems[i].items) refs.push_back(eval(e));
  }
  inst.data_dropped_.assign(m.datas.size(), false);

  Instance* result = owned.get();
  // From here on the instance belongs to the store, so a later trap or start failure still leaves
  // it registered.
  instances_.push_back(std::move(owned));

  // Segments apply in order; a failing one leaves the earlier writes in place, as shared
  // tables and memories may already hold them.
  for (std::size_t i = 0; i < m.elems.size(); ++i) {
    const ElemSegment& s = m.elems[i];
    if (s.mode == SegmentMode::Active) {
      TableInst* t = inst.tables_[s.table];
      // The offset is cut to 32 bits and widened to 64, so off + refs.size() cannot wrap. A table
      // of 10 with off 8 and 3 refs gives 11 > 10, which traps.
      std::uint64_t off = static_cast<std::uint32_t>(eval(s.offset));
      auto& refs = inst.elems_[i];
      if (off + refs.size() > t->elems.size()) return make_error(ErrorKind::Trap, "out of bounds table access");
      std::copy(refs.begin(), refs.end(), t->elems.begin() + static_cast<std::ptrdiff_t>(off));
    }
    // Every segment except a passive one is emptied after this step, so table.init later sees it
    // as dropped.
    if (s.mode != SegmentMode::Passive) inst.elems_[i].clear();
  }
  for (std::size_t i = 0; i < m.datas.size(); ++i) {
    const DataSegment& s = m.datas[i];
    if (s.mode != SegmentMode::Active) continue;
    MemoryInst* mem = inst.memories_[s.memory];
    std::uint64_t off = static_cast<std::uint32_t>(eval(s.offset));
    if (off + s.bytes.size() > mem->data.size()) return make_error(ErrorKind::Trap, "out of bounds memory access");
    if (!s.bytes.empty()) std::memcpy(mem->data.data() + off, s.bytes.data(), s.bytes.size());
    // Applied active data segments count as dropped, while passive ones stay available for
    // memory.init.
    inst.data_dropped_[i] = true;
  }
  if (m.start) {
    // The start function runs under start_limits, and its failure becomes the instantiation error.
    auto r = call(inst.funcs_[*m.start], {}, start_limits);
    if (!r.ok()) return r.error();
  }
  return result;
}

// Arity and each argument's type are checked before anything runs.
Result<std::vector<Value>> Store::call(FuncInst* func, std::span<const Value> args, const CallLimits& limits) {
  const FuncType& t = *func->type;
  if (args.size() != t.params.size())
    return make_error(ErrorKind::Usage, "expected " + std::to_string(t.params.size()) + " arguments, got " +
                                            std::to_string(args.size()));
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i].type != t.params[i])
      return make_error(ErrorKind::Usage, "argument " + std::to_string(i) + " should be " + to_string(t.params[i]));
  // The machine is created once per store on the first call and reused afterwards.
  if (!machine_) {
    try {
      machine_ = std::make_unique<Machine>(*this, limits_);
    } catch (const std::bad_alloc&) {
      return make_error(ErrorKind::Exhausted, "cannot allocate the call stack");
    }
  }
  std::vector<Value> results;
  auto r = machine_->invoke(func, &limits, args, results);
  if (!r.ok()) return r.error();
  return results;
}

// A missing name and an export that is not a function both give the same Link error.
Result<std::vector<Value>> Store::call(Instance& instance, std::string_view name, std::span<const Value> args,
                                       const CallLimits& limits) {
  auto x = instance.get_export(name);
  if (!x || x->kind != ExternKind::Func)
    return make_error(ErrorKind::Link, "no exported function named \"" + std::string(name) + "\"");
  return call(x->func, args, limits);
}

}  // namespace wasm
