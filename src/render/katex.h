// KaTeX for pages with math: the Markdown renderer marks math spans with the classes
// `math math-inline` and `math math-display`, and pages holding one get the KaTeX stylesheet,
// script and a small start-up script in `head_inject`. Used by the page renderer.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace pelmor {

inline constexpr std::string_view kKatexVersion = "0.16.22";
inline constexpr std::string_view kKatexCdnHost = "cdn.jsdelivr.net";
// Subresource Integrity of the pinned release files, so that a changed CDN file is not run.
inline constexpr std::string_view kKatexCssIntegrity =
    "sha384-5TcZemv2l/9On385z///+d7MSYlvIEw9FuZTIdZ14vJLqWphw7e7ZPuOiCHJcFCP";
inline constexpr std::string_view kKatexJsIntegrity =
    "sha384-cMkvdD8LoxVzGF/RPUKAcvmm49FQ0oxwDF3BGKtDXcEc+T1b2N+teh/OJfpU0jr6";
// What the Markdown renderer writes on every math span.
inline constexpr std::string_view kMathMarker = "class=\"math";

// The stylesheet link, the deferred KaTeX script and the inline script that renders every math
// span once the document is loaded.
std::string_view katex_block();

// When `html` holds a math span, appends the KaTeX block to the string in `context`'s
// `head_inject`, or makes it `head_inject` when that is no string. A context that is no object
// is left alone. Never fails.
void katex_head_inject(nlohmann::json& context, std::string_view html);

}  // namespace pelmor
