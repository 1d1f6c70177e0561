// Runs a fuzz target without libFuzzer: every seed in the corpus folder, then random
// mutations of them (byte flips, splices, truncations, insertions of seed fragments) for a
// bounded time. A crash or sanitizer report fails the test; nothing here checks output.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Supplied by whichever fuzz target this driver is linked with.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  double seconds = 10;
  std::string corpus;
  // Options come in flag-value pairs: an unknown flag is skipped together with its value, and a
  // trailing flag without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    // A non-numeric value gives 0 seconds, so only the seeds run.
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--corpus") == 0) corpus = argv[i + 1];
  }
  std::vector<std::string> seeds;
  std::error_code ec;
  if (!corpus.empty() && std::filesystem::is_directory(corpus, ec)) {
    // Each regular file anywhere below the folder becomes one seed, read whole as bytes.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus, ec)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      seeds.push_back(ss.str());
    }
  }
  // The empty input keeps `seeds` non-empty, so `pick(seeds.size())` always names an element.
  if (seeds.empty()) seeds.push_back("");
  for (const auto& s : seeds) LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());

  // A fixed seed gives the same sequence of inputs for the same corpus; only how far the loop gets
  // depends on the time budget.
  std::mt19937_64 rng(0x5eed);
  // Returns a value in [0, n), or 0 when n is 0, so empty ranges need no special case.
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::size_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string input = seeds[pick(seeds.size())];
    // Each input gets 1 to 8 edits.
    int edits = 1 + static_cast<int>(pick(8));
    for (int e = 0; e < edits; ++e) {
      switch (pick(5)) {
        case 0:
          if (!input.empty()) input[pick(input.size())] = static_cast<char>(rng());
          break;
        case 1:
          // `erase` clips a count that runs past the end.
          if (!input.empty()) input.erase(pick(input.size()), 1 + pick(16));
          break;
        case 2: {
          const std::string& other = seeds[pick(seeds.size())];
          // `from` may equal `other.size()`, where `substr` yields an empty fragment instead of
          // throwing.
          std::size_t from = pick(other.size() + 1);
          input.insert(pick(input.size() + 1), other.substr(from, pick(64)));
          break;
        }
        case 3:
          // Truncates to any length from 0 to the full size.
          input.resize(pick(input.size() + 1));
          break;
        default: {
          // Repeats a chunk of up to 31 bytes, taken at a random position, up to 49 times at that
          // position; e.g. chunk "ab" repeated 3 times at 0 prepends "ababab".
          std::size_t at = pick(input.size() + 1);
          std::string chunk = input.substr(at, pick(32));
          for (int r = static_cast<int>(pick(50)); r > 0; --r) input.insert(at, chunk);
          break;
        }
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    ++runs;
  }
  std::printf("%zu runs\n", runs);
  return 0;
}
