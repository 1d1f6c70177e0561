// Runs the WebAssembly 2.0 conformance scripts: each .wast is converted by wast2json at test
// time into the build directory, then every command it yields is executed against the engine.
//
// Scripts wast2json 1.0.32 cannot read (it fails or aborts on them), so they are not run:
// comments.wast (parser assertion), if.wast (folded `if` with operands before `then`),
// table_fill.wast, table_get.wast, table_grow.wast, table_set.wast, table_size.wast
// (table instructions without an explicit table index).
#include <gtest/gtest.h>

#include "run_program.h"
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "wasm/module.h"
#include "wasm/runtime.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::set<std::string> kUnreadable = {"comments", "if", "table_fill", "table_get",
                                           "table_grow", "table_set", "table_size"};

// Points at the source directory holding the .wast scripts; converted JSON and its .wasm files go
// under the build directory instead.
fs::path spec_dir() { return fs::path(PELMOR_SHARED_DIR) / "testdata" / "wasm-spec"; }

// A missing or unreadable file yields an empty vector rather than an error, so the loader is what
// reports the problem.
std::vector<std::uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Any type string other than the five listed maps to ExternRef.
wasm::ValType type_of(const std::string& t) {
  if (t == "i32") return wasm::ValType::I32;
  if (t == "i64") return wasm::ValType::I64;
  if (t == "f32") return wasm::ValType::F32;
  if (t == "f64") return wasm::ValType::F64;
  if (t == "funcref") return wasm::ValType::FuncRef;
  return wasm::ValType::ExternRef;
}

// Externref n is carried as n + 1 so that 0 stays null.
wasm::Value value_of(const json& v) {
  wasm::Value out;
  out.type = type_of(v["type"]);
  std::string s = v["value"];
  if (wasm::is_ref(out.type)) {
    out.bits = s == "null" ? 0 : std::stoull(s) + 1;
  } else {
    out.bits = std::stoull(s);
  }
  return out;
}

// Returns true on a match; on a mismatch it fills `why` and returns false, through the `fail`
// lambda so that each branch can end with `|| fail(...)`.
bool matches(const json& expected, const wasm::Value& got, std::string& why) {
  std::string t = expected["type"];
  std::string s = expected.value("value", "");
  auto fail = [&](const std::string& text) {
    why = "expected " + t + " " + s + ", got bits " + std::to_string(got.bits) + text;
    return false;
  };
  // The type must match before any bits are compared.
  if (got.type != type_of(t)) return fail(" of another type");
  // Float results are compared by bit pattern, so -0.0 and 0.0 differ and NaNs need the patterns
  // below.
  if (t == "f32" || t == "f64") {
    bool f32 = t == "f32";
    std::uint64_t bits = f32 ? (got.bits & 0xFFFFFFFFu) : got.bits;
    std::uint64_t exp_mask = f32 ? 0x7F800000u : 0x7FF0000000000000ull;
    std::uint64_t quiet = f32 ? 0x00400000u : 0x0008000000000000ull;
    std::uint64_t payload = f32 ? 0x007FFFFFu : 0x000FFFFFFFFFFFFFull;
    // Canonical means all exponent bits set and a payload of exactly the quiet bit; the sign bit
    // is outside both masks, so f32 0x7FC00000 and 0xFFC00000 both pass and 0x7FC00001 fails.
    if (s == "nan:canonical")
      return ((bits & exp_mask) == exp_mask && (bits & payload) == quiet) || fail(" (not a canonical NaN)");
    // Arithmetic only needs the exponent all ones and the quiet bit set; the rest of the payload
    // is free, so f32 0x7FC00001 passes but the signalling 0x7F800001 fails.
    if (s == "nan:arithmetic")
      return ((bits & exp_mask) == exp_mask && (bits & quiet)) || fail(" (not an arithmetic NaN)");
    return bits == std::stoull(s) || fail("");
  }
  // Only the low 32 bits are compared, so whatever the engine leaves in the upper half of an i32
  // is ignored; the expected value is parsed as an unsigned decimal.
  if (t == "i32") return (got.bits & 0xFFFFFFFFu) == std::stoull(s) || fail("");
  if (t == "i64") return got.bits == std::stoull(s) || fail("");
  if (s == "null") return got.bits == 0 || fail(" (not null)");
  // Undoes the +1 offset that value_of applies to externref arguments.
  if (t == "externref") return got.bits == std::stoull(s) + 1 || fail("");
  // A non-null funcref expectation accepts any non-null reference.
  return got.bits != 0 || fail(" (null)");
}

