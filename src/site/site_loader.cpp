/*
 * Turns a site folder into a LoadedSite ready to build. load_site reads the settings, resolves the
 * theme, loads content and sets up templates. It then checks the output directory and precomputes
 * page views, covers, summaries and the taxonomy index. These are shared with the plugin host, and
 * on_config and on_build_start run last. The warning helpers only print; fatal problems return a
 * SiteError of the matching kind. The order matters: the template library is registered before
 * on_config, while the languages stored on the site are read after it.
 */
#include "site/site_loader.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "content/site_paths.h"
#include "core/paths.h"
#include "site/path_checks.h"
#include "core/status_line.h"
#include "outputs/builtin_templates.h"
#include "protocol/dispatch.h"
#include "protocol/plugin_views.h"
#include "render/template_library.h"
#include "render/template_loader.h"
#include "site/output_guard.h"
#include "site/site_hooks.h"

namespace pelmor {
namespace fs = std::filesystem;

namespace {

// Taxonomy names in settings order, used for both the page views and the taxonomy index.
std::vector<std::string> taxonomy_names(const SiteSettings& settings) {
  std::vector<std::string> names;
  for (const auto& t : settings.taxonomies) names.push_back(t.name);
  return names;
}

// base.html of the site, else of the theme; nothing when it cannot be read.
std::optional<std::string> read_base_html(const fs::path& root, const std::optional<ResolvedTheme>& theme) {
  const fs::path site_base = root / "templates" / "base.html";
  // A site base.html takes precedence. If it exists but cannot be read, the result is nothing,
  // with no fallback to the theme's copy.
  if (file_exists(site_base)) {
    auto text = read_file(site_base);
    if (!text.ok()) return std::nullopt;
    return std::move(text).value();
  }
  if (!theme) return std::nullopt;
  auto text = read_file(theme->dir / "templates" / "base.html");
  if (!text.ok()) return std::nullopt;
  return std::move(text).value();
}

// Plugins come with the plugin host; until then a site that ships one must not build without it.
Result<void, SiteError> refuse_plugin_modules(const fs::path& root) {
  const fs::path dir = root / "plugins";
  if (!dir_exists(dir)) return {};
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(SiteError::plugin("read plugins dir " + dir.string() + ": " + ec.message()));
  std::vector<std::string> modules;
  // An error partway through stops the scan and keeps the names found so far.
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // Only the .wasm extension counts. The suggested rename to name.wasm.disabled gives the
    // extension .disabled, so the renamed file is skipped on the next load.
    if (it->path().extension() == ".wasm") modules.push_back(it->path().filename().string());
  }
  if (modules.empty()) return {};
  // Sorted so the message names the same module whatever the directory order. For example, b.wasm
  // and a.wasm report a.wasm.
  std::sort(modules.begin(), modules.end());
  return fail(SiteError::plugin("plugins are not supported by this build yet: plugins/" + modules.front() +
                                " cannot be loaded; disable it (rename it to " + modules.front() +
                                ".disabled) to build the site without it"));
}

}  // namespace

// Only the theme, params and draft flag of the overrides reach loading.
BuildOptions build_options_from(const DevOverrides& overrides) {
  return BuildOptions{overrides.theme, overrides.params, overrides.show_drafts};
}

std::vector<std::string> base_html_marker_warnings(const std::string& base_html) {
  std::vector<std::string> out;
  for (std::string_view marker : {"seo_head", "head_inject", "body_inject"}) {
    // This is a plain substring search, so any occurrence of the name, even inside a template
    // comment, counts as rendered. Each missing name gives one warning, at most three in all.
    if (base_html.find(marker) != std::string::npos) continue;
    out.push_back("base.html does not render `{" + std::string(marker) +
                  " | safe}`; plugins/SEO that inject into <head>/<body> will have no effect (theme-layout-v0.1 §6.3)");
  }
  return out;
}

std::vector<std::string> missing_theme_layout_warnings(const ResolvedTheme& theme) {
  std::vector<std::string> out;
  for (const std::string& layout : theme.manifest.layouts) {
    // A declared layout L is expected at templates/L.html under the theme folder. For example,
    // layout post needs templates/post.html.
    const fs::path file = theme.dir / "templates" / (layout + ".html");
    if (file_exists(file)) continue;
    out.push_back("theme `" + theme.manifest.name + "` declares layout `" + layout + "` but " + file.string() +
                  " is missing (theme-layout-v0.1 §4); ship the template or drop the declaration");
  }
  return out;
}

