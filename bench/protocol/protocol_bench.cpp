// Per-page hook costs without a plugin runtime: writing a SeoInput for a page with a long body,
// reading a SeoMeta answer, and one on_seo dispatch through a native plugin that echoes.
#include <benchmark/benchmark.h>

#include "protocol/dispatch.h"

namespace {

using namespace pelmor::protocol;

// The 20,000-character body makes string writing the main cost. Taxonomies and extra add nested
// arrays and mixed value types.
SeoInput make_input() {
  SeoInput in;
  in.page.title = "A fairly ordinary page title";
  in.page.url = "/blog/2024/an-ordinary-page/";
  in.page.content = std::string(20000, 'x');
  in.page.taxonomies = {{"tags", {"c++", "json", "plugins"}}};
  in.page.extra = {{"toc", true}, {"series", "protocol"}};
  in.config.title = "Site";
  in.config.languages = {"en", "fr"};
  in.current.title = "A fairly ordinary page title";
  in.current.description = "Description";
  return in;
}

void BM_WriteSeoInput(benchmark::State& state) {
  SeoInput in = make_input();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // `bytes` counts each iteration's actual output size, since the serialised text is what this
    // benchmark produces.
    auto text = write_record_json(in);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteSeoInput);

void BM_ReadSeoInputPage(benchmark::State& state) {
  // Only the page part is written once and then read back as a PageView on each iteration.
  std::string text = write_record_json(make_input().page);
  for (auto _ : state) {
    auto page = read_record_json<PageView>(text);
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSeoInputPage);

// Registers one native plugin for on_seo, then times dispatch_on_seo on the same input each
// iteration.
void BM_DispatchOnSeo(benchmark::State& state) {
  CapturedWarnings warnings;
  NativePluginHost host(false, warnings);
  NativePlugin echo;
  echo.name = "echo";
  echo.hooks = {{"on_seo", 1}};
  // The answer is written once from the page's current fields, so each dispatch gets the same
  // precomputed reply.
  std::string answer = write_record_json(make_input().current);
  // The handler ignores both arguments and returns the captured answer, so the plugin does almost
  // no work and the timing reflects dispatch itself. `answer` lives in this scope and outlives
  // every call.
  echo.handler = [&](std::string_view, std::string_view) -> pelmor::Result<std::string, std::string> { return answer; };
  host.add(std::move(echo));
  SeoInput in = make_input();
  for (auto _ : state) {
    auto out = dispatch_on_seo(host, in);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DispatchOnSeo);

}  // namespace

BENCHMARK_MAIN();
