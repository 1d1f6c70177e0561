#include "cli/site_commands.h"

#include <cstdio>
#include <system_error>
#include <vector>

#include "cli/site_root.h"
#include "config/site_settings.h"
#include "content/site_paths.h"
#include "core/cli_console.h"
#include "site/scaffold.h"

namespace fs = std::filesystem;

namespace pelmor {
namespace {

std::string root_or_dot(const std::optional<std::string>& root) { return root ? *root : std::string("."); }

}  // namespace

std::string format_build_duration(std::chrono::nanoseconds elapsed) {
  using namespace std::chrono;
  const auto secs = duration_cast<seconds>(elapsed);
  const auto nanos = (elapsed - secs).count();
  const long long ms = static_cast<long long>(secs.count()) * 1000 + nanos / 1'000'000;
  if (ms < 1000) return std::to_string(ms) + "ms";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1fs", static_cast<double>(secs.count()) + static_cast<double>(nanos) / 1e9);
  return buf;
}

CommandHandler init_handler() {
  return [](const CliCommand& command, const CommandRow&, CommandContext&) -> Result<void> {
    const auto& init = std::get<cli_cmd::Init>(command);
    return create_site_scaffold(init.path ? *init.path : std::string("."), init.theme);
  };
}

CommandHandler build_handler(SiteBuildRunner runner) {
  return [runner = std::move(runner)](const CliCommand& command, const CommandRow& row,
                                      CommandContext&) -> Result<void> {
    const std::string root = root_or_dot(std::get<cli_cmd::Build>(command).root);
    PELMOR_TRY_VOID(require_site_kdl(root));
    auto settings = context_loading_site_kdl(load_site_settings(root));
    if (!settings.ok()) return fail(std::move(settings).error());
    const auto start = std::chrono::steady_clock::now();
    auto pages = runner(root);
    if (!pages.ok()) return fail(context(pages.error().to_error(), std::string(row.failure_context)));
    const std::string took = format_build_duration(std::chrono::steady_clock::now() - start);
    cli_print_success("Built " + std::to_string(*pages) + " pages into " + cli_paint_bold(settings->output_dir) +
                      " in " + took);
    return {};
  };
}

}  // namespace pelmor
