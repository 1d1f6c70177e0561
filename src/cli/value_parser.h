// The value parsers of the command line: UTF-8 text, raw paths, ports, IP literals and fixed
// choices. Each says why a value does not parse in words the usage error can quote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/arg_spec.h"
#include "core/error.h"

namespace pelmor::cli {

// 0 to 65535 in decimal digits; the error says why not ("70000 is not in 0..=65535").
Result<std::uint16_t, std::string> parse_port(std::string_view raw);

// True for an IPv4 dotted quad or an IPv6 literal; host names are not IP literals.
bool is_ip_literal(std::string_view raw);

// Nothing when `raw` is a valid value of `arg`, else the reason (shown after the value).
std::optional<std::string> check_value(const ArgSpec& arg, std::string_view raw);

}  // namespace pelmor::cli
