// Highlights arbitrary text with one of the embedded grammars, or with an arbitrary grammar:
// the first byte picks which; in grammar mode the grammar JSON and the code are split at the
// first NUL. Output must keep its spans balanced.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "highlight/grammar_set.h"
#include "highlight/highlighter.h"

namespace {

size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string_view::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

void check(const std::optional<std::string>& html) {
  if (html && count(*html, "<span class=") != count(*html, "</span>")) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  static const char* tokens[] = {"md", "js", "ts", "html", "cpp", "py", "css", "yaml", "bash", "rs", "go"};
  constexpr size_t kTokens = sizeof(tokens) / sizeof(tokens[0]);
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t pick = data[0] % (kTokens + 1);
  if (pick < kTokens) {
    if (const auto* grammar = pelmor::highlight::find_grammar(tokens[pick]))
      check(pelmor::highlight::highlight_to_html(rest, *grammar));
    return 0;
  }
  size_t nul = rest.find('\0');
  std::vector<std::string> texts{std::string(rest.substr(0, nul))};
  std::string_view code = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  auto set = pelmor::highlight::make_grammar_set(texts);
  check(pelmor::highlight::highlight_to_html(code, *set->grammars[0]));
  return 0;
}
