// The template library: the functions and filters every site and theme template can call, in
// addition to the engine's own. The site load builds the snapshots below once (templates see
// the content as it was then) and registers everything in five steps, in this order:
//   register_contributions    plugin filters, then plugin global functions
//   register_lookup_globals   get_page, get_section, related_pages
//   register_globals          now, get_url, get_hash, load_data, trans, get_taxonomy, get_image_metadata
//   register_filters          base64_encode, base64_decode, regex_replace, markdown, slugify, date, filesize
//   register_content_globals  all_pages, archive, author
// A later registration of a name replaces an earlier one, so built-ins win over contributions.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/library.h"
#include "content/taxonomy_index.h"
#include "core/clock.h"
#include "jinja/environment.h"
#include "protocol/plugin_host.h"
#include "render/library_filters.h"
#include "render/page_values.h"
#include "render/plugin_contributions.h"
#include "render/site_functions.h"

namespace pelmor {

// One author page of content/authors, in the default language.
struct AuthorProfile {
  std::string slug;  // the URL's last segment
  std::string name;  // the title, else the slug
  std::string url;
  std::optional<std::string> avatar;                   // extra "avatar" when a text
  nlohmann::json social = nlohmann::json::object();    // github, role, twitter, website: text or null
  std::vector<ListedPage> posts;                       // pages whose author is the slug, newest first
};

// What get_section returns for one section of the content library.
struct SectionLookup {
  std::string title;
  std::string url;
  std::string content;  // the index page's HTML
  std::vector<nlohmann::json> pages;  // page summaries of the non-draft pages, section order
};

// The read-only snapshots the lookups answer from; shared by every function that captures them.
struct TemplateLibrarySnapshots {
  std::shared_ptr<const std::unordered_map<std::string, jinja::Value>> pages_by_url;
  std::shared_ptr<const std::map<std::filesystem::path, jinja::Value>> pages_by_path;  // compared as paths
  std::shared_ptr<const std::unordered_map<std::string, jinja::Value>> sections_by_url;  // SectionLookup maps
  std::shared_ptr<const std::vector<ListedPage>> listed_summaries;  // newest first
  std::shared_ptr<const std::unordered_map<std::string, AuthorProfile>> authors_by_slug;
  std::string default_language = "en";
};

// Stable sort newest first: dated before undated, date texts byte-wise, greater first.
void sort_listed_newest_first(std::vector<ListedPage>& pages);

// The profiles of the author pages (not drafts, not _index files, default language, section
// directory exactly "authors"), in library order. Never fails.
std::vector<AuthorProfile> build_author_profiles(const ContentLibrary& library, std::string_view default_language,
                                                 const CoverMap& covers = {});

// The SectionLookup of one section; `site_title` names the content directory without an index.
SectionLookup build_section_lookup(const Section& section, const std::string& site_title);

// A SectionLookup as the template map {title, url, content, pages}.
jinja::Value section_lookup_value(const SectionLookup& section);

// The snapshots of a loaded library: page values (content = the Markdown body) for every entry
// of `pages`, section lookups, the listed pages (sorted here) and the authors. Never fails.
TemplateLibrarySnapshots build_template_library_snapshots(const ContentLibrary& library,
                                                          const std::vector<std::string>& taxonomies,
                                                          const std::string& site_title,
                                                          const std::string& default_language,
                                                          std::vector<ListedPage> listed_pages,
                                                          const std::vector<AuthorProfile>& authors);

// The BuiltinContext of a site load; `params` already carry theme defaults and overrides.
BuiltinContext build_builtin_context(const std::filesystem::path& root, std::optional<std::filesystem::path> theme_root,
                                     const std::string& default_language, const TaxonomyIndex& taxonomy_index,
                                     const nlohmann::json& params);

// get_page, get_section and related_pages.
void register_lookup_globals(jinja::Environment& env, const TemplateLibrarySnapshots& snapshots);

// all_pages, archive and author.
void register_content_globals(jinja::Environment& env, const TemplateLibrarySnapshots& snapshots);

// The five steps in their order; `host` may be null (no plugins). Cannot fail. `clock` must
// outlive the environment.
void register_template_library(jinja::Environment& env, std::shared_ptr<protocol::PluginHost> host,
                               const TemplateLibrarySnapshots& snapshots,
                               std::shared_ptr<const BuiltinContext> builtins, const Clock& clock = system_clock());

}  // namespace pelmor
