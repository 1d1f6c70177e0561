// Reading and parsing the KDL files of a site (site.kdl, theme.kdl) with the readers' texts:
// "failed to read {path}: {system text}" and "failed to parse {label}: Failed to parse KDL document".
#pragma once

#include <filesystem>
#include <string>

#include "config/config_error.h"
#include "core/error.h"
#include "kdl/document.h"

namespace pelmor {

// The whole file as UTF-8 text; missing, unreadable and non-UTF-8 files fail.
Result<std::string, ConfigError> read_config_text(const std::filesystem::path& path);

// `text` as a KDL document; the message names `label`, the position goes to the detail.
Result<kdl::Document, ConfigError> parse_config_kdl(std::string_view text, std::string_view label);

}  // namespace pelmor
