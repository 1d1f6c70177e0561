/*
 * Drives esbuild as a child process, one run per call, for TypeScript transpiling.
 * `make_transform_settings` parses the target text and `check_transform_settings` lets esbuild
 * reject unknown targets. `ts_transpile` then feeds one file's text on standard input and turns
 * esbuild's standard-error log into "error:" / "warning:" strings through `parse_esbuild_log`.
 * `is_es_module` scans the source lexically to choose the output format, and `render_diagnostics`
 * joins the messages for error text.
 */
#include "assets/ts_transpile.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace pelmor::assets {
namespace {

// Strips ASCII white space, as judged by std::isspace, from both ends; an all-blank input gives an
// empty string.
std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// Builds esbuild's comma list, e.g. {"es2020", "chrome58"} gives "es2020,chrome58".
std::string join_targets(const TransformSettings& settings) {
  std::string out;
  for (const auto& t : settings.targets) {
    if (!out.empty()) out += ',';
    out += t;
  }
  return out;
}

// esbuild's log: each message starts with "✘ [ERROR] " or "▲ [WARNING] ", followed by an
// indented location line "file:line:col:" when it has one.
std::vector<std::string> parse_esbuild_log(std::string_view log) {
  // The two message prefixes, held as raw UTF-8 bytes so the byte-wise prefix tests below match
  // esbuild's output exactly.
  static const std::string kError = "\xE2\x9C\x98 [ERROR] ", kWarning = "\xE2\x96\xB2 [WARNING] ";
  std::vector<std::string> out;
  std::istringstream in{std::string(log)};
  std::string line;
  bool want_location = false;
  while (std::getline(in, line)) {
    // `rfind(prefix, 0) == 0` is a starts-with test: it can only match at position 0.
    if (line.rfind(kError, 0) == 0 || line.rfind(kWarning, 0) == 0) {
      bool error = line.rfind(kError, 0) == 0;
      std::string text = trim(line.substr((error ? kError : kWarning).size()));
      out.push_back(std::string(error ? "error: " : "warning: ") + text);
      // Only the first non-blank line after a header is tried as its location; blank lines leave
      // the flag set.
      want_location = true;
      continue;
    }
    std::string t = trim(line);
    if (want_location && !t.empty()) {
      // "    a.ts:3:0:" — only a location line qualifies.
      if (t.back() == ':' && std::count(t.begin(), t.end(), ':') >= 3) {
        t.pop_back();
        // `out` is non-empty here, because `want_location` becomes true only right after a push.
        out.back() += " at " + t;
      }
      // A header whose next text line is not a location keeps no location, and that line is
      // otherwise ignored.
      want_location = false;
    }
  }
  return out;
}

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

}  // namespace

