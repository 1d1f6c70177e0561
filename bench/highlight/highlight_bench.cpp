// Highlighting throughput per language on the conformance samples.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "highlight/grammar_set.h"
#include "highlight/highlighter.h"
#include "highlight/rules.h"

namespace {

// Reads a conformance sample whole, in binary mode so line endings stay as stored. A missing file
// yields an empty string, which BM_Highlight turns into a skip.
std::string sample(const char* file) {
  std::ifstream in(std::string(PELMOR_SOURCE_DIR "/tests/highlight/samples/") + file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Shared body for the captures below: `token` selects the grammar and `file` the sample text.
void BM_Highlight(benchmark::State& state, const char* token, const char* file) {
  const auto* grammar = pelmor::highlight::find_grammar(token);
  const std::string code = sample(file);
  if (!grammar || code.empty()) {
    state.SkipWithError("missing grammar or sample");
    return;
  }
  (void)pelmor::highlight::highlight_to_html(code, *grammar);  // compile outside the timing
  for (auto _ : state) benchmark::DoNotOptimize(pelmor::highlight::highlight_to_html(code, *grammar));
  // The rate is bytes of source highlighted per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * code.size()));
}

// Each capture's second argument names the run, for example BM_Highlight/javascript, and the rest
// are passed to BM_Highlight as token and file.
BENCHMARK_CAPTURE(BM_Highlight, javascript, "js", "app.js");
BENCHMARK_CAPTURE(BM_Highlight, typescript, "ts", "store.ts");
BENCHMARK_CAPTURE(BM_Highlight, python, "py", "inventory.py");
BENCHMARK_CAPTURE(BM_Highlight, rust, "rs", "scheduler.rs");
BENCHMARK_CAPTURE(BM_Highlight, cpp, "cpp", "matrix.cpp");
BENCHMARK_CAPTURE(BM_Highlight, go, "go", "server.go");
BENCHMARK_CAPTURE(BM_Highlight, html, "html", "page.html");
BENCHMARK_CAPTURE(BM_Highlight, css, "css", "theme.css");
BENCHMARK_CAPTURE(BM_Highlight, bash, "bash", "deploy.sh");
BENCHMARK_CAPTURE(BM_Highlight, yaml, "yaml", "pipeline.yaml");
BENCHMARK_CAPTURE(BM_Highlight, markdown, "md", "guide.md");

// The once-per-process cost: decoding the embedded set.
void BM_DecodeGrammarSet(benchmark::State& state) {
  // The compressed grammar blob is read from the source tree once. Only decode_grammar_set runs
  // inside the loop.
  std::ifstream in(PELMOR_SOURCE_DIR "/third_party/tm-grammars/grammars.zst", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string blob = ss.str();
  for (auto _ : state) benchmark::DoNotOptimize(pelmor::highlight::decode_grammar_set(blob));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * blob.size()));
}
BENCHMARK(BM_DecodeGrammarSet)->Unit(benchmark::kMillisecond);

// The once-per-grammar cost: compiling a grammar with everything it includes.
void BM_CompileMarkdown(benchmark::State& state) {
  // The grammar is looked up once by scope name, so each iteration times compile_grammar alone,
  // repeated from scratch.
  const auto* md = pelmor::highlight::find_grammar_by_scope("text.html.markdown");
  for (auto _ : state) benchmark::DoNotOptimize(pelmor::highlight::compile_grammar(*md, *md->owner));
}
BENCHMARK(BM_CompileMarkdown)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
