/*
 * Runs one complete build over a loaded site, keeping a running page count and a list of per-item
 * warnings. Page and section failures go to warn_item and the build goes on; failures of the later
 * steps return at once through fail or PELMOR_TRY_VOID. Plugin hooks run only when the host has
 * plugins, and failures of either dispatch, like image cache publishing, only print a warning.
 */
#include "site/build_driver.h"

#include <cstdio>
#include <set>
#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "assets/sass_step.h"
#include "assets/ts_step.h"
#include "content/site_paths.h"
#include "core/paths.h"
#include "core/status_line.h"
#include "core/utf8.h"
#include "images/image_cache.h"
#include "outputs/output_context.h"
#include "outputs/site_outputs.h"
#include "protocol/dispatch.h"
#include "protocol/plugin_views.h"
#include "render/page_values.h"
#include "render/template_loader.h"
#include "site/static_files.h"
#include "site/virtual_pages.h"
#include "render/archive_pages.h"
#include "render/page_output.h"
#include "render/page_render.h"
#include "render/render_context.h"
#include "render/section_pages.h"
#include "render/taxonomy_pages.h"

namespace pelmor {
namespace fs = std::filesystem;

namespace {

// Removes the output directory and makes it afresh; its location was checked when loading.
Result<void, SiteError> wipe_output_dir(const fs::path& dir) {
  std::error_code ec;
  // symlink_status sees a link at the output path itself, and remove_all then removes the link
  // rather than following it.
  if (fs::exists(fs::symlink_status(dir, ec))) {
    fs::remove_all(dir, ec);
    if (ec) return fail(SiteError::io(ec, "remove " + dir.string() + ": " + ec.message()));
  }
  fs::create_directories(dir, ec);
  if (ec) return fail(SiteError::io(ec));
  return {};
}

// Every library entry is offered to plugins, index pages as sections; a dispatch failure is
// printed and yields no virtual pages, so the build goes on without them.
std::vector<protocol::VirtualPage> discover_virtual_pages(const LoadedSite& site) {
  protocol::DiscoveryInput input;
  input.entries.reserve(site.library.pages.size());
  for (const auto& [path, page] : site.library.pages) {
    input.entries.push_back({utf8::to_lossy(path.string()),
                             page.is_index ? protocol::EntryKind::Section : protocol::EntryKind::Page});
  }
  auto found = protocol::dispatch_on_content_discover(*site.plugins, std::move(input));
  if (!found.ok()) {
    print_warning_line("on_content_discover dispatch failed: " + found.error().display());
    return {};
  }
  return std::move(found).value();
}

// The index file's own path is used only when its native bytes are valid UTF-8; otherwise, or
// without an index, the conventional _index.md under the section directory is reported.
std::string section_source(const Section& section) {
  if (section.index) {
    const std::string& native = section.index->path.native();
    if (utf8::is_valid(native)) return content_source_path(section.index->path);
  }
  return content_source_path(section.dir / "_index.md");
}

Result<void, SiteError> render_not_found_page(const LoadedSite& site) {
  const jinja::Environment& env = *site.templates;
  // A 404.html that exists but does not compile is an error of the site, not an absent page.
  auto compiled = env.get_template("404.html");
  if (!compiled.ok()) {
    // A site without 404.html simply gets no 404 page.
    if (compiled.error().kind == jinja::ErrorKind::TemplateNotFound) return {};
    return fail(SiteError::template_error("load 404.html: " + compiled.error().message()));
  }
  auto config = site_config_value(site.settings);
  if (!config.ok()) return fail(SiteError::template_error(config.error().message()));
  // The 404 context holds only the site config and a fixed title, no page or section data.
  nlohmann::json context = {{"config", std::move(config).value()}, {"title", "404 \xE2\x80\x94 Not Found"}};
  auto html = render_template(env, "404.html", context);
  if (!html.ok()) return fail(SiteError::template_error(html.error().message()));
  // Written as rendered: no minifying, no injection.
  return outputs::write_output_file(site.output_dir / "404.html", *html);
}

}  // namespace

Result<std::uint64_t, SiteError> run_site_build(const fs::path& root, const BuildOptions& options,
                                                std::vector<UrlSource>& sources) {
  return run_site_build(root, options, sources, system_clock(), process_environment());
}

Result<std::uint64_t, SiteError> run_site_build(const fs::path& root, const BuildOptions& options,
                                                std::vector<UrlSource>& sources, const Clock& clock,
                                                const Environment& env) {
  // A failed load returns before the output directory is touched.
  auto loaded = load_site(root, options, clock, env);
  if (!loaded.ok()) return fail(std::move(loaded).error());
  LoadedSite& site = *loaded;
  protocol::PluginHost& host = *site.plugins;
  const bool has_plugins = host.plugin_count() > 0;

  // Wiping happens before any rendering, so nothing from a previous build survives into this one.
  PELMOR_TRY_VOID(wipe_output_dir(site.output_dir));

  std::uint64_t count = 0;
  std::vector<std::string> errors;
  outputs::ExtraUrls extra;
  // Warnings are both printed and kept, and the kept list is handed to on_build_end as the build's
  // errors.
  auto warn_item = [&](std::string line) {
    print_warning_line(line);
    errors.push_back(std::move(line));
  };

  if (has_plugins) {
    std::vector<protocol::VirtualPage> virtual_pages = discover_virtual_pages(site);
    count += render_virtual_pages(site, virtual_pages, extra.virtual_pages, warn_item);
  }

  const RenderContext ctx =
      make_render_context(site.settings, *site.templates, site.output_dir, site.covers, has_plugins);
  for (const auto& [path, page] : site.library.pages) {
    // Index pages are skipped here because each one is rendered through its section in the loop
    // below.
    if (page.front_matter.draft || page.is_index) continue;
    // Of pages sharing a URL only the one the URL index names is written, as loading warned.
    if (auto owner = site.library.urls.find(page.url); owner != site.library.urls.end() && owner->second != path) continue;
    auto n = render_page(page, ctx, host, site.library);
    if (!n.ok()) {
      warn_item("page " + page.url + ": " + n.error().to_string());
      continue;
    }
    count += *n;
    // Only a page that wrote at least one file is recorded as a UrlSource.
    if (*n != 0) sources.push_back({page.url, content_source_path(path)});
  }

  const SectionIndexMap index_map = collect_sections(site.library.pages);
  for (const auto& [key, section] : site.library.sections) {
    auto r = render_section(section, index_map, ctx);
    if (!r.ok()) {
      warn_item("section " + section.url + ": " + r.error().to_string());
      continue;
    }
    count += r->pages;
    extra.listings.insert(extra.listings.end(), r->urls.begin(), r->urls.end());
    // A section with an empty URL adds to the count and listings but never gets a UrlSource.
    if (r->pages != 0 && !section.url.empty()) sources.push_back({section.url, section_source(section)});
  }

  auto taxonomy_urls = render_taxonomies(site.settings, site.library, *site.templates, site.output_dir,
                                         site.settings.minify_html, clock);
  // Unlike a page or section, a taxonomy failure ends the build.
  if (!taxonomy_urls.ok()) return fail(std::move(taxonomy_urls).error());
  extra.taxonomies = std::move(taxonomy_urls).value();

  auto archive_urls = render_archive(site.settings, site.page_summaries, *site.templates, site.output_dir,
                                     site.settings.minify_html);
  if (!archive_urls.ok()) return fail(std::move(archive_urls).error());
  extra.listings.insert(extra.listings.end(), archive_urls->begin(), archive_urls->end());

  std::vector<fs::path> static_roots;
  // The theme's static directory is handed over before the site's, when a theme exists.
  if (site.theme) static_roots.push_back(site.theme->dir / "static");
  static_roots.push_back(root / "static");
  PELMOR_TRY_VOID(copy_static_assets(static_roots, site.output_dir, site.settings, host));

  std::optional<fs::path> theme_dir;
  if (site.theme) theme_dir = site.theme->dir;
  const assets::SassSource sass = assets::choose_sass_source(root, theme_dir);
  PELMOR_TRY_VOID(assets::compile_sass_dir(sass.dir, site.output_dir, site.settings, host, sass.extra_load_paths));
  PELMOR_TRY_VOID(assets::compile_ts_dir(root / "ts", site.output_dir, site.settings, host));

  // The plugins' written outputs are copied in under the host data's lock so the site outputs can
  // leave those paths out.
  outputs::OutputContext out{site.library, site.settings, site.output_dir, host, *site.templates,
                             site.host_data->written_outputs()};
  PELMOR_TRY_VOID(outputs::write_site_outputs(out, extra));

  PELMOR_TRY_VOID(render_not_found_page(site));

  if (has_plugins) {
    // Elapsed time runs from when the load started, so it includes loading as well as this
    // function.
    const auto elapsed = std::chrono::steady_clock::now() - site.started;
    protocol::BuildResult result{static_cast<std::uint32_t>(count),
                                 static_cast<std::uint64_t>(
                                     std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                                 errors};
    // A failing on_build_end dispatch only warns; the build still succeeds.
    auto ended = protocol::dispatch_on_build_end(host, result);
    if (!ended.ok()) print_warning_line("on_build_end dispatch failed: " + ended.error().display());
  }

  // The image cache is published last; a failure warns and the page count is still returned.
  auto published = images::publish_image_cache(image_cache_dir(root), site.output_dir);
  if (!published.ok()) print_warning_line("failed to publish image cache to output: " + published.error().full_text());
  return count;
}

// Uses default options and discards the collected UrlSource list.
Result<std::uint64_t, SiteError> build_site_cli(const fs::path& root) {
  std::vector<UrlSource> sources;
  return run_site_build(root, BuildOptions{}, sources);
}

}  // namespace pelmor
