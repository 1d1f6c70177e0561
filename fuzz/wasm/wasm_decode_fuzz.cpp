// Decodes and validates arbitrary bytes; what loads is instantiated with stub imports and its
// exported functions are called under small fuel and page limits, so the interpreter meets
// every module the mutator makes. The payload parser reads the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "wasm/module.h"
#include "wasm/payload_parser.h"
#include "wasm/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  // The loop stops at the first error, at the end (an empty value) or after 10000 sections, so no
  // input can keep it running.
  wasm::PayloadParser parser(bytes);
  for (int i = 0; i < 10000; ++i) {
    auto p = parser.next();
    if (!p.ok() || !p.value()) break;
    // Section id 7 is the export section; its contents also go through the export reader on their
    // own.
    if (p.value()->section_id == 7) (void)wasm::read_export_section(p.value()->contents);
  }

  auto module = wasm::load_module(bytes);
  if (!module.ok()) return 0;
  // These limits keep a module small: 16 pages of linear memory, 10000 table elements, 500 nested
  // calls and 65536 stack slots.
  wasm::StoreLimits limits;
  limits.max_memory_pages = 16;
  limits.max_table_elements = 10000;
  limits.max_call_depth = 500;
  limits.max_stack_slots = 1u << 16;
  wasm::Store store(limits);
  wasm::Imports imports;
  // Each import of a known kind gets a stub of that kind so linking can succeed; host functions do
  // nothing, return success and leave their results unwritten. Memories, tables and globals that
  // cannot be created stay undefined.
  for (const wasm::Import& im : module.value()->imports) {
    switch (im.kind) {
      case wasm::ExternKind::Func:
        imports.define(im.module, im.name,
                       store.create_host_function(module.value()->types[im.func_type],
                                                  [](wasm::HostCall&, std::span<const wasm::Value>,
                                                     std::span<wasm::Value>) { return wasm::Result<void>(); }));
        break;
      case wasm::ExternKind::Memory: {
        auto m = store.create_memory(im.memory);
        if (m.ok()) imports.define(im.module, im.name, m.value());
        break;
      }
      case wasm::ExternKind::Table: {
        // Tables and globals start from a zero value of their declared type.
        auto t = store.create_table(im.table, wasm::Value{im.table.elem, 0});
        if (t.ok()) imports.define(im.module, im.name, t.value());
        break;
      }
      case wasm::ExternKind::Global: {
        auto g = store.create_global(im.global, wasm::Value{im.global.type, 0});
        if (g.ok()) imports.define(im.module, im.name, g.value());
        break;
      }
      default:
        break;
    }
  }
  wasm::CallLimits call_limits;
  // Fuel caps the work at 20000, and the same call limits go to `instantiate` and to each export
  // call.
  call_limits.fuel = 20000;
  auto inst = store.instantiate(module.value(), imports, call_limits);
  if (!inst.ok()) return 0;
  for (const wasm::Export& e : module.value()->exports) {
    if (e.kind != wasm::ExternKind::Func) continue;
    auto x = inst.value()->get_export(e.name);
    std::vector<wasm::Value> args;
    // Every parameter gets the value 1 of its type; the call's outcome, success or error, is
    // discarded.
    for (wasm::ValType t : store.func_type(x->func).params) args.push_back(wasm::Value{t, 1});
    (void)store.call(x->func, args, call_limits);
  }
  return 0;
}
