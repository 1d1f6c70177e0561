/*
 * Implements the template functions that read the loaded site. It resolves file paths under the
 * site root and the theme, fingerprints files with SHA-256, builds the taxonomy table, looks up
 * translations, and registers the functions on a Jinja environment. The lambdas share one
 * BuiltinContext through a shared_ptr, which keeps it alive while the environment holds them; the
 * clock is held only by raw pointer. Every path-taking function goes through resolve_static_file,
 * and a refusal from it becomes a template error.
 */
#include "render/site_functions.h"

#include <openssl/evp.h>

#include <system_error>

#include "core/paths.h"
#include "jinja/json.h"
#include "render/date_format.h"
#include "render/image_metadata.h"
#include "render/template_library_args.h"

namespace fs = std::filesystem;

namespace pelmor {

namespace {

// The error_code overload makes a missing or inaccessible path give false instead of throwing.
bool is_existing_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);  // follows links
}

std::string_view strip_leading_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return s;
}

// Reads the whole file into memory. A read or digest failure gives nothing, not an error.
std::optional<std::string> sha256_prefix_hex(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes.ok()) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes->data(), bytes->size(), digest, &len, EVP_sha256(), nullptr) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The SHA-256 digest has 32 bytes, so the first 5 are always in range. Each byte becomes two hex
  // digits, high nibble first: 0xa7 gives "a7", so the result is always 10 characters.
  for (int i = 0; i < 5; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// A missing date or description becomes none rather than a missing key, so templates can test
// every page the same way.
jinja::Value taxonomy_value(const IndexedTaxonomy& taxonomy) {
  jinja::List terms;
  terms.reserve(taxonomy.terms.size());
  for (const IndexedTerm& term : taxonomy.terms) {
    jinja::List pages;
    pages.reserve(term.pages.size());
    for (const TermPageRef& page : term.pages) {
      pages.push_back(jinja::MapBuilder()
                          .add("url", page.url)
                          .add("title", page.title)
                          .add("date", page.date ? jinja::Value(*page.date) : jinja::Value::none())
                          .add("description", page.description ? jinja::Value(*page.description) : jinja::Value::none())
                          .value());
    }
    terms.push_back(jinja::MapBuilder()
                        .add("name", term.name)
                        .add("slug", term.slug)
                        .add("url", term.url)
                        .add("pages", jinja::Value(std::move(pages)))
                        .value());
  }
  return jinja::MapBuilder()
      .add("name", taxonomy.name)
      .add("url", taxonomy.url)
      .add("terms", jinja::Value(std::move(terms)))
      .value();
}

// A resolver refusal as the call's template error.
jinja::Error path_error(const Error& error) { return library_error(error.message()); }

}  // namespace

std::map<std::string, jinja::Value> taxonomy_table(const TaxonomyIndex& index) {
  std::map<std::string, jinja::Value> out;
  // insert_or_assign lets a later taxonomy with a duplicate name replace the earlier entry.
  for (const IndexedTaxonomy& taxonomy : index) out.insert_or_assign(taxonomy.name, taxonomy_value(taxonomy));
  return out;
}

// Tries candidates in a fixed order, and a later hit wins even when an earlier candidate was
// refused. For "../x", "static/../x" joins to root/x, which stays inside the root; if that file
// exists it is returned. If it does not, the bare "../x" is refused and the call fails.
Result<std::optional<fs::path>> resolve_static_file(const BuiltinContext& context, std::string_view path) {
  const std::string rel(strip_leading_slashes(path));
  std::vector<std::pair<const fs::path*, std::string>> candidates;
  candidates.emplace_back(&context.root, "static/" + rel);
  candidates.emplace_back(&context.root, rel);
  if (context.theme_root) {
    candidates.emplace_back(&*context.theme_root, "static/" + rel);
    candidates.emplace_back(&*context.theme_root, rel);
  }
  // A refusal is reported only when no candidate produced a file.
  bool refused = false;
  for (const auto& [base, candidate] : candidates) {
    auto joined = join_contained(*base, candidate);
    if (!joined.ok()) {
      refused = true;
      continue;
    }
    if (is_existing_file(*joined)) return std::optional<fs::path>(std::move(joined).value());
  }
  if (refused) {
    return fail(Error("path `" + std::string(path) + "` is outside the site directory and the theme"));
  }
  // An empty optional means "not found", which callers treat differently from a failure.
  return std::optional<fs::path>();
}

Result<std::optional<std::string>> file_fingerprint(const BuiltinContext& context, std::string_view path) {
  auto resolved = resolve_static_file(context, path);
  if (!resolved.ok()) return fail(std::move(resolved).error());
  // A file that is not found gives an empty optional, so get_url adds no "?v=" and get_hash
  // returns "".
  if (!*resolved) return std::optional<std::string>();
  return sha256_prefix_hex(**resolved);
}

// Only one "static" prefix is removed, and both spellings are 7 characters long:
// "/static/css/a.css" gives "/css/a.css", and "img.png" gives "/img.png".
std::string static_url(std::string_view path) {
  std::string_view rest = strip_leading_slashes(path);
  if (rest.starts_with("static/")) rest.remove_prefix(7);
  else if (rest.starts_with("static\\")) rest.remove_prefix(7);
  return "/" + std::string(rest);
}

