// Pages made in a test from a front-matter JSON text, without touching the disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "content/front_matter.h"
#include "content/library.h"
#include "content/site_paths.h"

namespace pelmor::testing {

inline Page make_page(const std::string& path, const std::string& url, const std::string& front_matter = "{}",
                      const std::string& lang = "en") {
  Page page;
  page.front_matter = front_matter_from_value(nlohmann::json::parse(front_matter));
  page.path = path;
  page.url = url;
  page.lang = lang;
  std::filesystem::path parent = page.path.parent_path();
  if (!parent.empty()) page.section = parent;
  page.is_index = is_index_file(page.path);
  return page;
}

}  // namespace pelmor::testing
