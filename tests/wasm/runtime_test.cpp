// The embedder's side of the engine: limits per call (fuel, deadline, memory pages, call depth),
// host functions and linking, memory access, refusal of hostile or unsupported modules, and
// stores running on several threads at once. Modules are written as text and built by wat2wasm.
#include <gtest/gtest.h>

#include "run_program.h"
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "wasm/module.h"
#include "wasm/runtime.h"

namespace fs = std::filesystem;
using namespace wasm;

namespace {

// Writes the text to a .wat file named after its std::hash, runs wat2wasm on it and returns the
// built bytes. Identical texts share the same files.
std::vector<std::uint8_t> wat(const std::string& text) {
  fs::path dir = fs::path(PELMOR_BINARY_DIR) / "wasm-wat";
  fs::create_directories(dir);
  std::string stem = std::to_string(std::hash<std::string>{}(text));
  fs::path src = dir / (stem + ".wat"), out = dir / (stem + ".wasm");
  {
    std::ofstream o(src);
    o << text;
  }
  // A failed build is recorded, and the function still returns whatever the output file holds.
  EXPECT_EQ(run_program({"wat2wasm", src.string(), "-o", out.string()}), 0) << text;
  std::ifstream in(out, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns nullptr when loading fails, after recording the failure.
std::shared_ptr<const Module> load(const std::string& text) {
  auto m = load_module(wat(text));
  EXPECT_TRUE(m.ok()) << m.error().message;
  return m.ok() ? m.value() : nullptr;
}

// Returns nullptr if either loading or instantiation fails, so callers assert on the pointer.
Instance* instantiate(Store& store, const std::string& text, const Imports& imports = {}) {
  auto m = load(text);
  if (!m) return nullptr;
  auto inst = store.instantiate(m, imports);
  EXPECT_TRUE(inst.ok()) << inst.error().message;
  return inst.ok() ? inst.value() : nullptr;
}

// spin never ends, and recurse (function 1) calls itself without end. count increments at least
// once and stops when it reaches its argument, so count(0) returns 1. fill writes the byte 7 to
// the first n bytes of memory.
const char* kLoops = R"((module
  (memory (export "memory") 1)
  (func (export "spin") (loop (br 0)))
  (func (export "recurse") (call 1))
  (func (export "count") (param i32) (result i32)
    (local i32)
    (loop
      (local.set 1 (i32.add (local.get 1) (i32.const 1)))
      (br_if 0 (i32.lt_u (local.get 1) (local.get 0))))
    (local.get 1))
  (func (export "fill") (param i32) (memory.fill (i32.const 0) (i32.const 7) (local.get 0))))
)";

TEST(WasmLimits, FuelTimeoutAndRecursionStopTheCallAndLeaveTheInstanceUsable) {
  Store store;
  Instance* inst = instantiate(store, kLoops);
  ASSERT_TRUE(inst);
  struct Case {
    const char* name;
    const char* export_name;
    CallLimits limits;
    ErrorKind kind;
    const char* text;
  };
  CallLimits fuel;
  fuel.fuel = 10000;
  CallLimits deadline;
  // The deadline is fixed before the cases run; spin never returns, so this limit is always hit.
  deadline.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  const Case cases[] = {
      {"fuel", "spin", fuel, ErrorKind::OutOfFuel, "plugin ran out of fuel"},
      {"deadline", "spin", deadline, ErrorKind::Timeout, "timeout"},
      {"recursion", "recurse", {}, ErrorKind::Exhausted, "call stack exhausted"},
  };
  for (const Case& c : cases) {
    // Each limit applies only to the call it is passed to.
    auto r = store.call(*inst, c.export_name, {}, c.limits);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    EXPECT_EQ(r.error().message, c.text) << c.name;
    Value n = Value::i32(1000);
    // A call with no limits right after the failure must still count to 1000, showing that the
    // stopped call left the instance usable.
    auto again = store.call(*inst, "count", {&n, 1});
    ASSERT_TRUE(again.ok()) << c.name << ": " << again.error().message;
    EXPECT_EQ((*again)[0].as_i32(), 1000) << c.name;
  }
}

TEST(WasmLimits, FuelCountsInstructionsAndBulkWork) {
  Store store;
  Instance* inst = instantiate(store, kLoops);
  ASSERT_TRUE(inst);
  Value n = Value::i32(100);
  CallLimits plenty;
  plenty.fuel = 1000000;
  ASSERT_TRUE(store.call(*inst, "count", {&n, 1}, plenty).ok());
  // fuel_left reports what the last call left, so the cost is the starting 1000000 minus that.
  std::uint64_t loop_cost = 1000000 - store.fuel_left();
  // Eight instructions per iteration, plus entry and exit.
  EXPECT_GE(loop_cost, 800u);
  EXPECT_LE(loop_cost, 820u);
  CallLimits tight;
  // 400 is about half of the roughly 800 units that count(100) needs, so the call runs out
  // partway.
  tight.fuel = 400;
  auto r = store.call(*inst, "count", {&n, 1}, tight);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::OutOfFuel);
  // A 64 KiB fill costs far more than its handful of instructions.
  Value len = Value::i32(65536);
  // The fill call gets a fresh 1000000, so its cost is again measured from that figure, not from
  // what count left.
  ASSERT_TRUE(store.call(*inst, "fill", {&len, 1}, plenty).ok());
  EXPECT_GT(1000000 - store.fuel_left(), 1000u);
}

