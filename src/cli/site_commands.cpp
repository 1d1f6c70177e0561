/*
 * Builds the handlers for `init`, `build` and `clean`. Each handler is a lambda that takes its own
 * variant out of CliCommand with std::get, so the table must route only the matching variant to
 * it. `build` and `clean` first require site.kdl and then load the settings. `build` times only
 * the runner and reports the elapsed time through format_build_duration. `clean` removes the image
 * cache, then the output directory, and gathers what it removed into one summary line.
 */
#include "cli/site_commands.h"

#include <cstdio>
#include <system_error>
#include <vector>

#include "cli/site_root.h"
#include "config/site_settings.h"
#include "content/site_paths.h"
#include "core/cli_console.h"
#include "site/output_guard.h"
#include "site/scaffold.h"

namespace fs = std::filesystem;

namespace pelmor {
namespace {

std::string root_or_dot(const std::optional<std::string>& root) { return root ? *root : std::string("."); }

Result<void> run_clean(const cli_cmd::Clean& command, const Environment& env) {
  const std::string root = root_or_dot(command.root);
  // The site.kdl check comes before any settings load, so a missing file gives the "run `pelmor
  // init`" message rather than a read error.
  PELMOR_TRY_VOID(require_site_kdl(root));

  // With --output the guard runs before anything is removed; a site.kdl that cannot be read
  // still lets the cache go first and fails afterwards.
  std::optional<Result<SiteSettings>> settings;
  // Without --output, settings stays empty and site.kdl is never parsed, so only the cache can be
  // removed.
  if (command.output) {
    settings = context_loading_site_kdl(load_site_settings(root));
    if (settings->ok()) {
      auto guarded = checked_output_dir(root, (*settings)->output_dir, env);
      // A guard failure returns before any removal, the cache included.
      if (!guarded.ok()) return fail(guarded.error().to_error());
    }
  }

  std::vector<std::string> removed;
  std::error_code ec;
  const fs::path cache = image_cache_dir(root);
  // An error from is_directory counts as "not a directory", so a missing cache is skipped
  // silently.
  if (fs::is_directory(cache, ec)) {
    fs::remove_all(cache, ec);
    if (ec) return fail(context(Error(ec.message()), "removing image cache"));
    removed.emplace_back("image cache (`.pelmor/img-cache`)");
  }

  if (settings) {
    // This is where a site.kdl load failure is finally returned, after the cache has already been
    // removed.
    if (!settings->ok()) return fail(std::move(*settings).error());
    const std::string& output_dir = (*settings)->output_dir;
    const fs::path output = fs::path(root) / output_dir;
    if (fs::is_directory(output, ec)) {
      fs::remove_all(output, ec);
      if (ec) return fail(context(Error(ec.message()), "removing output dir `" + output_dir + "`"));
      removed.push_back("output (`" + output_dir + "`)");
    }
  }

  if (removed.empty()) {
    cli_print_success("Nothing to clean.");
    return {};
  }
  std::string line = "Removed ";
  // Pieces are joined with ", ", giving for example "Removed image cache (`.pelmor/img-cache`),
  // output (`public`)."
  for (std::size_t i = 0; i < removed.size(); ++i) line += (i ? ", " : "") + removed[i];
  cli_print_success(line + ".");
  return {};
}

}  // namespace

std::string format_build_duration(std::chrono::nanoseconds elapsed) {
  using namespace std::chrono;
  const auto secs = duration_cast<seconds>(elapsed);
  const auto nanos = (elapsed - secs).count();
  // For example, 742,500,000 ns gives secs 0 and ms 742, so "742ms". 2,340,000,000 ns gives ms
  // 2340 and goes to the seconds branch, which prints "2.3s".
  const long long ms = static_cast<long long>(secs.count()) * 1000 + nanos / 1'000'000;
  if (ms < 1000) return std::to_string(ms) + "ms";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1fs", static_cast<double>(secs.count()) + static_cast<double>(nanos) / 1e9);
  return buf;
}

CommandHandler init_handler() {
  return [](const CliCommand& command, const CommandRow&, CommandContext&) -> Result<void> {
    const auto& init = std::get<cli_cmd::Init>(command);
    // Scaffold errors are returned unchanged; this handler never adds the row's failure context.
    return create_site_scaffold(init.path ? *init.path : std::string("."), init.theme);
  };
}

CommandHandler build_handler(SiteBuildRunner runner) {
  return [runner = std::move(runner)](const CliCommand& command, const CommandRow& row,
                                      CommandContext&) -> Result<void> {
    const std::string root = root_or_dot(std::get<cli_cmd::Build>(command).root);
    PELMOR_TRY_VOID(require_site_kdl(root));
    // Settings are loaded before the clock starts, so only the runner is timed; they also supply
    // output_dir for the success line.
    auto settings = context_loading_site_kdl(load_site_settings(root));
    if (!settings.ok()) return fail(std::move(settings).error());
    const auto start = std::chrono::steady_clock::now();
    auto pages = runner(root);
    // Only runner failures are wrapped in the row's failure_context; site-check and settings
    // errors keep their own texts.
    if (!pages.ok()) return fail(context(pages.error().to_error(), std::string(row.failure_context)));
    const std::string took = format_build_duration(std::chrono::steady_clock::now() - start);
    cli_print_success("Built " + std::to_string(*pages) + " pages into " + cli_paint_bold(settings->output_dir) +
                      " in " + took);
    return {};
  };
}

CommandHandler clean_handler() {
  return [](const CliCommand& command, const CommandRow&, CommandContext& ctx) -> Result<void> {
    return run_clean(std::get<cli_cmd::Clean>(command), ctx.env);
  };
}

}  // namespace pelmor
