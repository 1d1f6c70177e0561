// load_site_settings on a realistic site.kdl (every block used), file read included.
#include <benchmark/benchmark.h>

#include "config/site_settings.h"

namespace {

void BM_LoadSiteSettings(benchmark::State& state) {
  for (auto _ : state) {
    auto settings = pelmor::load_site_settings(PELMOR_BENCH_SITE_DIR);
    if (!settings.ok()) {
      state.SkipWithError(settings.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(settings);
  }
}
BENCHMARK(BM_LoadSiteSettings)->Unit(benchmark::kMicrosecond);

}  // namespace
