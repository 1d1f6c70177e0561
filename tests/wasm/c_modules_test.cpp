// Modules compiled from C by clang for wasm32 run correctly, unoptimised and with -O2: the
// shadow stack, recursion, indirect calls through function pointers, memory growth and bulk
// memory operations. Expected values are computed here by the same C code natively.
#include <gtest/gtest.h>

#include "run_program.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wasm/module.h"
#include "wasm/runtime.h"

namespace fs = std::filesystem;

namespace {

// The C source compiled to wasm, kept as one string so it can be written to program.c. The native
// namespace below repeats most of it, except for grow_fill_copy's memory and sort_sum's
// accumulator.
#define C_PROGRAM                                                                   \
  "typedef unsigned int u32;\n"                                                     \
  "typedef unsigned long long u64;\n"                                               \
  "static int add(int a, int b) { return a + b; }\n"                                \
  "static int mul(int a, int b) { return a * b; }\n"                                \
  "static int sub(int a, int b) { return a - b; }\n"                                \
  "static int (*volatile ops[3])(int, int) = {add, mul, sub};\n"                    \
  "int apply(int which, int a, int b) { return ops[which % 3](a, b); }\n"           \
  "int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"                \
  "u32 fnv(const unsigned char* p, u32 n) {\n"                                      \
  "  u32 h = 2166136261u;\n"                                                        \
  "  for (u32 i = 0; i < n; i++) { h ^= p[i]; h *= 16777619u; }\n"                  \
  "  return h;\n"                                                                   \
  "}\n"                                                                             \
  "int pages(void) { return __builtin_wasm_memory_size(0); }\n"                     \
  "u32 grow_fill_copy(u32 n) {\n"                                                   \
  "  int old = __builtin_wasm_memory_grow(0, n);\n"                                 \
  "  if (old < 0) return 0;\n"                                                      \
  "  unsigned char* p = (unsigned char*)((unsigned long)old * 65536);\n"            \
  "  __builtin_memset(p, 0xAB, n * 65536);\n"                                       \
  "  for (u32 i = 0; i < 256; i++) p[i] = (unsigned char)i;\n"                      \
  "  __builtin_memcpy(p + 1000, p, 256);\n"                                         \
  "  __builtin_memmove(p + 10, p, 300);\n"                                          \
  "  return fnv(p, n * 65536);\n"                                                   \
  "}\n"                                                                             \
  "struct big { int v[64]; };\n"                                                    \
  "static struct big make(int seed) {\n"                                            \
  "  struct big b;\n"                                                               \
  "  for (int i = 0; i < 64; i++) b.v[i] = seed * i - (i ^ seed);\n"                \
  "  return b;\n"                                                                   \
  "}\n"                                                                             \
  "int sort_sum(int seed) {\n"                                                      \
  "  struct big b = make(seed), c;\n"                                               \
  "  c = b;\n"                                                                      \
  "  for (int i = 1; i < 64; i++)\n"                                                \
  "    for (int j = i; j > 0 && c.v[j - 1] > c.v[j]; j--) {\n"                      \
  "      int t = c.v[j]; c.v[j] = c.v[j - 1]; c.v[j - 1] = t;\n"                    \
  "    }\n"                                                                         \
  "  int s = 0;\n"                                                                  \
  "  for (int i = 0; i < 64; i++) s = s * 31 + c.v[i] - b.v[i] / 3;\n"              \
  "  return s;\n"                                                                   \
  "}\n"                                                                             \
  "u64 mix64(u64 x) {\n"                                                            \
  "  x ^= x >> 33; x *= 0xff51afd7ed558ccdull; x ^= x >> 33;\n"                     \
  "  x *= 0xc4ceb9fe1a85ec53ull; x ^= x >> 33; return x;\n"                         \
  "}\n"                                                                             \
  "double harmonic(int n) { double s = 0; for (int i = 1; i <= n; i++) s += 1.0 / i; return s; }\n" \
  "int to_int(double d) { return (int)d; }\n"

// The same program, natively, as the oracle.
namespace native {
typedef unsigned int u32;
typedef unsigned long long u64;
#define __builtin_wasm_memory_size(x) 0
#define __builtin_wasm_memory_grow(x, n) 0
static int add(int a, int b) { return a + b; }
static int mul(int a, int b) { return a * b; }
static int sub(int a, int b) { return a - b; }
// volatile stops the compiler from assuming which function each slot holds, so even at -O2 apply
// performs a real indirect call; the same declaration is in C_PROGRAM.
static int (*volatile ops[3])(int, int) = {add, mul, sub};
// which % 3 picks the operation. For 7 and -5 the three choices give 2, -35 and 12.
int apply(int which, int a, int b) { return ops[which % 3](a, b); }
int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
// 32-bit FNV-1a: each byte is xored in and then multiplied, wrapping modulo 2^32.
u32 fnv(const unsigned char* p, u32 n) {
  u32 h = 2166136261u;
  for (u32 i = 0; i < n; i++) { h ^= p[i]; h *= 16777619u; }
  return h;
}
// The wasm version grows memory by n pages and works in the new region. Here a buffer of the same
// n*65536 bytes receives the same writes, and since the hash covers only those bytes, both results
// must agree.
u32 grow_fill_copy(u32 n) {
  std::vector<unsigned char> buf(n * 65536);
  unsigned char* p = buf.data();
  std::memset(p, 0xAB, n * 65536);
  for (u32 i = 0; i < 256; i++) p[i] = (unsigned char)i;
  // The copy to offset 1000 does not overlap its source, while the 300-byte memmove from 0 to 10
  // does. The engine's copy must therefore handle overlapping ranges the way memmove does.
  std::memcpy(p + 1000, p, 256);
  std::memmove(p + 10, p, 300);
  return fnv(p, n * 65536);
}
struct big { int v[64]; };
static struct big make(int seed) {
  struct big b;
  // Mixing multiply and xor leaves the values unsorted, with some negative, notably for seed -3.
  for (int i = 0; i < 64; i++) b.v[i] = seed * i - (i ^ seed);
  return b;
}
int sort_sum(int seed) {
  // The 256-byte structs are returned and copied by value; in the wasm module they live on the
  // shadow stack in linear memory.
  struct big b = make(seed), c;
  c = b;
  // Insertion sort of the copy c leaves b as made, so the checksum combines sorted and unsorted
  // values.
  for (int i = 1; i < 64; i++)
    for (int j = i; j > 0 && c.v[j - 1] > c.v[j]; j--) {
      int t = c.v[j]; c.v[j] = c.v[j - 1]; c.v[j - 1] = t;
    }
  // Accumulates in unsigned so that s * 31 wraps modulo 2^32 like wasm's i32 arithmetic, then
  // converts back to int for the comparison.
  unsigned s = 0;
  for (int i = 0; i < 64; i++) s = s * 31u + static_cast<unsigned>(c.v[i] - b.v[i] / 3);
  return static_cast<int>(s);
}
// Shifts by 33 and multiplies by two constants, all modulo 2^64.
u64 mix64(u64 x) {
  x ^= x >> 33; x *= 0xff51afd7ed558ccdull; x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull; x ^= x >> 33; return x;
}
// Both sides sum 1/i in the same order with IEEE doubles, which gives the same bits; that is why
// the test compares with exact equality.
double harmonic(int n) { double s = 0; for (int i = 1; i <= n; i++) s += 1.0 / i; return s; }
}  // namespace native

class CModule : public ::testing::TestWithParam<const char*> {
 protected:
  // Each parameter ("-O0" or "-O2") rebuilds the module. program.c is rewritten, the output file
  // carries the flag in its name so the two builds stay apart, and the bytes are loaded and
  // instantiated in this fixture's store.
  void SetUp() override {
    fs::path dir = fs::path(PELMOR_BINARY_DIR) / "wasm-c";
    fs::create_directories(dir);
    std::string opt = GetParam();
    fs::path src = dir / "program.c";
    {
      std::ofstream out(src);
      out << C_PROGRAM;
    }
    fs::path wasm_path = dir / ("program" + opt + ".wasm");
    // -nostdlib links no libc, so memset, memcpy and memmove come from the builtins, which
    // -mbulk-memory lets become bulk memory instructions. --no-entry drops the need for an entry
    // point, and --export-all exports the functions so call1 can find them by name.
    int rc = run_program({"clang", "--target=wasm32", "-nostdlib", "-mbulk-memory", opt, "-Wl,--no-entry",
                          "-Wl,--export-all", "-o", wasm_path.string(), src.string()});
    // If clang cannot be started, run_program returns 127, and the test fails here.
    ASSERT_EQ(rc, 0) << "clang could not build the test module";
    std::ifstream in(wasm_path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto m = wasm::load_module(bytes);
    ASSERT_TRUE(m.ok()) << m.error().message;
    // Instantiated with an empty import set, so the module must import nothing.
    auto inst = store_.instantiate(m.value(), {});
    ASSERT_TRUE(inst.ok()) << inst.error().message;
    inst_ = inst.value();
  }

  // Calls an export and returns its first result. A failed call is recorded as a test failure, and
  // a default Value is returned in that case or when there are no results.
  wasm::Value call1(const char* name, std::vector<wasm::Value> args) {
    auto r = store_.call(*inst_, name, args);
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error().message);
    if (!r.ok() || r->empty()) return {};
    return (*r)[0];
  }

