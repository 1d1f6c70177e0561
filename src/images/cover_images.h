// Cover images: each page's front-matter `cover` located, turned into resized variants and
// recorded as the URL to show plus a srcset. The one step of a build that runs in parallel.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/site_settings.h"
#include "content/library.h"

namespace pelmor::images {

struct CoverImage {
  std::string url;
  std::optional<std::string> srcset;  // only with two or more variants
  friend bool operator==(const CoverImage&, const CoverImage&) = default;
};

using PageEntry = std::pair<std::filesystem::path, const Page*>;

// The cover of every page that names one and whose file was found and processed, as (source
// path, cover) pairs in the order of `pages`. Never fails: a missing file or a failing
// generator prints one warning line for that page, which then has no cover.
std::vector<std::pair<std::filesystem::path, CoverImage>> process_cover_images(
    const std::vector<PageEntry>& pages, const std::filesystem::path& site_root,
    const std::filesystem::path& content_dir, const ImageSettings& settings,
    const std::filesystem::path& cache_dir);

}  // namespace pelmor::images
