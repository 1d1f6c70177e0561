// The filters the template library adds to the engine's own: base64_encode, base64_decode,
// regex_replace, markdown, slugify, date and filesize. Registered by the site load after the
// site functions; the text functions below are the filters' cores, usable without a template.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "jinja/environment.h"

namespace pelmor {

// Standard Base64 (RFC 4648) with "=" padding.
std::string base64_encode(std::string_view bytes);

// The decoded text; empty when the input (white space dropped, vertical tab kept) is not valid
// Base64 or decodes to bytes that are not UTF-8. A padded group does not end the decoding.
std::string base64_decode(std::string_view text);

// Every match of `pattern` (RE2 syntax, with \d \w \s \b and their negations made Unicode-aware)
// replaced by `replacement`, in which $1, ${1}, $name, ${name} name groups and $$ is a "$"; a
// group that did not take part gives nothing. Fails with "invalid regex `{}`: {}". Compiled
// patterns are kept between calls (bounded), since Unicode classes are slow to compile.
Result<std::string> regex_replace_text(std::string_view text, std::string_view pattern,
                                       std::string_view replacement);

// The slug of `text`, transliterated to ASCII first when `transliterate` is set.
std::string slugify_text(std::string_view text, bool transliterate);

// A human-readable size: "0 B", "512 B", "1.5 KiB", ... up to TiB.
std::string filesize_text(std::uint64_t bytes);

// Registers the seven filters above (date and markdown included) in that order.
void register_filters(jinja::Environment& env);

}  // namespace pelmor
