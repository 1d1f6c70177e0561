// Writing one rendered HTML page into the output directory: every URL is a directory holding
// index.html, the path is kept inside the output directory, and the HTML is minified when the
// site asks for it. Used by every renderer and by the build's virtual and 404 pages.
#pragma once

#include <filesystem>
#include <string_view>

#include "content/site_error.h"
#include "core/error.h"

namespace pelmor {

// Writes `html` (minified when `minify`) to {output_dir}/{decoded URL}/index.html, replacing a
// file there. Fails with an io error when the URL would leave `output_dir` or the directory or
// file cannot be written, and with an asset error when the minified text is not UTF-8.
Result<void, SiteError> write_page_output(const std::filesystem::path& output_dir, std::string_view url,
                                          std::string_view html, bool minify);

}  // namespace pelmor