class ScriptRunner {
 public:
  // The spectest host module is registered in the constructor so that it exists before the first
  // module command imports from it.
  explicit ScriptRunner(fs::path dir) : dir_(std::move(dir)) { add_spectest(); }

  void run(const json& commands) {
    for (const json& c : commands) {
      // Records the script line so that every failure raised by this command is prefixed with it.
      line_ = c.value("line", 0);
      // Counts every command, including the ones skipped below.
      ++checked_;
      std::string type = c["type"];
      if (type == "module") {
        command_module(c);
      } else if (type == "register") {
        // operator[] on an unknown name inserts a null entry, which the check below reports as a
        // failure.
        wasm::Instance* inst = c.contains("name") ? named_[c["name"]] : current_;
        if (!inst) {
          failure("register without a module");
          continue;
        }
        registry_.define_instance(c["as"], *inst);
      } else if (type == "assert_return" || type == "action") {
        auto r = act(c["action"]);
        if (!r.ok()) {
          failure("action failed: " + r.error().message);
          continue;
        }
        // With no expected list only the action's success is checked.
        if (!c.contains("expected")) continue;
        const json& exp = c["expected"];
        if (exp.size() != r->size()) {
          failure("result count differs");
          continue;
        }
        for (std::size_t i = 0; i < exp.size(); ++i) {
          std::string why;
          if (!matches(exp[i], (*r)[i], why)) failure("result " + std::to_string(i) + ": " + why);
        }
      } else if (type == "assert_trap" || type == "assert_exhaustion") {
        auto r = act(c["action"]);
        if (r.ok()) {
          failure("expected a trap: " + std::string(c.value("text", "")));
        } else if (type == "assert_exhaustion" && r.error().kind != wasm::ErrorKind::Exhausted) {
          failure("expected exhaustion, got: " + r.error().message);
        } else if (type == "assert_trap" && r.error().kind != wasm::ErrorKind::Trap) {
          failure("expected a trap, got: " + r.error().message);
        }
      } else if (type == "assert_malformed" || type == "assert_invalid") {
        if (c["module_type"] != "binary") continue;  // text-format cases are about the text parser
        auto bytes = read_bytes(dir_ / std::string(c["filename"]));
        auto m = wasm::load_module(bytes);
        // Only rejection is checked; the error text is not compared with the script's message.
        if (m.ok()) failure(type + " accepted: expected \"" + std::string(c["text"]) + "\"");
      } else if (type == "assert_unlinkable" || type == "assert_uninstantiable") {
        auto bytes = read_bytes(dir_ / std::string(c["filename"]));
        auto m = wasm::load_module(bytes);
        if (!m.ok()) {
          failure(type + " module did not load: " + m.error().message);
          continue;
        }
        // Module failures are reported through load and instantiate errors; assert_uninstantiable
        // accepts an instantiation failure of any kind, while assert_unlinkable requires a Link
        // error.
        auto inst = store_.instantiate(m.value(), imports());
        if (inst.ok()) {
          failure(type + " instantiated: expected \"" + std::string(c["text"]) + "\"");
        } else if (type == "assert_unlinkable" && inst.error().kind != wasm::ErrorKind::Link) {
          failure("expected a link error, got: " + inst.error().message);
        }
      } else {
        failure("unknown command " + type);
      }
    }
  }

  const std::vector<std::string>& failures() const { return failures_; }
  std::size_t checked() const { return checked_; }

 private:
  void failure(const std::string& text) { failures_.push_back("line " + std::to_string(line_) + ": " + text); }

  // The registry serves as the import source, so registered instances and spectest entries are
  // visible to every later module.
  const wasm::Imports& imports() { return registry_; }

  void command_module(const json& c) {
    auto bytes = read_bytes(dir_ / std::string(c["filename"]));
    auto m = wasm::load_module(bytes);
    // Cleared before loading so that a failed module leaves no stale instance for later actions
    // without a module name; they then get "no module".
    current_ = nullptr;
    if (!m.ok()) {
      failure("module did not load: " + m.error().message);
      return;
    }
    auto inst = store_.instantiate(m.value(), imports());
    if (!inst.ok()) {
      failure("module did not instantiate: " + inst.error().message);
      return;
    }
    current_ = inst.value();
    if (c.contains("name")) named_[c["name"]] = current_;
  }

