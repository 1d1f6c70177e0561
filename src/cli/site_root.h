// The site-root checks that most commands share before they touch a site.
#pragma once

#include <string_view>

#include "core/error.h"

namespace pelmor {

// True when the path's metadata can be read (any kind of entry); every error counts as absent.
bool path_is_present(std::string_view path);

// Fails when `<root>/site.kdl` is not present, naming the root exactly as typed.
Result<void> require_site_kdl(std::string_view root);

}  // namespace pelmor
