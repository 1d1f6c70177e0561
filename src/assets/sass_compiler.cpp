#include "assets/sass_compiler.h"

namespace pelmor::assets {

Result<std::string, SassFailure> compile_sass_file(ProcessRunner& runner, const std::filesystem::path& sass,
                                                   const std::filesystem::path& entry,
                                                   const std::vector<std::filesystem::path>& load_paths) {
  ProcessSpec spec;
  spec.argv = {sass.string(), "--style=compressed", "--no-source-map", "--quiet", "--charset",
               "--unicode", "--no-color", "--no-error-css"};
  for (const auto& p : load_paths) spec.argv.push_back("--load-path=" + p.string());
  // After "--" nothing is read as an option, whatever the file is called.
  spec.argv.push_back("--");
  spec.argv.push_back(entry.string());
  spec.timeout = std::chrono::minutes(5);
  auto run = runner.run(spec);
  if (!run) return fail(SassFailure{true, run.error().full_text()});
  if (!run->success()) {
    std::string report = run->timed_out ? "Dart Sass timed out" : run->err;
    while (!report.empty() && (report.back() == '\n' || report.back() == ' ')) report.pop_back();
    if (report.empty()) report = "Dart Sass exited with status " + std::to_string(run->exit_code);
    return fail(SassFailure{false, report});
  }
  // The command line ends its output with a newline that the compiled stylesheet does not have.
  std::string css = std::move(run->out);
  if (!css.empty() && css.back() == '\n') css.pop_back();
  return css;
}

}  // namespace pelmor::assets