TEST(WasmLimits, MemoryPageCapRefusesGrowthAndLargeMinimums) {
  StoreLimits limits;
  // The store caps memories at 4 pages.
  limits.max_memory_pages = 4;
  Store store(limits);
  Instance* inst = instantiate(store, R"((module (memory 1)
    (func (export "grow") (param i32) (result i32) (memory.grow (local.get 0)))))");
  ASSERT_TRUE(inst);
  struct Step {
    int delta;
    int result;
  };
  // memory.grow returns the old size or -1. Starting from 1 page: +2 gives 1 (now 3); +2 would
  // reach 5 and gives -1; +1 gives 3 (now 4); +1 gives -1; +0 reports 4.
  for (Step s : {Step{2, 1}, Step{2, -1}, Step{1, 3}, Step{1, -1}, Step{0, 4}}) {
    Value d = Value::i32(s.delta);
    auto r = store.call(*inst, "grow", {&d, 1});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)[0].as_i32(), s.result) << "grow by " << s.delta;
  }
  // A module whose minimum of 8 pages already exceeds the cap fails at instantiation as a Link
  // error.
  auto big = store.instantiate(load("(module (memory 8))"), {});
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().kind, ErrorKind::Link);
  EXPECT_NE(big.error().message.find("exceeds the limit"), std::string::npos) << big.error().message;
  // Creating a memory directly through the store with a minimum of 5 pages is refused too.
  EXPECT_FALSE(store.create_memory({{5, {}}}).ok());
}

