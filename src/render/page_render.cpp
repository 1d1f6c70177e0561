/*
 * Renders one content page to its output file, running plugin hooks around each stage. Markdown
 * passes through on_page_parse, which may mark the page draft, then on_markdown, the Markdown or
 * shortcode renderer and on_markdown_html. Next the template context is built from the page
 * record, neighbours, translations, config and languages, and on_template_context and the SEO and
 * inject hooks can add to it. Finally the chosen template is rendered, on_template_output may
 * change the HTML, and the file is written. A failing hook only warns and keeps earlier values,
 * while config, template and write failures end the render.
 */
#include "render/page_render.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "content/site_paths.h"
#include "core/status_line.h"
#include "core/utf8.h"
#include "protocol/dispatch.h"
#include "protocol/plugin_views.h"
#include "render/inject_tags.h"
#include "render/katex.h"
#include "render/page_output.h"
#include "render/seo_head.h"
#include "render/shortcodes.h"
#include "render/template_loader.h"

namespace pelmor {
namespace {

using Json = nlohmann::json;
namespace proto = protocol;

// A null value lets templates tell an absent field from an empty one.
Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

void warn_dispatch_failure(std::string_view label, const std::string& url, const proto::PluginError& error) {
  print_warning_line("plugin " + std::string(label) + " dispatch failed for `" + url + "`: " + error.display());
}

// A chained hook whose output record replaces its input whole; nothing on a strict-mode failure
// (after its status line), so the caller keeps the values it had.
template <class R>
std::optional<R> run_chained(proto::PluginHost& host, std::string_view hook, R input, std::string_view label,
                             const std::string& url) {
  // Each subscriber's output record replaces the state whole before the next subscriber sees it.
  auto out = proto::dispatch_chained<R>(
      host, hook, std::move(input), [](json::JsonWriter& w, const R& state) { json::Codec<R>::write(w, state); },
      [](R& state, R output) { state = std::move(output); });
  if (!out.ok()) {
    warn_dispatch_failure(label, url, out.error());
    return std::nullopt;
  }
  return std::move(out).value();
}

// null when there is no neighbour. The "Untitled" fallback matches the title used in the page
// record.
Json link_value(const Page* page) {
  if (page == nullptr) return nullptr;
  return {{"title", page->front_matter.title.value_or("Untitled")}, {"url", page->url}};
}

Json toc_value(const std::vector<markdown::TocItem>& toc) {
  Json out = Json::array();
  for (const auto& item : toc) out.push_back({{"level", item.level}, {"id", item.id}, {"text", item.text}});
  return out;
}

// The `child_template` text of an index page: its extra key, else inside the nested table.
std::optional<std::string> child_template_of(const Page& index) {
  // The top-level key wins over the nested one. A value that is not a string gives nullopt, and
  // the page then falls back to page.html.
  const JsonMap& extra = index.front_matter.extra;
  const Json* value = extra.find("child_template");
  if (value == nullptr) {
    const Json* nested = extra.find("extra");
    if (nested != nullptr && nested->is_object()) {
      auto it = nested->find("child_template");
      if (it != nested->end()) value = &*it;
    }
  }
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

// Only without plugins and without shortcodes does the body depend on the Markdown text alone,
// which is what lets render_page reuse it.
bool renders_plain_body(const Page& page, const RenderContext& context) {
  return !context.has_plugins && !needs_shortcode_pass(page.body);
}

// For example, "/blog/hello/" gives "hello", "/" and "" give "", and "hello" with no slash gives
// "hello".
std::string url_slug(const std::string& url) {
  std::size_t end = url.find_last_not_of('/');
  if (end == std::string::npos) return {};
  std::string trimmed = url.substr(0, end + 1);
  std::size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// The page as shortcodes see it. The section path is converted to UTF-8 lossily and is null when
// the page has no section.
Json shortcode_page_value(const Page& page) {
  const FrontMatter& fm = page.front_matter;
  return {{"title", fm.title.value_or("Untitled")},
          {"url", page.url},
          {"lang", page.lang},
          {"section", page.section ? Json(utf8::to_lossy(page.section->generic_string())) : Json(nullptr)},
          {"extra", merge_extra_map(fm.extra)},
          {"date", text_or_null(fm.date)},
          {"updated", text_or_null(fm.updated)},
          {"author", text_or_null(fm.author)},
          {"draft", fm.draft}};
}

// The template is chosen in this order: the page's own template, then its section index's
// child_template, then page.html. A page without a section looks up the empty path.
std::string page_template_name(const Page& page, const ContentLibrary& library) {
  if (page.front_matter.template_name) return *page.front_matter.template_name;
  auto section = library.sections.find(page.section.value_or(std::filesystem::path()));
  if (section != library.sections.end() && section->second.index) {
    if (auto child = child_template_of(*section->second.index)) return *child;
  }
  return "page.html";
}

Result<std::uint32_t, SiteError> render_page(const Page& page, const RenderContext& context,
                                             proto::PluginHost& plugins, const ContentLibrary& library,
                                             std::optional<RenderedBody>* body) {
  const SiteSettings& settings = context.settings;
  const FrontMatter& fm = page.front_matter;
  std::string markdown_text = page.body;
  bool draft = fm.draft;
  // A lossy conversion, so a path that is not UTF-8 still gives a string for the hooks.
  const std::string source_path = utf8::to_lossy(page.path.native());

  std::optional<proto::SiteConfig> plugin_config;
  // The plugin site config is built on first use and reused, so a render where no hook needs it
  // never builds it.
  auto site_config = [&]() -> const proto::SiteConfig& {
    if (!plugin_config) plugin_config = proto::build_plugin_site_config(settings);
    return *plugin_config;
  };
  std::vector<std::string> taxonomy_names;
  for (const auto& t : settings.taxonomies) taxonomy_names.push_back(t.name);

  if (context.has_plugins) {
    proto::ParsedPage parsed{source_path, page.url, fm.extra.json(), markdown_text, draft};
    // When the hook fails, both the Markdown and the draft flag keep the page's own values.
    if (auto out = run_chained(plugins, "on_page_parse", std::move(parsed), "on_page_parse", page.url)) {
      markdown_text = std::move(out->raw_markdown);
      draft = out->draft;
    }
  }
  // Checked after on_page_parse, so a plugin can mark a page draft or clear the flag. A draft
  // writes nothing and counts as 0 pages.
  if (draft) return 0u;

  if (context.has_plugins) {
    proto::MarkdownInput input{markdown_text, source_path, site_config()};
    if (auto out = run_chained(plugins, "on_markdown", std::move(input), "on_markdown", page.url)) {
      markdown_text = std::move(out->source);
    }
  }

  markdown::RenderedMarkdown rendered;
  // The caller's slot is filled by the first plain render and copied from afterwards. Only bodies
  // that need neither plugins nor shortcodes are shared this way.
  if (body != nullptr && renders_plain_body(page, context)) {
    if (!*body) *body = markdown::render_markdown(markdown_text);
    rendered = **body;
  } else if (needs_shortcode_pass(markdown_text)) {
    // The site config record is written to JSON text and parsed back, so shortcodes receive it as
    // a JSON value.
    const Json shortcode_config = Json::parse(proto::write_record_json(site_config()));
    rendered = shortcode_pass(markdown_text, source_path, plugins, &library.pages, settings.base_path,
                              image_cache_dir(settings.base_path), settings.image, context.templates,
                              shortcode_page_value(page), shortcode_config);
  } else {
    rendered = markdown::render_markdown(markdown_text);
  }

  if (context.has_plugins) {
    // The table of contents is converted into the protocol's item type here and back again below.
    proto::MarkdownOutput output{rendered.html, {}, rendered.summary};
    for (const auto& item : rendered.toc) output.toc.push_back({item.level, item.id, item.text});
    if (auto out = run_chained(plugins, "on_markdown_html", std::move(output), "markdown-html", page.url)) {
      rendered.html = std::move(out->html);
      rendered.summary = std::move(out->summary);
      // Cleared first, so the hook's list replaces the rendered one rather than adding to it.
      rendered.toc.clear();
      for (auto& item : out->toc) rendered.toc.push_back({item.level, std::move(item.id), std::move(item.text)});
    }
  }

  Json translations = Json::array();
  for (const auto& t : page.translations) translations.push_back({{"lang", t.lang}, {"url", t.url}});
  // The index is reused across pages of the same library, compared by address, and rebuilt when it
  // was made for another library.
  if (!context.neighbour_index || &context.neighbour_index->library() != &library) {
    context.neighbour_index = std::make_shared<const NeighbourIndex>(library);
  }
  const Neighbours neighbours = context.neighbour_index->find(page);

  auto config = site_config_value(settings);
  // A config failure ends the render before any template work.
  if (!config.ok()) return fail(SiteError::config(config.error().message()));
  const CoverImage* cover = cover_for_page(context.covers, page);

  proto::PageView view = proto::build_page_view(page, taxonomy_names, fm.description);
  Json taxonomies = Json::object();
  for (const auto& [name, terms] : view.taxonomies) taxonomies[name] = terms;

  // title falls back to "Untitled" and date and description to "", while summary, author, cover,
  // older and newer are null when absent.
  Json page_value = {{"title", fm.title.value_or("Untitled")},
                     {"url", page.url},
                     {"content", rendered.html},
                     {"summary", text_or_null(rendered.summary)},
                     {"toc", toc_value(rendered.toc)},
                     {"date", fm.date.value_or("")},
                     {"author", text_or_null(fm.author)},
                     {"description", fm.description.value_or("")},
                     {"slug", url_slug(page.url)},
                     {"cover", cover ? cover_value(*cover) : Json(nullptr)},
                     {"lang", page.lang},
                     {"translations", std::move(translations)},
                     {"older", link_value(neighbours.older)},
                     {"newer", link_value(neighbours.newer)},
                     {"taxonomies", std::move(taxonomies)},
                     {"extra", merge_extra_map(fm.extra)}};
  Json languages = Json::array();
  for (const auto& code : context.languages) languages.push_back(code);
  Json template_context = {{"config", std::move(*config)},
                           {"current_lang", page.lang},
                           {"page", std::move(page_value)},
                           {"languages", std::move(languages)},
                           {"default_language", context.default_language}};

  // With no subscriber the hook changes nothing, so its record is not even built.
  if (proto::has_hook_subscribers(plugins, "on_template_context")) {
    proto::PageView hook_view = view;
    hook_view.content = rendered.html;
    proto::TemplateContext hook_input{std::move(hook_view), site_config(), Json::object()};
    if (auto out = run_chained(plugins, "on_template_context", std::move(hook_input), "template-context", page.url)) {
      if (out->vars.is_object()) {
        // Keys from the hook's vars overwrite context keys of the same name, so a plugin can even
        // replace "page". vars that are not an object are ignored.
        for (auto it = out->vars.begin(); it != out->vars.end(); ++it) template_context[it.key()] = it.value();
      }
    }
  }

  // Each of the three hooks can fail on its own; a failed one leaves its string empty, but the key
  // is still set for the template.
  if (context.has_plugins) {
    // The head and body hooks see the page record without the rendered body.
    proto::SeoInput seo_input{view, site_config(), default_seo_meta(page, settings)};
    std::string seo_head;
    if (auto meta = proto::dispatch_on_seo(plugins, std::move(seo_input)); meta.ok()) {
      seo_head = seo_head_html(*meta);
    } else {
      warn_dispatch_failure("seo", page.url, meta.error());
    }
    const proto::InjectContext inject{view, site_config()};
    std::string head_inject;
    if (auto tags = proto::dispatch_on_head_inject(plugins, inject); tags.ok()) {
      head_inject = inject_tags_html(*tags);
    } else {
      warn_dispatch_failure("head-inject", page.url, tags.error());
    }
    std::string body_inject;
    if (auto tags = proto::dispatch_on_body_inject(plugins, inject); tags.ok()) {
      body_inject = inject_tags_html(*tags);
    } else {
      warn_dispatch_failure("body-inject", page.url, tags.error());
    }
    template_context["seo_head"] = std::move(seo_head);
    template_context["head_inject"] = std::move(head_inject);
    template_context["body_inject"] = std::move(body_inject);
  }
  // Runs for every page, with or without plugins, on the final body HTML.
  katex_head_inject(template_context, rendered.html);

  const std::string template_name = page_template_name(page, library);
  auto html = render_template(context.templates, template_name, template_context);
  // Template failures become template errors, and nothing is written.
  if (!html.ok()) return fail(SiteError::template_error(html.error().message()));
  std::string output = std::move(*html);

  if (context.has_plugins) {
    proto::TemplateOutput hook_output{std::move(output), page.url, proto::OutputKind::Page};
    // A copy is kept because the record is moved into the dispatch; if the hook fails, the
    // template's own output is written.
    std::string kept = hook_output.html;
    if (auto out = run_chained(plugins, "on_template_output", std::move(hook_output), "template-output", page.url)) {
      output = std::move(out->html);
    } else {
      output = std::move(kept);
    }
  }

  PELMOR_TRY_VOID(write_page_output(context.output_dir, page.url, output, context.minify_html));
  // The page counts as written only once write_page_output has succeeded.
  return 1u;
}

}  // namespace pelmor
