// KDL reading throughput on a large generated document (bytes/s is the figure to read).
#include <benchmark/benchmark.h>

#include <string>

#include "kdl/parse.h"

namespace {

// A config-like document: nested blocks, arguments, properties, every string form, numbers
// of each radix and comments, repeated until it reaches `target` bytes.
std::string generate(std::size_t target) {
  std::string doc;
  doc.reserve(target + 4096);
  for (int i = 0; doc.size() < target; ++i) {
    std::string n = std::to_string(i);
    doc += "// section " + n + "\n";
    doc += "section-" + n + " \"Title number " + n + "\" weight=" + n + " draft=#false {\n";
    doc += "    item \"alpha\\tbeta\" url=\"/posts/" + n + "/\" ratio=1.25e3 mask=0xff_" + n.substr(0, 1) + "0\n";
    doc += "    (date)published \"2024-05-" + std::to_string(10 + i % 18) + "\" /* inline */ tags=#\"raw \"quoted\" text\"#\n";
    doc += "    body \"\"\"\n        Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n"
           "        Sed do eiusmod tempor incididunt ut labore.\n        \"\"\"\n";
    doc += "    nested { deeper { deepest 1 2 3 #true #null -4.5; } }\n";
    doc += "    /-commented-out 1 2 3\n";
    doc += "}\n";
  }
  return doc;
}

void BM_ParseDocument(benchmark::State& state) {
  const std::string doc = generate(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto result = kdl::parse_document(doc);
    if (!result.ok()) {
      state.SkipWithError(result.error().describe().c_str());
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_ParseDocument)->Arg(64 << 10)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
