/*
 * Turns the library's regular pages into search documents, lets plugins rewrite or drop them, and
 * writes them in the configured format. write_search gathers documents in library order and passes
 * each through the first on_search_document plugin that answers. It then passes the whole list
 * through chained on_search_index plugins. Finally it hands off to search_json or
 * write_search_index, unless an index file has already been written. Both writers emit JSON by
 * hand so keys keep a fixed order.
 */
#include "outputs/search_index.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "core/json_writer.h"
#include "core/status_line.h"
#include "core/utf8.h"
#include "outputs/html_text.h"
#include "protocol/dispatch.h"
#include "protocol/plugin_views.h"

namespace pelmor::outputs {
namespace {

// Counts UTF-8 characters, not bytes: decode_next moves pos past one character per step, so the
// cut falls between characters, e.g. "héllo" with limit 2 keeps "hé" (3 bytes); a limit past the
// end keeps the whole string.
std::string truncate_chars(const std::string& s, std::uint64_t limit) {
  std::size_t pos = 0;
  for (std::uint64_t n = 0; n < limit && pos < s.size(); ++n) utf8::decode_next(s, pos);
  return s.substr(0, pos);
}

// An ordered JSON object writer: nlohmann's objects sort their keys, these must not.
void put_string(std::string& out, const std::string& key, const std::string& value, bool& first) {
  // `first` is shared by all calls for one object, so commas go only between members; invalid
  // UTF-8 in the value is replaced instead of making dump throw.
  if (!first) out += ',';
  first = false;
  out += nlohmann::json(key).dump();
  out += ':';
  out += nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// True when any earlier written path looks like a search index: it contains search-lunr or
// pagefind, is exactly search.json, or starts with search_index.; write_search then writes no
// index of its own.
bool plugin_wrote_index(const std::vector<std::string>& written) {
  return std::any_of(written.begin(), written.end(), [](const std::string& p) {
    return p.find("search-lunr") != std::string::npos || p.find("pagefind") != std::string::npos ||
           p == "search.json" || p.rfind("search_index.", 0) == 0;
  });
}

// The first non-default language whose "/code/" starts the page URL wins, e.g. "/fr/" or "/fr/a"
// gives fr, while "/fr" without the slash falls back to the default.
std::string page_language(const Page& page, const std::vector<std::string>& languages, const std::string& default_language) {
  for (const auto& code : languages) {
    if (code == default_language) continue;
    std::string prefix = "/" + code + "/";
    if (page.url == prefix || page.url.rfind(prefix, 0) == 0) return code;
  }
  return default_language;
}

}  // namespace

std::string search_json(const std::vector<protocol::SearchDocument>& documents) {
  // An empty list is written as "[]" rather than "[\n]".
  if (documents.empty()) return "[]";
  std::string out = "[\n";
  auto str = [](const std::string& s) { return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const auto& d = documents[i];
    out += "  {\n";
    out += "    \"url\": " + str(d.url) + ",\n";
    out += "    \"title\": " + str(d.title) + ",\n";
    out += "    \"body\": " + str(d.body) + ",\n";
    out += "    \"lang\": " + str(d.lang) + ",\n";
    out += "    \"excerpt\": " + str(d.excerpt) + ",\n";
    // Dumped with a two-space indent, so {"a":1} becomes "{\n  \"a\": 1\n}"; each newline then
    // gets four more spaces so members line up inside the document.
    std::string fields = d.fields.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // Nested under the document: every line after the first gets the document's indent.
    std::string indented;
    for (char c : fields) {
      indented += c;
      if (c == '\n') indented += "    ";
    }
    out += "    \"fields\": " + indented + ",\n";
    out += "    \"boost\": ";
    // NaN and infinities are not valid JSON numbers, so such a boost is written as null.
    if (std::isfinite(d.boost)) {
      out += json::format_f32(d.boost);
    } else {
      out += "null";
    }
    out += "\n  }";
    out += i + 1 < documents.size() ? ",\n" : "\n";
  }
  out += "]";
  return out;
}

Result<std::vector<std::pair<std::string, std::string>>, SiteError> write_search_index(
    const std::vector<protocol::SearchDocument>& documents, const SearchSettings& settings,
    const std::string& default_language, bool javascript) {
  // The map iterates sorted, so `order` keeps languages by first appearance; documents with an
  // empty language share the default language's file.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const protocol::SearchDocument*>> by_lang;
  for (const auto& d : documents) {
    const std::string& lang = d.lang.empty() ? default_language : d.lang;
    auto [it, inserted] = by_lang.try_emplace(lang);
    if (inserted) order.push_back(lang);
    it->second.push_back(&d);
  }
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& lang : order) {
    std::string json = "[";
    bool first_record = true;
    for (const auto* d : by_lang[lang]) {
      if (!first_record) json += ',';
      first_record = false;
      json += '{';
      bool first = true;
      put_string(json, "url", d->url, first);
      if (settings.include_title) put_string(json, "title", d->title, first);
      if (settings.include_description && !d->excerpt.empty()) put_string(json, "description", d->excerpt, first);
      if (settings.include_content) {
        // The limit counts characters; an empty body, also after a limit of 0, leaves the key out,
        // as an empty excerpt does for description.
        std::string body = settings.truncate_content_length ? truncate_chars(d->body, *settings.truncate_content_length) : d->body;
        if (!body.empty()) put_string(json, "body", body, first);
      }
      if (settings.include_path) put_string(json, "path", d->url, first);
      json += '}';
    }
    json += ']';
    // The JavaScript form assigns the same array to window.searchIndex.
    if (javascript) files.emplace_back("search_index." + lang + ".js", "window.searchIndex = " + json + ";");
    else files.emplace_back("search_index." + lang + ".json", std::move(json));
  }
  return files;
}

Result<void, SiteError> write_search(const OutputContext& ctx) {
  const SiteSettings& settings = ctx.settings;
  const std::vector<std::string> languages = list_site_languages(settings);
  std::vector<std::string> taxonomies;
  for (const auto& t : settings.taxonomies) taxonomies.push_back(t.name);
  const bool plugins = ctx.host.plugin_count() > 0;
  // The plugin site config is built only when a plugin is loaded; otherwise the empty one is never
  // sent.
  const protocol::SiteConfig config = plugins ? protocol::build_plugin_site_config(settings) : protocol::SiteConfig{};

  std::vector<protocol::SearchDocument> documents;
  RenderedBody scratch;
  for (const auto& [path, page] : ctx.library.pages) {
    if (page.front_matter.draft || page.is_index) continue;
    protocol::SearchDocument doc;
    doc.lang = page_language(page, languages, settings.default_language);
    // Pre-rendered content wins; otherwise the body comes from `bodies` or is rendered into
    // scratch, which outlives the html reference for this iteration.
    const std::string& html = !page.content.empty() ? page.content : page_body(ctx.bodies, page, scratch).html;
    doc.body = html_to_text(html);
    // Without a description the excerpt is the whole plain-text body.
    doc.excerpt = page.front_matter.description ? *page.front_matter.description : doc.body;
    doc.title = page.front_matter.title.value_or("Untitled");
    doc.url = page.url;
    if (plugins) {
      protocol::SearchDocInput input{protocol::build_page_view(page, taxonomies, doc.excerpt), config, doc};
      bool keep = true;
      // By priority, the first successful answer decides: a document replaces doc, null drops the
      // page, and no later plugin is asked. In strict mode a failure prints a warning and keeps
      // doc unchanged; otherwise it is warned as no opinion and the next plugin is tried.
      for (std::size_t plugin : protocol::plugins_for_hook(ctx.host, "on_search_document")) {
        auto out = protocol::call_plugin<std::optional<protocol::SearchDocument>>(ctx.host, plugin, "on_search_document", input);
        if (out) {
          if (*out) doc = std::move(**out);
          else keep = false;
          break;
        }
        if (ctx.host.strict()) {
          print_warning_line("on_search_document dispatch failed for `" + page.url + "`: " + out.error().display());
          break;
        }
        ctx.host.warnings().warn(protocol::hook_failure_line(ctx.host.plugin_name(plugin), "on_search_document", out.error()));
      }
      if (!keep) continue;
    }
    documents.push_back(std::move(doc));
  }
  // A failed chained dispatch discards every plugin change and keeps the list as it was before the
  // hook, so the index is still written.
  if (plugins && protocol::has_hook_subscribers(ctx.host, "on_search_index")) {
    auto result = protocol::dispatch_chained<protocol::SearchIndexOutput>(
        ctx.host, "on_search_index", documents,
        [&](json::JsonWriter& w, const std::vector<protocol::SearchDocument>& current) {
          json::Codec<protocol::SearchIndexInput>::write(w, protocol::SearchIndexInput{current, config});
        },
        [](std::vector<protocol::SearchDocument>& state, protocol::SearchIndexOutput out) { state = std::move(out.documents); });
    if (result) documents = std::move(*result);
    else print_warning_line("on_search_index dispatch failed: " + result.error().display());
  }
  // Checked after the hooks, so plugins see every document even when no file is written here.
  if (plugin_wrote_index(ctx.written_outputs)) return {};
  switch (settings.search.format) {
    case SearchFormat::Json:
      return write_output_file(ctx.output_dir / "search.json", search_json(documents));
    case SearchFormat::FuseJson:
    case SearchFormat::FuseJavascript: {
      auto files = write_search_index(documents, settings.search, settings.default_language,
                                      settings.search.format == SearchFormat::FuseJavascript);
      if (!files) return fail(files.error());
      for (const auto& [name, content] : *files) PELMOR_TRY_VOID(write_output_file(ctx.output_dir / name, content));
      return {};
    }
    // This build has no elasticlunr support, so that format is a configuration error.
    case SearchFormat::ElasticlunrJson:
      return fail(SiteError::config(
          "search.format = \"elasticlunr_json\" needs the elasticlunr feature; rebuild pelmor with that feature enabled"));
  }
  return {};
}

}  // namespace pelmor::outputs