TEST(WasmHost, HostFunctionsSeeArgumentsAndCallerMemory) {
  Store store;
  Imports imports;
  std::string seen;
  // A host function is built from its parameter and result types plus a callback that fills
  // results and returns either an error or success.
  imports.define("env", "add", store.create_host_function({{ValType::I32, ValType::I32}, {ValType::I32}},
      [](HostCall&, std::span<const Value> args, std::span<Value> results) {
        results[0] = Value::i32(args[0].as_i32() + args[1].as_i32());
        return Result<void>();
      }));
  imports.define("env", "log", store.create_host_function({{ValType::I32, ValType::I32}, {}},
      [&](HostCall& call, std::span<const Value> args, std::span<Value>) -> Result<void> {
        // call.read checks the range against the caller's memory. On failure the error is returned
        // and becomes the error of the whole call.
        auto bytes = call.read(static_cast<std::uint32_t>(args[0].as_i32()), static_cast<std::uint32_t>(args[1].as_i32()));
        if (!bytes.ok()) return bytes.error();
        seen.assign(bytes->begin(), bytes->end());
        std::uint8_t reply[] = {'o', 'k'};
        // Writes "ok" at offset 100 of the caller's memory, which greet then reads back.
        return call.write(100, reply);
      }));
  imports.define("env", "fail", store.create_host_function({{}, {}},
      [](HostCall&, std::span<const Value>, std::span<Value>) -> Result<void> {
        return make_error(ErrorKind::Host, "read file x: no such file");
      }));
  Instance* inst = instantiate(store, R"((module
    (import "env" "add" (func $add (param i32 i32) (result i32)))
    (import "env" "log" (func $log (param i32 i32)))
    (import "env" "fail" (func $fail))
    (memory (export "memory") 1)
    (data (i32.const 8) "hello")
    (func (export "sum") (param i32) (result i32) (call $add (local.get 0) (i32.const 5)))
    (func (export "greet") (result i32) (call $log (i32.const 8) (i32.const 5)) (i32.load16_u (i32.const 100)))
    (func (export "bad_log") (call $log (i32.const 65530) (i32.const 100)))
    (func (export "fails") (call $fail) (unreachable))))", imports);
  ASSERT_TRUE(inst);
  Value v = Value::i32(37);
  auto sum = store.call(*inst, "sum", {&v, 1});
  ASSERT_TRUE(sum.ok());
  // 37 + 5, computed by the host add.
  EXPECT_EQ((*sum)[0].as_i32(), 42);
  auto greet = store.call(*inst, "greet", {});
  ASSERT_TRUE(greet.ok()) << greet.error().message;
  EXPECT_EQ(seen, "hello");
  // load16_u reads little-endian, so 'o' lands in the low byte and 'k' in the high one.
  EXPECT_EQ((*greet)[0].as_i32(), 'o' | ('k' << 8));
  // bad_log asks for 100 bytes at offset 65530 in a one-page (65536-byte) memory, so the read
  // fails and the call ends with a Host error.
  auto bad = store.call(*inst, "bad_log", {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, ErrorKind::Host);
  auto fails = store.call(*inst, "fails", {});
  ASSERT_FALSE(fails.ok());
  EXPECT_EQ(fails.error().kind, ErrorKind::Host);
  // The host's message passes through unchanged, and the call ends at the host error rather than
  // at the unreachable after it.
  EXPECT_EQ(fails.error().message, "read file x: no such file");
  // Embedder access to the same memory is bounds-checked too.
  std::uint8_t buf[5];
  MemoryInst* mem = inst->memory();
  ASSERT_TRUE(store.read_memory(mem, 8, buf).ok());
  EXPECT_EQ(std::string(buf, buf + 5), "hello");
  EXPECT_FALSE(store.read_memory(mem, 65534, buf).ok());
  // This offset is so close to 2^64 that adding the five-byte length wraps around, and the write
  // must still be refused.
  EXPECT_FALSE(store.write_memory(mem, ~0ull - 2, buf).ok());
}

TEST(WasmHost, HostFunctionMayCallBackIntoTheStore) {
  Store store;
  Imports imports;
  // Captured by reference and set only after instantiation. twice runs only during a call, and by
  // then self is set.
  Instance* self = nullptr;
  imports.define("env", "twice", store.create_host_function({{ValType::I32}, {ValType::I32}},
      [&](HostCall& call, std::span<const Value> args, std::span<Value> results) -> Result<void> {
        Value v = args[0];
        // call.store() is the store already running run, so these inc calls are nested inside that
        // call.
        auto r = call.store().call(*self, "inc", {&v, 1});
        if (!r.ok()) return r.error();
        Value w = (*r)[0];
        auto r2 = call.store().call(*self, "inc", {&w, 1});
        if (!r2.ok()) return r2.error();
        results[0] = (*r2)[0];
        return {};
      }));
  self = instantiate(store, R"((module
    (import "env" "twice" (func $twice (param i32) (result i32)))
    (func (export "inc") (param i32) (result i32) (i32.add (local.get 0) (i32.const 1)))
    (func (export "run") (param i32) (result i32) (i32.mul (call $twice (local.get 0)) (i32.const 10)))))", imports);
  ASSERT_TRUE(self);
  Value v = Value::i32(4);
  auto r = store.call(*self, "run", {&v, 1});
  ASSERT_TRUE(r.ok()) << r.error().message;
  // twice(4) passes through inc twice to reach 6, and run multiplies that by 10.
  EXPECT_EQ((*r)[0].as_i32(), 60);
}

