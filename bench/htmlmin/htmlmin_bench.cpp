// Minifier throughput over the given HTML files (each minified `rounds` times), in MB/s.
// Usage: htmlmin_bench ROUNDS FILE...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "htmlmin/html_minify.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: htmlmin_bench ROUNDS FILE...\n");
    return 2;
  }
  // ROUNDS is parsed with atoi. Every file is minified that many times.
  int rounds = std::atoi(argv[1]);
  std::vector<std::string> pages;
  std::size_t bytes = 0;
  // All files are read before the clock starts, so disk I/O is excluded. An unreadable path adds
  // an empty page.
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    pages.push_back(ss.str());
    bytes += pages.back().size();
  }
  std::size_t out = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    // Summing the output sizes keeps the results used and yields the output-to-input percentage
    // printed below.
    for (const auto& p : pages) out += htmlmin::minify_html(p).size();
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Input bytes times rounds: two 500 KB files over 10 rounds give 10 MB.
  double mb = double(bytes) * rounds / 1e6;
  std::printf("pelmor htmlmin: %.1f MB in %.3f s: %.1f MB/s (output %.1f%% of input)\n", mb, secs, mb / secs,
              100.0 * double(out) / (double(bytes) * rounds));
}