std::vector<std::string> unmet_theme_requirement_warnings(const ResolvedTheme& theme, protocol::PluginHost& host) {
  std::vector<std::string> out;
  // With no requirements, the contribution lists are never collected.
  if (theme.manifest.requires_.empty()) return out;
  auto names = [](const std::vector<protocol::ContributedName>& list) {
    std::set<std::string, std::less<>> set;
    for (const auto& c : list) set.insert(c.name);
    return set;
  };
  const auto filters = names(protocol::collect_filter_contributions(host));
  const auto functions = names(protocol::collect_global_fn_contributions(host));
  const auto shortcodes = names(protocol::collect_shortcode_contributions(host));
  std::set<std::string, std::less<>> plugins;
  for (std::size_t i = 0; i < host.plugin_count(); ++i) plugins.emplace(host.plugin_name(i));

  for (const ThemeRequirement& req : theme.manifest.requires_) {
    // Plugin is the default, so its case only breaks. The other kinds swap in their own name set
    // and wording.
    const std::set<std::string, std::less<>>* provided = &plugins;
    std::string word = "plugin", remedy = "enabling the plugin (or `pelmor plugin install`)";
    switch (req.kind) {
      case RequirementKind::Filter:
        provided = &filters, word = "filter", remedy = "a plugin `contributes { filter ... }`";
        break;
      case RequirementKind::GlobalFunction:
        provided = &functions, word = "global function", remedy = "a plugin `contributes { global_function ... }`";
        break;
      case RequirementKind::Shortcode:
        provided = &shortcodes, word = "shortcode", remedy = "a plugin `contributes { shortcode ... }`";
        break;
      case RequirementKind::Plugin:
        break;
    }
    // A requirement is met only by an exact name in the set for its kind.
    if (provided->count(req.name)) continue;
    out.push_back("theme `" + theme.manifest.name + "` declares required " + word + " `" + req.name +
                  "`, but no enabled plugin provides it. Remediate via " + remedy +
                  " or override the template from site templates/.");
  }
  return out;
}

