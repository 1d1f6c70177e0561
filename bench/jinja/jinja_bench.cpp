// Rendering throughput of a realistic page (inheritance, a loop over 50 items, filters, a
// macro): renders page.html from a template folder with its context.json for a fixed time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "jinja/environment.h"
#include "jinja/json.h"

int main(int argc, char** argv) {
  // Defaults are the bundled page folder and a 2-second run.
  std::string dir = argc > 1 ? argv[1] : "bench/jinja/page";
  double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
  // The same reader serves context.json and the template loader, so page.html and the templates it
  // extends come from one folder.
  auto read = [&](const std::string& name) -> std::optional<std::string> {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  auto ctx_text = read("context.json");
  if (!ctx_text) {
    std::fprintf(stderr, "no context.json in %s\n", dir.c_str());
    return 1;
  }
  jinja::Environment env;
  env.set_loader([&](std::string_view name) { return read(std::string(name)); });
  jinja::Value ctx = jinja::from_json(nlohmann::json::parse(*ctx_text));
  // One untimed render checks the templates and context before any timing starts, stops on error,
  // and supplies the page size printed at the end.
  auto first = env.render("page.html", ctx);
  if (!first) {
    std::fprintf(stderr, "%s\n", first.error().message().c_str());
    return 1;
  }
  // The compiled template is fetched once, so the loop times rendering only, not lookup.
  auto tmpl = *env.get_template("page.html");
  std::string out;
  long renders = 0;
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::duration<double>(seconds);
  // The clock is read once per 100 renders, keeping clock calls out of the cost. The run can pass
  // the deadline by up to 100 renders, which `elapsed` accounts for.
  while (std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 100; ++i) {
      // clear() keeps the buffer's capacity, so later renders mostly reuse it instead of
      // allocating.
      out.clear();
      (void)tmpl->render_to(out, ctx);
      ++renders;
    }
  }
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("pelmor: %.0f renders/s (%zu bytes per page)\n", renders / elapsed, first->size());
  return 0;
}
