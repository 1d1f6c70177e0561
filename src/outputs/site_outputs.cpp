/*
 * Builds the output page list once and shares it between sitemap and feeds; robots.txt and the
 * search index derive their inputs from the context.
 */
#include "outputs/site_outputs.h"

#include "outputs/feeds.h"
#include "outputs/search_index.h"
#include "outputs/sitemap.h"

namespace pelmor::outputs {

Result<void, SiteError> write_site_outputs(const OutputContext& ctx, const ExtraUrls& extra) {
  const std::vector<OutputPage> pages = build_output_pages(ctx.library, extra, ctx.bodies);
  PELMOR_TRY_VOID(write_sitemap(ctx, pages));
  PELMOR_TRY_VOID(write_robots(ctx));
  PELMOR_TRY_VOID(write_feeds(ctx, pages));
  return write_search(ctx);
}

}  // namespace pelmor::outputs
