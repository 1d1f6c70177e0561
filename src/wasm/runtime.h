// The runtime: a Store owns instances and everything they create (functions, tables, memories,
// globals); the plugin host makes one Store per plugin, so stores on different threads never meet.
// Calls run under fuel, deadline and memory-page limits and fail as values; a trap leaves the
// instance usable.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wasm/error.h"
#include "wasm/module.h"

namespace wasm {

struct Value {
  ValType type = ValType::I32;
  std::uint64_t bits = 0;

  static Value i32(std::int32_t v) { return {ValType::I32, static_cast<std::uint32_t>(v)}; }
  static Value i64(std::int64_t v) { return {ValType::I64, static_cast<std::uint64_t>(v)}; }
  static Value f32(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, 4);
    return {ValType::F32, b};
  }
  static Value f64(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, 8);
    return {ValType::F64, b};
  }
  std::int32_t as_i32() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)); }
  std::int64_t as_i64() const { return static_cast<std::int64_t>(bits); }
  float as_f32() const {
    std::uint32_t b = static_cast<std::uint32_t>(bits);
    float v;
    std::memcpy(&v, &b, 4);
    return v;
  }
  double as_f64() const {
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  // References: 0 is null. A funcref holds the store's function; an externref the host's value.
  bool is_null() const { return bits == 0; }
};

class Store;
class Instance;
struct FuncInst;
struct TableInst;
struct MemoryInst;
struct GlobalInst;

// A handle to something a store owns, as imports take and exports give.
struct Extern {
  ExternKind kind = ExternKind::Func;
  FuncInst* func = nullptr;
  TableInst* table = nullptr;
  MemoryInst* memory = nullptr;
  GlobalInst* global = nullptr;
};

// What a host function sees of its caller: the store, the calling instance and its memory.
class HostCall {
 public:
  HostCall(Store& store, Instance* caller) : store_(store), caller_(caller) {}
  Store& store() { return store_; }
  Instance* caller() { return caller_; }
  // The caller's memory 0, or null when it has none.
  MemoryInst* memory();
  // Copies len bytes at addr out of the caller's memory; fails when out of bounds.
  Result<std::vector<std::uint8_t>> read(std::uint64_t addr, std::uint64_t len);
  // Copies bytes into the caller's memory at addr; fails when out of bounds.
  Result<void> write(std::uint64_t addr, std::span<const std::uint8_t> bytes);

 private:
  Store& store_;
  Instance* caller_;
};

// A host function: reads args, writes exactly as many results as its type has. A failure ends
// the running call with ErrorKind::Host and the function's message.
using HostFunction = std::function<Result<void>(HostCall&, std::span<const Value> args, std::span<Value> results)>;

struct StoreLimits {
  std::uint32_t max_memory_pages = 65536;   // memory.grow past this returns -1
  std::uint32_t max_table_elements = 10000000;
  std::uint32_t max_call_depth = 20000;
  std::uint32_t max_stack_slots = 1u << 20; // 8 MiB of operand and local slots
  std::uint32_t max_host_nesting = 32;      // host functions calling back into the store
};

struct CallLimits {
  std::optional<std::uint64_t> fuel;                        // instructions; empty: unmetered
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// Named imports for one instantiation: module name and field name to an extern.
class Imports {
 public:
  void define(std::string module, std::string name, Extern value);
  // Every export of the instance, under the given module name.
  void define_instance(const std::string& module, const Instance& instance);
  const Extern* find(const std::string& module, const std::string& name) const;

 private:
  std::map<std::pair<std::string, std::string>, Extern, std::less<>> entries_;
};

class Instance {
 public:
  const Module& module() const { return *module_; }
  // The export of that name, or nothing.
  std::optional<Extern> get_export(std::string_view name) const;
  // Memory 0, or null.
  MemoryInst* memory() const { return memories_.empty() ? nullptr : memories_[0]; }

 private:
  friend class Store;
  friend class Machine;
  friend class HostCall;
  std::shared_ptr<const Module> module_;
  std::vector<FuncInst*> funcs_;
  std::vector<TableInst*> tables_;
  std::vector<MemoryInst*> memories_;
  std::vector<GlobalInst*> globals_;
  std::vector<std::uint32_t> type_ids_;
  std::vector<std::vector<std::uint64_t>> elems_;
  std::vector<bool> data_dropped_;
};

class Store {
 public:
  explicit Store(StoreLimits limits = {});
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const StoreLimits& limits() const { return limits_; }

  Extern create_host_function(FuncType type, HostFunction fn);
  // A memory of the given limits; fails when its minimum exceeds the page cap.
  Result<Extern> create_memory(MemoryType type);
  Result<Extern> create_table(TableType type, Value init);
  Result<Extern> create_global(GlobalType type, Value value);

  // Links imports, builds the instance, applies segments and runs the start function. Fails with
  // Link for unmatched imports, or with the trap of a segment or the start function; an instance
  // that fails after its segments began stays owned by the store (shared tables may point into it).
  Result<Instance*> instantiate(std::shared_ptr<const Module> module, const Imports& imports,
                                const CallLimits& start_limits = {});

  // Calls a function with arguments of its parameter types; gives its results.
  Result<std::vector<Value>> call(FuncInst* func, std::span<const Value> args, const CallLimits& limits = {});
  // Calls the exported function of that name.
  Result<std::vector<Value>> call(Instance& instance, std::string_view name, std::span<const Value> args,
                                  const CallLimits& limits = {});
  // Fuel left after the last top-level call that was metered.
  std::uint64_t fuel_left() const { return fuel_left_; }

  const FuncType& func_type(const FuncInst* func) const;
  const TableType& table_type(const TableInst* table) const;
  const MemoryType& memory_type(const MemoryInst* memory) const;
  const GlobalType& global_type(const GlobalInst* global) const;
  Value global_value(const GlobalInst* global) const;
  Result<void> set_global(GlobalInst* global, Value value);

  std::uint32_t memory_pages(const MemoryInst* memory) const;
  std::span<std::uint8_t> memory_data(MemoryInst* memory);
  // Grows by delta pages; gives the old size, or nothing when refused.
  std::optional<std::uint32_t> grow_memory(MemoryInst* memory, std::uint32_t delta);
  Result<void> read_memory(const MemoryInst* memory, std::uint64_t addr, std::span<std::uint8_t> out) const;
  Result<void> write_memory(MemoryInst* memory, std::uint64_t addr, std::span<const std::uint8_t> bytes);

  std::uint32_t table_size(const TableInst* table) const;
  Result<Value> table_get(const TableInst* table, std::uint32_t index) const;

 private:
  friend class Machine;
  friend class HostCall;
  std::uint32_t intern_type(const FuncType& type);

  StoreLimits limits_;
  std::vector<std::unique_ptr<FuncInst>> funcs_;
  std::vector<std::unique_ptr<TableInst>> tables_;
  std::vector<std::unique_ptr<MemoryInst>> memories_;
  std::vector<std::unique_ptr<GlobalInst>> globals_;
  std::vector<std::unique_ptr<Instance>> instances_;
  std::vector<FuncType> types_;
  std::map<std::string, std::uint32_t> type_index_;
  std::unique_ptr<class Machine> machine_;
  std::uint64_t fuel_left_ = 0;
};

}  // namespace wasm