  wasm::Result<std::vector<wasm::Value>> act(const json& a) {
    // Same lookup as register: an unknown name gives a null instance and a Usage error.
    wasm::Instance* inst = a.contains("module") ? named_[a["module"]] : current_;
    if (!inst) return wasm::make_error(wasm::ErrorKind::Usage, "no module");
    std::string field = a["field"];
    if (a["type"] == "get") {
      auto x = inst->get_export(field);
      // A get action succeeds only for an exported global; a missing export or any other kind is a
      // Usage error.
      if (!x || x->kind != wasm::ExternKind::Global) return wasm::make_error(wasm::ErrorKind::Usage, "no global");
      return std::vector<wasm::Value>{store_.global_value(x->global)};
    }
    std::vector<wasm::Value> args;
    for (const json& v : a["args"]) args.push_back(value_of(v));
    return store_.call(*inst, field, args);
  }

  void add_spectest() {
    using wasm::ValType;
    // Each print import takes the given parameters, returns nothing and does nothing but succeed.
    auto print = [&](std::vector<ValType> params, const char* name) {
      registry_.define("spectest", name,
                       store_.create_host_function({std::move(params), {}},
                                                   [](wasm::HostCall&, std::span<const wasm::Value>,
                                                      std::span<wasm::Value>) { return wasm::Result<void>(); }));
    };
    print({}, "print");
    print({ValType::I32}, "print_i32");
    print({ValType::I64}, "print_i64");
    print({ValType::F32}, "print_f32");
    print({ValType::F64}, "print_f64");
    print({ValType::I32, ValType::F32}, "print_i32_f32");
    print({ValType::F64, ValType::F64}, "print_f64_f64");
    // Immutable globals with the fixed values the scripts import.
    registry_.define("spectest", "global_i32", store_.create_global({ValType::I32, false}, wasm::Value::i32(666)).value());
    registry_.define("spectest", "global_i64", store_.create_global({ValType::I64, false}, wasm::Value::i64(666)).value());
    registry_.define("spectest", "global_f32", store_.create_global({ValType::F32, false}, wasm::Value::f32(666.6f)).value());
    registry_.define("spectest", "global_f64", store_.create_global({ValType::F64, false}, wasm::Value::f64(666.6)).value());
    // A funcref table with limits 10 to 20 whose elements start as null (bits 0); memory has
    // limits 1 to 2.
    registry_.define("spectest", "table",
                     store_.create_table({ValType::FuncRef, {10, 20}}, wasm::Value{ValType::FuncRef, 0}).value());
    registry_.define("spectest", "memory", store_.create_memory({{1, 2}}).value());
  }

  fs::path dir_;
  wasm::Store store_;
  wasm::Imports registry_;
  // The most recent successfully instantiated module, the target of actions and registers that
  // name no module.
  wasm::Instance* current_ = nullptr;
  // Instances by the name given in a module command; unknown lookups leave null entries here.
  std::map<std::string, wasm::Instance*> named_;
  std::vector<std::string> failures_;
  std::size_t checked_ = 0;
  int line_ = 0;
};

std::vector<std::string> script_names() {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overload stops a missing directory from throwing, so it just yields no scripts.
  for (const auto& e : fs::directory_iterator(spec_dir(), ec)) {
    if (e.path().extension() != ".wast") continue;
    std::string n = e.path().stem().string();
    if (!kUnreadable.count(n)) names.push_back(n);
  }
  // Sorted so that the test parameter order does not depend on directory iteration order.
  std::sort(names.begin(), names.end());
  return names;
}

class SpecScript : public ::testing::TestWithParam<std::string> {};

TEST_P(SpecScript, EveryCommandPasses) {
  std::string name = GetParam();
  fs::path out = fs::path(PELMOR_BINARY_DIR) / "wasm-spec" / name;
  fs::create_directories(out);
  fs::path json_path = out / (name + ".json");
  // Converter output is discarded; only the exit code is checked.
  int rc = run_program({"wast2json", (spec_dir() / (name + ".wast")).string(), "-o", json_path.string()}, pelmor::Stdio::Discard);
  ASSERT_EQ(rc, 0) << "wast2json could not convert " << name;
  std::ifstream in(json_path);
  json doc = json::parse(in);
  ScriptRunner runner(out);
  runner.run(doc["commands"]);
  std::ostringstream msg;
  // At most the first 30 failures are printed, while the total count is still reported.
  for (std::size_t i = 0; i < runner.failures().size() && i < 30; ++i) msg << runner.failures()[i] << "\n";
  EXPECT_TRUE(runner.failures().empty()) << runner.failures().size() << " failures in " << name << ".wast\n"
                                         << msg.str();
  // Guards against a script whose command list came out empty.
  EXPECT_GT(runner.checked(), 0u);
}

// gtest parameter names allow only letters, digits and underscores, so every other character
// becomes '_', for example "a-b.c" becomes "a_b_c".
INSTANTIATE_TEST_SUITE_P(Wasm, SpecScript, ::testing::ValuesIn(script_names()),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