TEST(WasmHost, ImportsMustMatchOrInstantiationIsRefused) {
  Store store;
  Instance* lib = instantiate(store, R"((module
    (func (export "f") (param i32) (result i32) (local.get 0))
    (global (export "g") (mut i32) (i32.const 3))
    (memory (export "mem") 1 2)
    (table (export "tab") 2 funcref)))");
  ASSERT_TRUE(lib);
  Imports imports;
  // Exposes every export of lib under the module name "lib".
  imports.define_instance("lib", *lib);
  struct Case {
    const char* name;
    const char* module;
    bool ok;
    const char* message_part;
  };
  // The table of 2 satisfies a minimum of 1, and the memory of 1 to 2 satisfies an import with no
  // maximum. A requested maximum of 1 is refused because lib's memory may grow to 2, and an import
  // without mut does not match the mutable global.
  const Case cases[] = {
      {"matching", R"((module (import "lib" "f" (func (param i32) (result i32)))
                       (import "lib" "g" (global (mut i32))) (import "lib" "mem" (memory 1))
                       (import "lib" "tab" (table 1 funcref))))", true, ""},
      {"missing", R"((module (import "lib" "nope" (func))))", false, "unknown import: \"lib\" \"nope\""},
      {"function type", R"((module (import "lib" "f" (func (param i64)))))", false, "incompatible import type"},
      {"global mutability", R"((module (import "lib" "g" (global i32))))", false, "incompatible import type"},
      {"memory maximum", R"((module (import "lib" "mem" (memory 1 1))))", false, "incompatible import type"},
      {"kind", R"((module (import "lib" "mem" (func))))", false, "incompatible import type"},
  };
  for (const Case& c : cases) {
    auto r = store.instantiate(load(c.module), imports);
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    if (!r.ok()) {
      EXPECT_EQ(r.error().kind, ErrorKind::Link) << c.name;
      EXPECT_NE(r.error().message.find(c.message_part), std::string::npos) << c.name << ": " << r.error().message;
    }
  }
  // f takes one i32; calling it with no arguments is a Usage error.
  auto wrong_args = store.call(*lib, "f", {});
  ASSERT_FALSE(wrong_args.ok());
  EXPECT_EQ(wrong_args.error().kind, ErrorKind::Usage);
  // An unknown export name fails as well.
  EXPECT_FALSE(store.call(*lib, "absent", {}).ok());
}

TEST(WasmHost, StoresRunOnSeveralThreadsAtOnce) {
  auto m = load(R"((module (func $fib (export "fib") (param i32) (result i32)
    (if (result i32) (i32.lt_u (local.get 0) (i32.const 2)) (then (local.get 0))
      (else (i32.add (call $fib (i32.sub (local.get 0) (i32.const 1)))
                     (call $fib (i32.sub (local.get 0) (i32.const 2)))))))))");
  ASSERT_TRUE(m);
  // Atomic because all four threads increment it.
  std::atomic<int> correct{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread builds its own Store and instance; only the loaded module is shared between
      // the threads.
      Store store;
      auto inst = store.instantiate(m, {});
      if (!inst.ok()) return;
      Value n = Value::i32(18 + t);
      auto r = store.call(*inst.value(), "fib", {&n, 1});
      // fib(18) through fib(21).
      static const int expected[] = {2584, 4181, 6765, 10946};
      if (r.ok() && (*r)[0].as_i32() == expected[t]) ++correct;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(correct.load(), 4);
}

// Hand-built binaries: the shapes a hostile or foreign module takes.
std::vector<std::uint8_t> module_with(std::vector<std::vector<std::uint8_t>> sections) {
  // The same eight-byte header as a real module, followed by the raw section bytes as given.
  std::vector<std::uint8_t> b = {0, 'a', 's', 'm', 1, 0, 0, 0};
  for (auto& s : sections) b.insert(b.end(), s.begin(), s.end());
  return b;
}

// Unsigned LEB128 puts seven bits in each byte, low bits first, with the high bit set on every
// byte but the last. For example, 300 gives 0xAC 0x02, and 0 gives a single 0.
std::vector<std::uint8_t> leb(std::uint64_t v) {
  std::vector<std::uint8_t> out;
  do {
    std::uint8_t byte = v & 0x7F;
    v >>= 7;
    if (v) byte |= 0x80;
    out.push_back(byte);
  } while (v);
  return out;
}

// The section id, then the LEB length of the body, then the body.
std::vector<std::uint8_t> section(std::uint8_t id, std::vector<std::uint8_t> body) {
  std::vector<std::uint8_t> s = {id};
  auto n = leb(body.size());
  s.insert(s.end(), n.begin(), n.end());
  s.insert(s.end(), body.begin(), body.end());
  return s;
}

