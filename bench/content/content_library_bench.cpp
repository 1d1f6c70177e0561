// Loads the content library of a generated 10,000-page site (half TOML, half YAML front matter,
// 100 sections, tags, translations) from a warm file cache; prints time per load and peak RSS.
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "content/library.h"
#include "content/taxonomy_index.h"

namespace fs = std::filesystem;
using namespace pelmor;

namespace {

// Reads the process's peak resident set size from getrusage. It is a high-water mark and never
// drops, so the difference around the first load is the growth that load caused, not what stays
// live afterwards.
long peak_rss_kib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Builds the Markdown body for page i: a heading, six paragraphs that each carry an internal link
// and inline code, and a fenced code block. Every page therefore gives the parser about the same
// amount of work.
std::string body_text(int i) {
  std::string body = "# Heading " + std::to_string(i) + "\n\n";
  for (int p = 0; p < 6; ++p) {
    body += "Some paragraph text with a [link](@/s0/p0.md) and `code` for page " + std::to_string(i) +
            ". Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.\n\n";
  }
  body += "```rust\nfn main() { println!(\"hi\"); }\n```\n";
  return body;
}

// Writes `pages` files spread round-robin over the 100 directories s0..s99, so page i lands in s(i
// % 100).
void generate(const fs::path& content, int pages) {
  for (int i = 0; i < pages; ++i) {
    fs::path dir = content / ("s" + std::to_string(i % 100));
    // Pages 0..99 are the first visit to each directory, once each. Each directory is therefore
    // created and given its _index.md before any later page is written into it.
    if (i < 100) {
      fs::create_directories(dir);
      std::ofstream(dir / "_index.md") << "+++\ntitle = \"Section " << i << "\"\npaginate_by = 10\n+++\n";
    }
    bool french = i % 10 == 9;  // every tenth page is the French version of the one before
    // For example, i = 19 writes p18.fr.md and i = 20 writes p20.md. No file takes the name
    // p19.md.
    std::string name = "p" + std::to_string(french ? i - 1 : i) + (french ? ".fr.md" : ".md");
    std::ofstream out(dir / name);
    // Month is i % 12 + 1 and day is i % 28 + 1, zero-padded, so i = 13 gives "2023-02-14". Days
    // stop at 28, so every month is valid.
    std::string date = "2023-" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "-" +
                       std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1);
    // Even pages get TOML (+++) front matter with a weight, a description and an [extra] table.
    // Odd pages get YAML (---) with a draft flag, a categories list and a nested extra map.
    if (i % 2 == 0) {
      out << "+++\ntitle = \"Page " << i << "\"\ndate = \"" << date << "\"\nweight = " << (i % 7)
          << "\ndescription = \"About page " << i << "\"\ntags = [\"t" << i % 50 << "\", \"all\"]\n"
          << "[extra]\nauthor_note = \"n\"\n+++\n";
    } else {
      // Only odd multiples of 97 are drafts, for example 97 and 291.
      out << "---\ntitle: Page " << i << "\ndate: " << date << "\ndraft: " << (i % 97 == 0 ? "true" : "false")
          << "\ntags: [t" << i % 50 << ", all]\ncategories:\n  - c" << i % 5 << "\nextra:\n  n: 1\n---\n";
    }
    out << body_text(i);
  }
}

}  // namespace

int main() {
  constexpr int kPages = 10000;
  // mkdtemp rewrites the trailing XXXXXX in place, hence the mutable data(). On failure the
  // program exits with 1 before writing anything.
  std::string tmpl = (fs::temp_directory_path() / "pelmor-content-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  fs::path root = tmpl;
  generate(root / "content", kPages);
  // "fr" is the only language besides the default "en", matching the .fr.md files.
  const std::vector<std::string> languages{"fr"};

  long rss_before = peak_rss_kib();
  // This first load is not timed. It fills the OS file cache and gives the memory growth figure.
  auto warm = load_library_with_options(root / "content", "en", languages, std::nullopt, std::nullopt);
  if (!warm.ok()) {
    std::fprintf(stderr, "load failed: %s\n", content_error_to_string(warm.error()).c_str());
    return 1;
  }
  long rss_after_one = peak_rss_kib();
  // The counts are taken now, because `warm` is emptied on the next line.
  std::size_t pages = warm->pages.size(), sections = warm->sections.size();
  // Swapping in an empty library keeps the first load's data from sitting beside every timed run's
  // library.
  warm = ContentLibrary{};

  std::vector<double> ms;
  for (int run = 0; run < 7; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    auto lib = load_library_with_options(root / "content", "en", languages, std::nullopt, std::nullopt);
    auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    // The taxonomy index is built once, from the first timed library, outside the t0..t1 interval,
    // so it does not inflate the load times.
    if (run == 0) {
      auto t2 = std::chrono::steady_clock::now();
      TaxonomyIndex index = build_taxonomy_index({"tags", "categories"}, lib.value());
      auto t3 = std::chrono::steady_clock::now();
      std::printf("taxonomy index (2 taxonomies, %zu tag terms): %.1f ms\n", index[0].terms.size(),
                  std::chrono::duration<double, std::milli>(t3 - t2).count());
    }
  }
  // With 7 sorted runs, ms[7 / 2] = ms[3] is the median.
  std::sort(ms.begin(), ms.end());
  std::printf("load_library_with_options: %zu pages, %zu sections, warm cache\n", pages, sections);
  std::printf("  min %.1f ms, median %.1f ms, max %.1f ms over %zu runs\n", ms.front(), ms[ms.size() / 2],
              ms.back(), ms.size());
  std::printf("  peak RSS before load %ld KiB, after first load %ld KiB (+%ld KiB)\n", rss_before,
              rss_after_one, rss_after_one - rss_before);
  // The error_code overload keeps a failed cleanup from throwing, and the error is ignored.
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
