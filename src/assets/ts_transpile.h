// TypeScript and TSX to JavaScript through esbuild, with the build's fixed transform and
// printer settings; every diagnostic, warning or error, is reported back.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/site_settings.h"
#include "core/error.h"
#include "core/process.h"

namespace pelmor::assets {

enum class SourceKind { TypeScript, Tsx };
using JsxRuntime = pelmor::JsxRuntime;

struct TransformSettings {
  std::vector<std::string> targets;  // editions ("esnext") or engines with versions ("chrome58")
  JsxRuntime jsx = JsxRuntime::Automatic;
};

// The targets of a `target` text: split at commas when it has one. Fails on an empty or
// repeated item; unknown names are refused by `check_transform_settings`.
Result<TransformSettings> make_transform_settings(std::string_view target, JsxRuntime jsx);

// Asks esbuild whether it knows every target; fails with its message when not.
Result<void> check_transform_settings(ProcessRunner& runner, const std::filesystem::path& esbuild,
                                      const TransformSettings& settings);

struct TranspileOutput {
  std::string code;
  std::vector<std::string> diagnostics;  // "error: …" / "warning: …" with file:line:col
};

// Transpiles one file. Fails only when esbuild cannot be run; problems in the source are
// diagnostics, and the code is meaningless when there are any.
Result<TranspileOutput> ts_transpile(ProcessRunner& runner, const std::filesystem::path& esbuild,
                                     std::string_view source, SourceKind kind, std::string_view source_path,
                                     const TransformSettings& settings, bool minify);

// True when the source has an import or export declaration or uses import.meta: such a file
// is a module, whose top-level names may be shortened; any other file is a classic script.
bool is_es_module(std::string_view source);

// The diagnostics as one bracketed, comma-separated list.
std::string render_diagnostics(const std::vector<std::string>& diagnostics);

}  // namespace pelmor::assets
