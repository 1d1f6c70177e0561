// The HTML of the tags plugins inject into the page head (`head_inject`) and at the end of the
// body (`body_inject`). Used by the page renderer and the build's virtual pages.
#pragma once

#include <string>
#include <vector>

#include "protocol/seo_records.h"

namespace pelmor {

// One element per tag, in list order, with nothing between them; attribute values escaped, raw
// tags written as they are. Never fails.
std::string inject_tags_html(const std::vector<protocol::InjectTag>& tags);

}  // namespace pelmor
