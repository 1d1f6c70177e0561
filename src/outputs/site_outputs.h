// The site-wide files a build writes after its pages: sitemap.xml, robots.txt, feeds per
// language and the search index, each with its plugin hooks, in that order.
#pragma once

#include <string>
#include <vector>

#include "outputs/output_context.h"
#include "outputs/output_pages.h"

namespace pelmor::outputs {

// Writes every output; the first failing step ends it (files already written stay).
Result<void, SiteError> write_site_outputs(const OutputContext& ctx, const ExtraUrls& extra);

}  // namespace pelmor::outputs
