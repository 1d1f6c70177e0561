/*
 * Builds the fixed KaTeX head markup once and appends it to a page context's head_inject whenever
 * the page's HTML contains the math class marker.
 */
#include "render/katex.h"

#include <string>

#include <nlohmann/json.hpp>

namespace pelmor {

namespace {

std::string make_katex_block() {
  const std::string dist = "https://" + std::string(kKatexCdnHost) + "/npm/katex@" + std::string(kKatexVersion) + "/dist/";
  std::string out;
  out += "<link rel=\"stylesheet\" href=\"" + dist + "katex.min.css\" integrity=\"";
  out += kKatexCssIntegrity;
  out += "\" crossorigin=\"anonymous\">\n";
  out += "<script defer src=\"" + dist + "katex.min.js\" integrity=\"";
  out += kKatexJsIntegrity;
  // The crossorigin attribute lets the browser check the integrity hash of a file fetched from
  // another origin.
  out += "\" crossorigin=\"anonymous\"></script>\n";
  out +=
      "<script>window.addEventListener(\"DOMContentLoaded\",function(){if(!window.katex)return;"
      "document.querySelectorAll('.math-inline').forEach(function(e){katex.render(e.textContent,e,{throwOnError:false});});"
      "document.querySelectorAll('.math-display').forEach(function(e){katex.render(e.textContent,e,{throwOnError:false,displayMode:true});});"
      "});</script>";
  return out;
}

}  // namespace

std::string_view katex_block() {
  // Built on the first call only; the returned view stays valid because it refers to this static.
  static const std::string block = make_katex_block();
  return block;
}

void katex_head_inject(nlohmann::json& context, std::string_view html) {
  // This is a plain substring search, so any class attribute starting with "math" triggers the
  // block.
  if (html.find(kMathMarker) == std::string_view::npos) return;
  if (!context.is_object()) return;
  auto it = context.find("head_inject");
  if (it != context.end() && it->is_string()) {
    it->get_ref<std::string&>() += katex_block();
  } else {
    context["head_inject"] = std::string(katex_block());
  }
}

}  // namespace pelmor
