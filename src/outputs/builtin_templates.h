// The built-in "sitemap.xml", "robots.txt", "rss.xml" and "atom.xml" templates, used when
// neither the site nor its theme has one of that name. Values are escaped exactly once by
// the environment's XML autoescaping, so every built-in sitemap and feed is well-formed.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace pelmor::outputs {

// Template name to source text.
const std::map<std::string, std::string>& builtin_output_templates();

// Drops, from every text inside `value`, the characters that XML 1.0 does not allow.
void drop_xml_forbidden_chars(nlohmann::json& value);

}  // namespace pelmor::outputs
