// JSON reading and writing throughput on a generated document of plugin-record shape, beside
// nlohmann::json's own parser and dump as the peer.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/json_reader.h"
#include "core/json_writer.h"

namespace {

// Builds a 2000-record array with quotes and a non-ASCII letter in each title to exercise
// escaping, plus a bool, a fractional number, a nested object holding an array, and a 400-byte
// string. dump() produces the compact form.
std::string make_document() {
  nlohmann::json pages = nlohmann::json::array();
  for (int i = 0; i < 2000; ++i) {
    pages.push_back({{"title", "Page number " + std::to_string(i) + " with \"quotes\" and é"},
                     {"url", "/posts/page-" + std::to_string(i) + "/"},
                     {"date", "2024-01-02"},
                     {"draft", i % 7 == 0},
                     {"weight", i * 0.25},
                     {"taxonomies", {{"tags", {"a", "b", "c"}}}},
                     {"content", std::string(400, 'x') + "\n<p>text</p>"}});
  }
  return pages.dump();
}

// The function-local static generates the text on first call, and every benchmark in this file
// then reuses the same string.
const std::string& document() {
  static const std::string doc = make_document();
  return doc;
}

void BM_ParseJson(benchmark::State& state) {
  for (auto _ : state) {
    auto v = pelmor::json::parse_json(document());
    benchmark::DoNotOptimize(v);
  }
  // Throughput counts the input document's bytes, so parse, skip and write rates share one scale.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_ParseJson);

void BM_NlohmannParse(benchmark::State& state) {
  for (auto _ : state) {
    auto v = nlohmann::json::parse(document());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_NlohmannParse);

// skip_value walks the whole top-level array without building values, showing the reader's cost
// with tree construction removed.
void BM_SkipValue(benchmark::State& state) {
  for (auto _ : state) {
    pelmor::json::JsonReader reader(document());
    benchmark::DoNotOptimize(reader.skip_value());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_SkipValue);

void BM_WriteJson(benchmark::State& state) {
  // The tree is parsed once before the loop, so only writing is timed. Bytes processed use the
  // source text's size, not the size of the written output.
  auto value = nlohmann::json::parse(document());
  for (auto _ : state) {
    auto text = pelmor::json::write_json_value(value);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_WriteJson);

void BM_NlohmannDump(benchmark::State& state) {
  auto value = nlohmann::json::parse(document());
  for (auto _ : state) {
    auto text = value.dump();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_NlohmannDump);

}  // namespace

BENCHMARK_MAIN();