// Each level is checked for its type. Any missing or wrong-typed step returns the key itself: if
// translations.fr.hello is the number 3, trans("hello", "fr") gives "hello".
std::string translate_key(const nlohmann::json& params, const std::string& key, const std::string& lang) {
  if (!params.is_object()) return key;
  auto t = params.find("translations");
  if (t == params.end() || !t->is_object()) return key;
  auto l = t->find(lang);
  if (l == t->end() || !l->is_object()) return key;
  auto v = l->find(key);
  if (v == l->end() || !v->is_string()) return key;
  return v->get<std::string>();
}

void register_globals(jinja::Environment& env, std::shared_ptr<const BuiltinContext> context, const Clock& clock,
                      FetchOptions fetch) {
  // Only a pointer is captured, so the Clock must outlive the environment.
  const Clock* clk = &clock;
  env.add_function("now", [clk](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    auto format = expect_string_arg(args, 0);
    if (!format.ok()) return std::move(format).error();
    // A missing format argument is passed to format_now as "".
    return jinja::Value(format_now(clk->now(), format->value_or("")));
  });
  env.add_function("get_url", [context](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    auto path = expect_string_arg(args, 0);
    if (!path.ok()) return std::move(path).error();
    // A missing path argument gives an undefined value, not an error.
    if (!*path) return jinja::Value();
    std::string url = static_url(**path);
    // The second argument defaults to false. When it is set, the 10-digit fingerprint is appended
    // as "?v=" for cache busting.
    if (read_flag_arg(args, 1, false)) {
      auto hash = file_fingerprint(*context, **path);
      if (!hash.ok()) return path_error(hash.error());
      if (*hash) url += "?v=" + **hash;
    }
    return jinja::Value(std::move(url));
  });
  env.add_function("get_hash", [context](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    auto path = expect_string_arg(args, 0);
    if (!path.ok()) return std::move(path).error();
    if (!*path) return jinja::Value();
    auto hash = file_fingerprint(*context, **path);
    if (!hash.ok()) return path_error(hash.error());
    return jinja::Value(hash->value_or(""));
  });
  env.add_function("load_data", [context, fetch](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    auto source = expect_string_arg(args, 0);
    if (!source.ok()) return std::move(source).error();
    if (!*source) return jinja::Value();
    const std::string& src = **source;
    // The flag defaults to true. When it is false, a missing, unreadable or unparsable source
    // gives none, but a path refused by resolve_static_file still fails the call.
    const bool required = read_flag_arg(args, 1, true);
    Result<nlohmann::json> data = nlohmann::json();
    if (src.starts_with("http://") || src.starts_with("https://")) {
      data = fetch_remote_data(src, fetch);
    } else {
      auto resolved = resolve_static_file(*context, src);
      if (!resolved.ok()) return library_error("load_data: " + resolved.error().message());
      if (!*resolved) {
        if (!required) return jinja::Value::none();
        return library_error("load_data: file not found: " + src);
      }
      auto bytes = read_file(**resolved);
      if (!bytes.ok()) {
        if (!required) return jinja::Value::none();
        std::string why = bytes.error().message();
        // Only the text after the last ": " is kept: a message "a: b: c" becomes "c", which is
        // then prefixed with the source name.
        if (auto colon = why.rfind(": "); colon != std::string::npos) why = why.substr(colon + 2);
        return library_error("load_data: read " + src + ": " + why);
      }
      // The extension without its dot selects the parser: "data.toml" gives "toml", and a file
      // with no extension passes "".
      std::string ext = (*resolved)->extension().string();
      if (!ext.empty()) ext.erase(0, 1);
      data = read_data_text(*bytes, ext);
    }
    if (!data.ok()) {
      if (!required) return jinja::Value::none();
      return library_error("load_data `" + src + "`: " + data.error().message());
    }
    return jinja::from_json(*data);
  });
  env.add_function("trans", [context](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    auto key = expect_string_arg(args, 0);
    if (!key.ok()) return std::move(key).error();
    if (!*key) return jinja::Value();
    auto lang = expect_string_arg(args, 1);
    if (!lang.ok()) return std::move(lang).error();
    // A missing language argument falls back to the context's default language.
    return jinja::Value(translate_key(context->params, **key, lang->value_or(context->default_language)));
  });
  env.add_function("get_taxonomy", [context](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    auto name = expect_string_arg(args, 0);
    if (!name.ok()) return std::move(name).error();
    if (!*name) return jinja::Value();
    auto it = context->taxonomies.find(**name);
    if (it == context->taxonomies.end()) return jinja::Value();
    // Returns the map prebuilt by taxonomy_table when the context was made; nothing is rebuilt per
    // call.
    return it->second;
  });
  env.add_function("get_image_metadata", [context](const jinja::CallArgs& args) -> jinja::Result<jinja::Value> {
    auto path = expect_string_arg(args, 0);
    if (!path.ok()) return std::move(path).error();
    if (!*path) return jinja::Value();
    auto resolved = resolve_static_file(*context, **path);
    if (!resolved.ok()) return path_error(resolved.error());
    if (!*resolved) return jinja::Value();
    auto meta = read_image_metadata(**resolved);
    // An image whose metadata cannot be read gives undefined, the same as a missing file.
    if (!meta) return jinja::Value();
    return jinja::MapBuilder()
        .add("width", static_cast<std::int64_t>(meta->width))
        .add("height", static_cast<std::int64_t>(meta->height))
        .add("format", meta->format)
        .value();
  });
}

}  // namespace pelmor