Result<LoadedSite, SiteError> load_site(const fs::path& root, const BuildOptions& options, const Clock& clock,
                                        const Environment& env) {
  LoadedSite site;
  site.started = std::chrono::steady_clock::now();
  site.root = root;

  auto settings = load_site_settings(root);
  // A settings failure is reported again as a config error carrying that error's display text.
  if (!settings.ok()) return fail(SiteError::config(settings.error().display()));
  site.settings = std::move(settings).value();
  SiteSettings& s = site.settings;

  auto theme = resolve_theme(root, chosen_theme_name(s, options.theme));
  if (!theme.ok()) return fail(std::move(theme).error());
  site.theme = std::move(theme).value();
  // Theme params are merged first and command-line params after, so a key given on the command
  // line overwrites the same key from the site or theme. Params that are not an object are
  // ignored.
  if (site.theme) PELMOR_TRY_VOID(merge_theme_params(s.params, *site.theme));
  if (options.params.is_object()) {
    for (const auto& [key, value] : options.params.items()) s.params[key] = value;
  }

  std::vector<std::string> language_codes;
  for (const auto& l : s.languages) language_codes.push_back(l.code);
  auto library = load_library_with_options(root / "content", s.default_language, language_codes, s.permalink.page,
                                           s.permalink.section, clock);
  if (!library.ok()) return fail(SiteError::content(library.error()));
  site.library = std::move(library).value();
  // URL collisions only warn, and loading goes on.
  for (const UrlCollision& collision : find_url_collisions(site.library)) {
    print_warning_line(url_collision_warning(collision));
  }
  if (options.show_drafts) show_all_drafts(site.library);

  TemplateLoader loader;
  // Either a site templates folder or a theme is enough. The built-in output templates are added
  // in both cases.
  if (dir_exists(root / "templates")) loader.site_dir = root / "templates";
  if (site.theme) loader.theme_dir = site.theme->dir / "templates";
  if (!loader.site_dir && !loader.theme_dir) {
    return fail(SiteError::template_error("templates dir does not exist: " + (root / "templates").string()));
  }
  loader.builtins = outputs::builtin_output_templates();
  site.templates = std::make_unique<jinja::Environment>();
  install_template_loader(*site.templates, std::move(loader));

  // The joined, checked path is stored on the site, while plugins get the raw setting text under
  // output_dir further down.
  auto output_dir = checked_output_dir(root, s.output_dir, env);
  if (!output_dir.ok()) return fail(std::move(output_dir).error());
  site.output_dir = std::move(output_dir).value();

  // The marker check reads the base.html the site would use, site first and then theme. An
  // unreadable file skips the check.
  if (auto base = read_base_html(root, site.theme)) {
    for (const std::string& line : base_html_marker_warnings(*base)) print_warning_line(line);
  }
  if (site.theme) {
    for (const std::string& line : missing_theme_layout_warnings(*site.theme)) print_warning_line(line);
  }

  const std::vector<std::string> taxonomies = taxonomy_names(s);
  {
    auto views = std::make_shared<PageViewMap>();
    // Views are keyed by URL. If two pages share a URL, the one later in iteration order replaces
    // the earlier one.
    for (const auto& [path, page] : site.library.pages) {
      protocol::PageView view = protocol::build_page_view(page, taxonomies, std::nullopt);
      // The view's content is set to the page's raw body.
      view.content = page.body;
      (*views)[page.url] = std::move(view);
    }
    // Kept behind a shared pointer, so host_data below refers to this same map rather than a copy.
    site.pages_by_url = std::move(views);
  }

  {
    std::vector<images::PageEntry> entries;
    entries.reserve(site.library.pages.size());
    // The entries point into site.library.pages, which is not modified while the cover pass uses
    // them.
    for (const auto& [path, page] : site.library.pages) entries.emplace_back(path, &page);
    for (auto& [path, cover] :
         images::process_cover_images(entries, root, root / "content", s.image, image_cache_dir(root))) {
      site.covers.emplace(std::move(path), std::move(cover));
    }
  }

  // Summaries take the covers, so covers must be processed first. Sorting is newest first.
  site.page_summaries = listed_page_summaries(site.library.pages, site.covers);
  sort_listed_newest_first(site.page_summaries);
  const std::vector<AuthorProfile> authors = build_author_profiles(site.library, s.default_language, site.covers);
  site.taxonomy_index = std::make_shared<const TaxonomyIndex>(build_taxonomy_index(taxonomies, site.library, clock));

  auto host_data = std::make_shared<SharedHostData>();
  host_data->config = protocol::build_plugin_site_config(s);
  // Plugins see the output directory as written in settings, while host_data->output_dir holds the
  // resolved path.
  host_data->config.extra["output_dir"] = s.output_dir;
  host_data->site_root = root;
  host_data->output_dir = site.output_dir;
  host_data->image_cache_dir = image_cache_dir(root);
  host_data->pages = site.pages_by_url;
  host_data->taxonomies = site.taxonomy_index;
  host_data->plugin_settings = s.plugins;
  site.host_data = std::move(host_data);
  // A .wasm module under plugins stops the load here, before any plugin host is created.
  PELMOR_TRY_VOID(refuse_plugin_modules(root));
  // Strict mode comes from the PELMOR_PLUGIN_STRICT flag read through env.
  site.plugins = std::make_shared<protocol::NativePluginHost>(env_flag(env, "PELMOR_PLUGIN_STRICT"));

  if (site.theme) {
    for (const std::string& line : unmet_theme_requirement_warnings(*site.theme, *site.plugins)) {
      print_warning_line(line);
    }
  }

  // The template library sees the settings as they are before on_config.
  std::optional<fs::path> theme_dir;
  if (site.theme) theme_dir = site.theme->dir;
  register_template_library(
      *site.templates, site.plugins,
      build_template_library_snapshots(site.library, taxonomies, s.title, s.default_language, site.page_summaries,
                                       authors),
      std::make_shared<const BuiltinContext>(
          build_builtin_context(root, theme_dir, s.default_language, *site.taxonomy_index, s.params)),
      clock);

  run_on_config(*site.plugins, s);
  // on_build_start runs only when the host has plugins, and run_on_build_start also returns early
  // when none subscribe.
  if (site.plugins->plugin_count() > 0) run_on_build_start(*site.plugins, s, root);

  // Read after on_config, so a default language changed by a plugin shows up in the loaded site.
  site.languages = list_site_languages(s);
  site.default_language = s.default_language;
  return site;
}

}  // namespace pelmor
