// The full build of a site: load it, wipe the output directory, let plugins add virtual pages,
// render pages and sections (their failures only warn), then taxonomies, the archive, static
// files, Sass, TypeScript, the site outputs and the 404 page (their failures end the build),
// then on_build_end and the image cache. The build command, the editor and the dev server's
// fallback from incremental builds all come through here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "content/site_error.h"
#include "site/site_loader.h"

namespace pelmor {

// A page or section URL and the source it came from ("content/blog/post.md").
struct UrlSource {
  std::string url;
  std::string source;
  bool operator==(const UrlSource&) const = default;
};

// Builds the site at `root` into its output directory and returns the number of pages written
// (pages, section listings and virtual pages; not the 404, taxonomy or archive pages). Appends
// a UrlSource to `sources` for every page and section that wrote something.
Result<std::uint64_t, SiteError> run_site_build(const std::filesystem::path& root, const BuildOptions& options,
                                                std::vector<UrlSource>& sources);
// The same with the clock (page visibility, dates) and environment (home, strict plugins) given.
Result<std::uint64_t, SiteError> run_site_build(const std::filesystem::path& root, const BuildOptions& options,
                                                std::vector<UrlSource>& sources, const Clock& clock,
                                                const Environment& env);

// The command line's build: site.kdl's theme, no overrides, drafts hidden.
Result<std::uint64_t, SiteError> build_site_cli(const std::filesystem::path& root);

}  // namespace pelmor