// One function of type [] -> [] whose body is the given code (without the final end).
std::vector<std::uint8_t> single_function(std::vector<std::uint8_t> code, std::vector<std::uint8_t> locals = {0}) {
  // locals defaults to {0}, a count of zero local declarations. The closing 0x0B end is appended
  // here.
  std::vector<std::uint8_t> body = locals;
  body.insert(body.end(), code.begin(), code.end());
  body.push_back(0x0B);
  // The code section holds one entry: the LEB size of the body followed by the body.
  std::vector<std::uint8_t> code_sec = {1};
  auto n = leb(body.size());
  code_sec.insert(code_sec.end(), n.begin(), n.end());
  code_sec.insert(code_sec.end(), body.begin(), body.end());
  // Type, function and code sections (ids 1, 3 and 10): one type with no params or results, one
  // function using type 0, and its body.
  return module_with({section(1, {1, 0x60, 0, 0}), section(3, {1, 0}), section(10, code_sec)});
}

TEST(WasmLoad, HostileAndForeignModulesAreRefusedWithoutCrashing) {
  std::vector<std::uint8_t> deep;
  // 200000 nested blocks, each with an empty type, followed by their 200000 ends. Only the depth
  // is extreme, so the refusal is expected as a Limit error mentioning nesting.
  for (int i = 0; i < 200000; ++i) deep.insert(deep.end(), {0x02, 0x40});
  for (int i = 0; i < 200000; ++i) deep.push_back(0x0B);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ErrorKind kind;
    const char* message_part;
  };
  const Case cases[] = {
      {"empty", {}, ErrorKind::Malformed, "magic"},
      {"text", {'(', 'm', 'o', 'd', 'u', 'l', 'e', ')'}, ErrorKind::Malformed, "magic"},
      {"component", {0, 'a', 's', 'm', 0x0d, 0, 1, 0}, ErrorKind::Unsupported, "component"},
      {"deep nesting", single_function(deep), ErrorKind::Limit, "nesting"},
      {"huge type count", module_with({section(1, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x60})}), ErrorKind::Malformed, ""},
      {"huge local count", single_function({}, {1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x7F}), ErrorKind::Limit, "locals"},
      {"many locals", single_function({}, {1, 0xC0, 0x84, 0x3D, 0x7F}), ErrorKind::Limit, "locals"},
      {"SIMD", single_function({0xFD, 0x0C}), ErrorKind::Unsupported, "SIMD"},
      {"v128 type", module_with({section(1, {1, 0x60, 1, 0x7B, 0})}), ErrorKind::Unsupported, "SIMD"},
      {"threads", single_function({0xFE, 0x03, 0x00}), ErrorKind::Unsupported, "threads"},
      {"shared memory", module_with({section(5, {1, 0x03, 1, 1})}), ErrorKind::Unsupported, "shared memory"},
      {"memory64", module_with({section(5, {1, 0x04, 1})}), ErrorKind::Unsupported, "64-bit memory"},
      {"multiple memories", module_with({section(5, {2, 0, 1, 0, 1})}), ErrorKind::Unsupported, "multiple memories"},
      {"tail calls", single_function({0x12, 0x00}), ErrorKind::Unsupported, "tail calls"},
      {"exceptions", module_with({section(13, {0})}), ErrorKind::Unsupported, "exception handling"},
      {"gc", module_with({section(1, {1, 0x5F, 0})}), ErrorKind::Unsupported, "garbage collection"},
      {"type error", single_function({0x41, 0x00}), ErrorKind::Invalid, "type mismatch"},
  };
  // Every case must return an error rather than crash. An empty message_part matches any message,
  // so "huge type count" checks only the kind.
  for (const Case& c : cases) {
    auto r = load_module(c.bytes);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message;
    EXPECT_NE(r.error().message.find(c.message_part), std::string::npos) << c.name << ": " << r.error().message;
  }
  LoadLimits small;
  small.max_module_bytes = 16;
  // The module from single_function({}) is 24 bytes, more than the 16 allowed, so the size limit
  // alone refuses it.
  auto too_big = load_module(single_function({}), small);
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error().kind, ErrorKind::Limit);
}

}  // namespace
