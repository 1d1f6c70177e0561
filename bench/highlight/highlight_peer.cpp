// highlight_peer SECONDS TOKEN=FILE...: highlights the files over and over for about SECONDS and
// prints "bytes seconds" for the peer comparison. Grammars compile before the clock starts;
// the clock is this process's CPU time, so a busy machine skews both sides alike.
#include <ctime>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "highlight/highlighter.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: highlight_peer SECONDS TOKEN=FILE...\n");
    return 2;
  }
  double budget = std::atof(argv[1]);
  std::vector<std::pair<const pelmor::highlight::Grammar*, std::string>> inputs;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    auto eq = arg.find('=');
    const auto* g = eq == std::string::npos ? nullptr : pelmor::highlight::find_grammar(arg.substr(0, eq));
    std::ifstream in(arg.substr(eq + 1), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    if (!g || ss.str().empty()) {
      std::fprintf(stderr, "highlight_peer: cannot use %s\n", argv[i]);
      return 1;
    }
    inputs.emplace_back(g, ss.str());
  }
  for (auto& [g, code] : inputs)
    if (!pelmor::highlight::highlight_to_html(code, *g)) return 1;
  auto cpu_seconds = [] {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  };
  const double start = cpu_seconds();
  size_t bytes = 0, sink = 0;
  double elapsed = 0;
  do {
    for (auto& [g, code] : inputs) {
      sink += pelmor::highlight::highlight_to_html(code, *g)->size();
      bytes += code.size();
    }
    elapsed = cpu_seconds() - start;
  } while (elapsed < budget);
  std::printf("%zu %.6f %zu\n", bytes, elapsed, sink);
  return 0;
}
