/*
 * Writes rendered outputs to disk. render_output cleans the template context of characters XML
 * forbids, renders the named template and writes the result through write_output_file. page_body
 * reuses an already rendered page body when one is known.
 */
#include "outputs/output_context.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <fstream>

#include "markdown/markdown.h"
#include "outputs/builtin_templates.h"
#include "render/template_loader.h"

namespace pelmor::outputs {

Result<void, SiteError> write_output_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail(SiteError::io(std::error_code(errno, std::generic_category())));
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  // A failed write or close may leave errno at 0, so EIO is reported in that case.
  if (!out) return fail(SiteError::io(std::error_code(errno ? errno : EIO, std::generic_category())));
  return {};
}

const RenderedBody& page_body(const RenderedBodies* bodies, const Page& page, RenderedBody& scratch) {
  if (bodies != nullptr) {
    // The lookup is by the Page's address, so only the same object matches. scratch is overwritten
    // on each miss, so the returned reference holds only until the next call with the same
    // scratch.
    if (auto it = bodies->find(&page); it != bodies->end()) return it->second;
  }
  scratch = markdown::render_markdown(page.body);
  return scratch;
}

Result<void, SiteError> render_output(const OutputContext& ctx, std::string_view name, nlohmann::json context,
                                      const std::filesystem::path& dir, std::string_view file) {
  drop_xml_forbidden_chars(context);
  auto text = render_template(ctx.templates, name, context);
  if (!text) return fail(SiteError::template_error(text.error().message()));
  return write_output_file(dir / file, *text);
}

}  // namespace pelmor::outputs