  wasm::Store store_;
  wasm::Instance* inst_ = nullptr;
};

TEST_P(CModule, RecursionAndIndirectCalls) {
  // fib(20) is 6765, reached through 21891 calls at a depth of up to 20.
  EXPECT_EQ(call1("fib", {wasm::Value::i32(20)}).as_i32(), native::fib(20));
  for (int which = 0; which < 3; ++which)
    EXPECT_EQ(call1("apply", {wasm::Value::i32(which), wasm::Value::i32(7), wasm::Value::i32(-5)}).as_i32(),
              native::apply(which, 7, -5));
}

TEST_P(CModule, ShadowStackStructsAndNumbers) {
  for (int seed : {1, 17, -3})
    EXPECT_EQ(call1("sort_sum", {wasm::Value::i32(seed)}).as_i32(), native::sort_sum(seed)) << seed;
  // as_i64 is signed, so the result is cast to uint64 before comparing it with the native u64.
  EXPECT_EQ(static_cast<std::uint64_t>(call1("mix64", {wasm::Value::i64(0x123456789)}).as_i64()),
            native::mix64(0x123456789));
  EXPECT_EQ(call1("harmonic", {wasm::Value::i32(1000)}).as_f64(), native::harmonic(1000));
  // The conversion truncates toward zero, so -7.9 gives -7, not -8.
  EXPECT_EQ(call1("to_int", {wasm::Value::f64(-7.9)}).as_i32(), -7);
}

TEST_P(CModule, MemoryGrowthWithBulkFillAndCopy) {
  // The page count before growth depends on how the module was linked, so only the change is
  // checked.
  int before = call1("pages", {}).as_i32();
  EXPECT_EQ(call1("grow_fill_copy", {wasm::Value::i32(3)}).as_i32(),
            static_cast<std::int32_t>(native::grow_fill_copy(3)));
  EXPECT_EQ(call1("pages", {}).as_i32(), before + 3);
  // The module's memory has no maximum; the store's page cap refuses growth past it.
  EXPECT_EQ(call1("grow_fill_copy", {wasm::Value::i32(70000)}).as_i32(), 0);
  // The refused growth makes grow_fill_copy return 0 before touching memory, and the page count
  // stays at before + 3.
  EXPECT_EQ(call1("pages", {}).as_i32(), before + 3);
}

INSTANTIATE_TEST_SUITE_P(Clang, CModule, ::testing::Values("-O0", "-O2"), [](const auto& info) {
  // Drops the leading '-' so the instances are named O0 and O2.
  return std::string(info.param).substr(1);
});

}  // namespace
