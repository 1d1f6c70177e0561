// The site-wide data that plugin host functions read during a build: the plugins' view of the
// site configuration, where the site and its output live, the page views by URL, the taxonomy
// terms and the files plugins wrote themselves. Filled once per load, shared by every plugin.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/taxonomy_index.h"
#include "protocol/site_records.h"

namespace pelmor {

// Page URL to the page as plugins see it, its `content` the raw Markdown body.
using PageViewMap = std::unordered_map<std::string, protocol::PageView>;

struct SharedHostData {
  protocol::SiteConfig config;  // `extra` holds "output_dir", the site.kdl text
  std::filesystem::path site_root;
  std::filesystem::path output_dir;
  std::filesystem::path image_cache_dir;
  std::shared_ptr<const PageViewMap> pages;
  std::shared_ptr<const TaxonomyIndex> taxonomies;
  std::map<std::string, nlohmann::json> plugin_settings;  // site.kdl's per-plugin blocks

  // Relative output paths written by plugins; the site outputs leave theirs out for these.
  std::vector<std::string> written_outputs() const {
    std::lock_guard lock(mu_);
    return written_;
  }
  void record_written_output(std::string path) {
    std::lock_guard lock(mu_);
    written_.push_back(std::move(path));
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> written_;
};

}  // namespace pelmor
