// The persistent cache of image variants under `.pelmor/img-cache/_img`: file naming, the probe
// that finds variants already made, and publishing the cache into a build's output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace pelmor::images {

// One generated variant as callers see it.
struct GeneratedImage {
  std::string url;              // "/_img/" + file name
  std::filesystem::path path;   // the file in the cache
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// "{key}_{width}.{extension}".
std::string variant_file_name(std::string_view key, std::uint32_t width, std::string_view extension);

// The variants of `widths` (sorted, deduplicated) already present in `variant_dir`; height
// from each file's header, 0 when it cannot be read. Widths without a regular file are left out.
std::vector<GeneratedImage> probe_image_cache(const std::vector<std::uint32_t>& widths, std::string_view key,
                                              std::string_view extension, const std::filesystem::path& variant_dir);

// Hard-links (or, failing that, copies) every cached variant into `<output>/_img`, keeping
// targets that already exist. A missing cache is nothing to publish.
Result<void> publish_image_cache(const std::filesystem::path& cache_root, const std::filesystem::path& output_dir);

}  // namespace pelmor::images
