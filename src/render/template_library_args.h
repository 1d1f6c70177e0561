// The argument conventions shared by every function and filter of the template library:
// positional arguments, none/undefined/missing treated alike, and failures as the engine's
// invalid-operation error with a detail text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "jinja/error.h"
#include "jinja/value.h"

namespace pelmor {

// The invalid-operation error every library function fails with.
jinja::Error library_error(std::string detail);

// Position `index` as text, nothing when absent; fails with "expected a string argument at
// position {}, got {}" for any other value.
jinja::Result<std::optional<std::string>> expect_string_arg(const jinja::CallArgs& args, std::size_t index);

// Position 0 of get_page and get_section; fails with "expected a string URL argument, got {}".
jinja::Result<std::optional<std::string>> read_url_arg(const jinja::CallArgs& args);

// Position 0 of the filters: absent counts as the empty text; fails with "expected a string, got {}".
jinja::Result<std::string> read_string_value(const jinja::CallArgs& args);

// A flag at `index`: the default when absent, true only for exactly the text "true", else the
// value's truthiness.
bool read_flag_arg(const jinja::CallArgs& args, std::size_t index, bool fallback);

}  // namespace pelmor
