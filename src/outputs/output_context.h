// What every site-output step reads: the loaded content, the settings, where to write, the
// plugins, the templates, and the files plugins already wrote themselves.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "config/site_settings.h"
#include "content/library.h"
#include "content/site_error.h"
#include "jinja/environment.h"
#include "protocol/plugin_host.h"
#include "render/page_render.h"

namespace pelmor::outputs {

struct OutputContext {
  const ContentLibrary& library;
  const SiteSettings& settings;
  std::filesystem::path output_dir;
  protocol::PluginHost& host;
  const jinja::Environment& templates;
  std::vector<std::string> written_outputs;  // relative paths plugins wrote through the host
  const RenderedBodies* bodies = nullptr;     // bodies the page road already rendered, when known
};

// The Markdown render of `page`'s body: the one in `bodies` when it holds the page, else a
// fresh render kept in `scratch`.
const RenderedBody& page_body(const RenderedBodies* bodies, const Page& page, RenderedBody& scratch);

// Renders `name` with `context` (its texts cleaned of characters XML forbids) and writes it
// to `dir`/`file`. Fails with a template error or an io error.
Result<void, SiteError> render_output(const OutputContext& ctx, std::string_view name, nlohmann::json context,
                                      const std::filesystem::path& dir, std::string_view file);

// Writes `text` to `path`, replacing it; an io error on failure.
Result<void, SiteError> write_output_file(const std::filesystem::path& path, std::string_view text);

}  // namespace pelmor::outputs
