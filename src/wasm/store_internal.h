// The objects a Store owns, shared by the runtime and the interpreter; not part of the API.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "wasm/runtime.h"

namespace wasm {

struct FuncInst {
  std::uint32_t type_id = 0;       // the store's interned type, compared by call_indirect
  const FuncType* type = nullptr;
  Instance* instance = nullptr;    // null for host functions
  const Function* code = nullptr;  // null for host functions
  HostFunction host;
  FuncType host_type;              // owns the type of a host function
};

struct TableInst {
  TableType type;
  std::uint32_t max = 0;           // effective maximum: declared and store cap
  std::vector<std::uint64_t> elems;
};

struct MemoryInst {
  MemoryType type;
  std::uint32_t max_pages = 0;     // effective maximum: declared and store cap
  std::vector<std::uint8_t> data;
};

struct GlobalInst {
  GlobalType type;
  std::uint64_t value = 0;
};

constexpr std::uint64_t kPageSize = 65536;

struct Frame {
  const Op* ret;       // null: return to the embedder
  std::uint64_t* fp;
  Instance* instance;
};

// One thread of execution: the value stack and the frame stack, reused by every call of a store.
class Machine {
 public:
  Machine(Store& store, const StoreLimits& limits);
  // Runs func with its arguments in slots[0..params); leaves results in slots[0..results).
  Result<void> invoke(FuncInst* func, const CallLimits* limits, std::span<const Value> args,
                      std::vector<Value>& results);

 private:
  Result<void> execute(FuncInst* func, std::uint64_t* base);
  Result<void> call_host(FuncInst* func, Instance* caller, std::uint64_t* args);

  Store& store_;
  std::vector<std::uint64_t> stack_;
  std::vector<Frame> frames_;
  std::uint64_t* top_ = nullptr;   // first free slot while a host function runs
  std::size_t frame_top_ = 0;
  std::uint32_t nesting_ = 0;
  std::int64_t fuel_ = 0;
  bool metered_ = false;
  bool has_deadline_ = false;
  std::chrono::steady_clock::time_point deadline_{};
  std::uint32_t max_call_depth_;
  std::uint32_t max_host_nesting_;
};

}  // namespace wasm
