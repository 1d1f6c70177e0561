// Runs the export "run" of a module file and prints its result and the wall time in seconds.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "wasm/module.h"
#include "wasm/runtime.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wasm_run MODULE.wasm\n");
    // Exit status 2 marks a usage error; 1 marks a failure in loading, instantiating or running.
    return 2;
  }
  // A missing or unreadable file gives an empty byte vector, which goes to `load_module`
  // unchecked.
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The clock starts before loading, so the printed time covers loading and instantiation as well
  // as the call to `run`.
  auto start = std::chrono::steady_clock::now();
  auto m = wasm::load_module(bytes);
  if (!m.ok()) {
    std::fprintf(stderr, "load: %s\n", m.error().message.c_str());
    return 1;
  }
  wasm::Store store;
  auto inst = store.instantiate(m.value(), {});
  if (!inst.ok()) {
    std::fprintf(stderr, "instantiate: %s\n", inst.error().message.c_str());
    return 1;
  }
  auto r = store.call(*inst.value(), "run", {});
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r.ok()) {
    std::fprintf(stderr, "run: %s\n", r.error().message.c_str());
    return 1;
  }
  // A run with no results prints 0; otherwise only the first result is printed, read as i32.
  std::printf("%d %.3f\n", r->empty() ? 0 : (*r)[0].as_i32(), secs);
  return 0;
}
