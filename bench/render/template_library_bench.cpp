// Per-call cost of the template library filters that templates call on every page: regex_replace
// (compiled on each call), slugify with transliteration, base64 and the date filter.
#include <benchmark/benchmark.h>

#include <string>

#include "render/date_format.h"
#include "render/library_filters.h"

namespace {

// Mixes ASCII words, digits and accented letters, so the regex and base64 benchmarks also see
// multibyte UTF-8.
const std::string kProse =
    "The quick brown fox jumps over the lazy dog 42 times; café naïve résumé 2024-03-01 and more words here.";

void BM_RegexReplaceWords(benchmark::State& state) {
  // "\\w+" wraps every word in angle brackets, and $0 stands for the whole match, giving many
  // replacements per call.
  for (auto _ : state) benchmark::DoNotOptimize(pelmor::regex_replace_text(kProse, "\\w+", "<$0>"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kProse.size()));
}
BENCHMARK(BM_RegexReplaceWords);

void BM_RegexReplaceWordBoundary(benchmark::State& state) {
  // The boundaries sit next to a non-ASCII letter, so this exercises \b handling around multibyte
  // characters.
  for (auto _ : state) benchmark::DoNotOptimize(pelmor::regex_replace_text(kProse, "\\bcafé\\b", "coffee"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kProse.size()));
}
BENCHMARK(BM_RegexReplaceWordBoundary);

void BM_SlugifyLatin(benchmark::State& state) {
  // Accented Latin input, so every accented letter has to be mapped or dropped.
  for (auto _ : state) benchmark::DoNotOptimize(pelmor::slugify_text("Crème Brûlée à la Française, 2024", true));
}
BENCHMARK(BM_SlugifyLatin);

void BM_SlugifyCjk(benchmark::State& state) {
  // CJK and Hangul input with no Latin letters at all.
  for (auto _ : state) benchmark::DoNotOptimize(pelmor::slugify_text("北京欢迎你 東京タワー 서울", true));
}
BENCHMARK(BM_SlugifyCjk);

void BM_Base64RoundTrip(benchmark::State& state) {
  // One iteration both encodes and decodes, but bytes processed counts kProse only once.
  for (auto _ : state) benchmark::DoNotOptimize(pelmor::base64_decode(pelmor::base64_encode(kProse)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kProse.size()));
}
BENCHMARK(BM_Base64RoundTrip);

void BM_DateFilter(benchmark::State& state) {
  // The timing covers the whole filter call for one date string and a format with four bracketed
  // items. No byte count is set because the input is tiny.
  for (auto _ : state) benchmark::DoNotOptimize(pelmor::format_date_text("2024-03-01", "[weekday], [day] [month repr:long] [year]"));
}
BENCHMARK(BM_DateFilter);

}  // namespace

BENCHMARK_MAIN();
