/*
 * Finds each page's front-matter cover and turns it into a CoverImage. process_one passes http and
 * https URLs through, looks local files up in fixed candidate places, and then either maps the
 * file to its URL under static/ when processing is off, or builds variants and a srcset from
 * generate_image_variants. process_cover_images runs process_one over all pages in a TBB parallel
 * loop, with each iteration writing only its own slot, then keeps the found covers in page order.
 */
#include "images/cover_images.h"

#include <tbb/parallel_for.h>

#include <system_error>

#include "core/status_line.h"
#include "images/codec.h"
#include "images/image_variants.h"

namespace fs = std::filesystem;

namespace pelmor::images {
namespace {

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A leading "/" tries root/static/rest, then root/rest; otherwise the page's directory inside the
// content dir comes first, then static/. For cover "img/a.png" on page "blog/post.md" that is
// content/blog/img/a.png, then root/static/img/a.png; the first regular file wins.
std::optional<fs::path> locate_cover(const std::string& cover, const fs::path& page_path, const fs::path& root,
                                     const fs::path& content_dir) {
  std::vector<fs::path> candidates;
  if (!cover.empty() && cover.front() == '/') {
    std::string rest = cover.substr(1);
    candidates = {root / "static" / rest, root / rest};
  } else {
    candidates = {content_dir / page_path.parent_path() / cover, root / "static" / cover};
  }
  for (auto& c : candidates) {
    if (is_file(c)) return c;
  }
  return std::nullopt;
}

// The path of `file` below `dir` with "/" separators, or nothing when it is not below it.
std::optional<std::string> below(const fs::path& file, const fs::path& dir) {
  // Purely lexical: no filesystem access and no symlink resolution. For root/static/img/a.png
  // below root/static the result is "img/a.png", and a result starting with ".." means outside.
  fs::path rel = file.lexically_normal().lexically_relative(dir.lexically_normal());
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return rel.generic_string();
}

std::optional<CoverImage> process_one(const fs::path& source_path, const Page& page, const fs::path& root,
                                      const fs::path& content_dir, const ImageSettings& settings,
                                      const fs::path& cache_dir) {
  const auto& cover = page.front_matter.cover;
  if (!cover) return std::nullopt;
  // Remote covers are kept verbatim, with no lookup and no srcset.
  if (cover->rfind("http://", 0) == 0 || cover->rfind("https://", 0) == 0) return CoverImage{*cover, std::nullopt};
  auto source = locate_cover(*cover, source_path, root, content_dir);
  if (!source) {
    print_warning_line("cover image not found for `" + source_path.string() + "` (" + *cover +
                       "); expected a file under static/, the site root, or co-located with the page");
    return std::nullopt;
  }
  // With processing off, only files under static/ give a URL; a co-located or root-level file
  // yields no cover and no warning.
  if (!settings.enabled) {
    auto rel = below(*source, root / "static");
    if (!rel) return std::nullopt;
    return CoverImage{"/" + *rel, std::nullopt};
  }
  auto variants = generate_image_variants(*source, settings.widths, settings.quality, cache_dir, settings.auto_orient,
                                          settings.format);
  if (!variants) {
    print_warning_line("cover processing failed for `" + source_path.string() + "` (" + *cover +
                       "): " + variants.error().full_text());
    return std::nullopt;
  }
  if (variants->empty()) return std::nullopt;
  // The last variant is the one shown; the srcset, e.g. "a-480.webp 480w, a-960.webp 960w", lists
  // every variant in generator order.
  CoverImage out{variants->back().url, std::nullopt};
  if (variants->size() >= 2) {
    std::string srcset;
    for (const auto& v : *variants) {
      if (!srcset.empty()) srcset += ", ";
      srcset += v.url + " " + std::to_string(v.width) + "w";
    }
    out.srcset = std::move(srcset);
  }
  return out;
}

}  // namespace

std::vector<std::pair<fs::path, CoverImage>> process_cover_images(const std::vector<PageEntry>& pages,
                                                                  const fs::path& site_root,
                                                                  const fs::path& content_dir,
                                                                  const ImageSettings& settings,
                                                                  const fs::path& cache_dir) {
  // Sized up front so each index is written by exactly one iteration and no locking is needed.
  std::vector<std::optional<CoverImage>> results(pages.size());
  // The pool does the spreading; libvips must not start threads or cache operations of its own.
  if (settings.enabled) use_single_threaded_codecs();
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pages.size()), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) {
      // pages[i].second is dereferenced, so every entry must point at a page.
      results[i] = process_one(pages[i].first, *pages[i].second, site_root, content_dir, settings, cache_dir);
    }
  });
  std::vector<std::pair<fs::path, CoverImage>> out;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (results[i]) out.emplace_back(pages[i].first, std::move(*results[i]));
  }
  return out;
}

}  // namespace pelmor::images