// Targets are lower-cased for both the duplicate test and storage, e.g. " ES2020, chrome58 " gives
// {"es2020", "chrome58"}, while "es2020,ES2020" fails as listed twice and "es2020," fails with an
// empty target.
Result<TransformSettings> make_transform_settings(std::string_view target, JsxRuntime jsx) {
  TransformSettings settings;
  settings.jsx = jsx;
  std::vector<std::string> items;
  // Without a comma the whole trimmed text is the one item, so a blank target fails as empty too.
  if (target.find(',') != std::string_view::npos) {
    std::size_t start = 0;
    while (true) {
      std::size_t comma = target.find(',', start);
      items.push_back(trim(target.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  } else {
    items.push_back(trim(target));
  }
  std::set<std::string> seen;
  for (auto& item : items) {
    if (item.empty()) return fail(Error("empty target in `" + std::string(target) + "`"));
    std::string lower = item;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!seen.insert(lower).second) return fail(Error("target `" + item + "` is listed twice"));
    settings.targets.push_back(lower);
  }
  return settings;
}

Result<void> check_transform_settings(ProcessRunner& runner, const std::filesystem::path& esbuild,
                                      const TransformSettings& settings) {
  ProcessSpec spec;
  // With empty standard input and no file argument, esbuild has nothing to compile, so a nonzero
  // exit here reflects the flags, the target list among them.
  spec.argv = {esbuild.string(), "--target=" + join_targets(settings), "--log-level=error", "--color=false"};
  spec.stdin_data = "";
  spec.timeout = std::chrono::minutes(1);
  auto run = runner.run(spec);
  if (!run) return fail(run.error());
  if (run->success()) return {};
  auto diags = parse_esbuild_log(run->err);
  // The first parsed diagnostic is used without its seven-character "error: " prefix; when none
  // parses, the raw trimmed standard error is used.
  std::string message = diags.empty() ? trim(run->err) : diags.front().substr(std::string("error: ").size());
  return fail(Error(message.empty() ? "esbuild refused the targets" : message));
}

Result<TranspileOutput> ts_transpile(ProcessRunner& runner, const std::filesystem::path& esbuild,
                                     std::string_view source, SourceKind kind, std::string_view source_path,
                                     const TransformSettings& settings, bool minify) {
  ProcessSpec spec;
  // The source goes in on standard input, so `--sourcefile` is what puts the file's path into
  // esbuild's locations, e.g. "at ts/a.ts:3:0".
  spec.argv = {esbuild.string(),
               kind == SourceKind::Tsx ? "--loader=tsx" : "--loader=ts",
               "--target=" + join_targets(settings),
               settings.jsx == JsxRuntime::Classic ? "--jsx=transform" : "--jsx=automatic",
               "--legal-comments=inline",
               "--charset=utf8",
               "--log-level=warning",
               "--color=false",
               "--sourcefile=" + std::string(source_path)};
  // Classic JSX needs explicit factory names; automatic mode needs none.
  if (settings.jsx == JsxRuntime::Classic) {
    spec.argv.push_back("--jsx-factory=React.createElement");
    spec.argv.push_back("--jsx-fragment=React.Fragment");
  }
  // Only modules may have their top-level names shortened: a script's top level is global.
  if (is_es_module(source)) spec.argv.push_back("--format=esm");
  if (minify) spec.argv.push_back("--minify");
  spec.stdin_data = std::string(source);
  // Longer than the one-minute check, since this run compiles real source.
  spec.timeout = std::chrono::minutes(5);
  auto run = runner.run(spec);
  if (!run) return fail(run.error());
  TranspileOutput out;
  // The log is parsed even when esbuild succeeds, so warnings come back as diagnostics; the caller
  // fails a file on any.
  out.diagnostics = parse_esbuild_log(run->err);
  // Ensures a failed run always carries at least one diagnostic, so callers can test
  // `diagnostics.empty()` alone; a timeout gets its own text instead of the log.
  if (!run->success() && out.diagnostics.empty()) {
    out.diagnostics.push_back("error: " + (run->timed_out ? std::string("esbuild timed out") : trim(run->err)));
  }
  // Standard output is kept even after a failure, so `code` is only usable when there are no
  // diagnostics.
  out.code = std::move(run->out);
  return out;
}

bool is_es_module(std::string_view s) {
  // A light lexer: skip comments, strings and template literals, then look for the reserved
  // words `import` and `export` used as declarations (not as property names), or import.meta.
  std::size_t i = 0;
  // Starting at ';' makes a word at the very start of the file count as a declaration.
  char last_significant = ';';  // the last character outside comments and white space
  while (i < s.size()) {
    char c = s[i];
    // A line comment runs to the newline, which is then skipped as white space.
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      // An unclosed block comment consumes the rest of the input.
      std::size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
      continue;
    }
    // Strings and template literals are skipped whole, with a backslash skipping the next
    // character, so text inside them, ${} parts included, never counts as `import` or `export`.
    if (c == '"' || c == '\'' || c == '`') {
      ++i;
      while (i < s.size() && s[i] != c) {
        if (s[i] == '\\') ++i;
        ++i;
      }
      ++i;
      last_significant = c;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (ident_char(c)) {
      std::size_t start = i;
      while (i < s.size() && ident_char(s[i])) ++i;
      std::string_view word = s.substr(start, i - start);
      // A word right after '.' is a property access, such as obj.import or x.export, and is not a
      // declaration.
      bool declaration = last_significant != '.';
      std::size_t j = i;
      while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
      char next = j < s.size() ? s[j] : '\0';
      // import.meta marks a module wherever it appears, without the declaration test.
      if (word == "import" && next == '.' && s.substr(j + 1, 4) == "meta") return true;
      // A following ':' is an object key or label such as { export: 1 }, not a declaration.
      if (declaration && next != ':' && word == "export") return true;
      // `import(` is a dynamic import and allowed in scripts, so it does not make the file a
      // module.
      if (declaration && next != ':' && word == "import" && next != '(' && next != '.') return true;
      // 'a' stands for "after an identifier", so a later word is a declaration unless a '.'
      // intervenes.
      last_significant = 'a';
      continue;
    }
    last_significant = c;
    ++i;
  }
  return false;
}

// E.g. {"error: x", "warning: y"} gives "[error: x, warning: y]"; an empty list gives "[]".
std::string render_diagnostics(const std::vector<std::string>& diagnostics) {
  std::string out = "[";
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    if (i) out += ", ";
    out += diagnostics[i];
  }
  out += "]";
  return out;
}

}  // namespace pelmor::assets
