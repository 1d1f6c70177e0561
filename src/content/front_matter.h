// Front matter: the TOML ("+++") or YAML ("---") block at the top of a content file, split from
// the body, read into a JSON value and typed into FrontMatter. The editor writes it back through
// the JSON writers below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "content/content_error.h"
#include "content/json_map.h"

namespace pelmor {

struct FrontMatter {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> date;
  std::optional<std::string> updated;
  std::optional<std::string> author;
  std::optional<std::string> cover;
  bool draft = false;
  std::optional<int32_t> weight;
  std::vector<std::string> aliases;
  std::optional<std::string> expiry_date;
  std::optional<std::string> slug;
  std::optional<std::string> template_name;  // the key "template"
  std::optional<uint64_t> paginate_by;
  JsonMap extra;  // every key not consumed above

  friend bool operator==(const FrontMatter&, const FrontMatter&) = default;
};

struct ParsedContent {
  FrontMatter front_matter;
  std::string body;
};

// Splits `text` into front matter and body; fails on an unterminated fence or a TOML/YAML
// reading error. A UTF-8 byte-order mark before the opening fence is skipped.
ContentResult<ParsedContent> parse_front_matter(std::string_view text);

// The typed record of a front-matter value; anything but an object gives the default. Never
// fails: values of unexpected types stay in `extra` or are dropped.
FrontMatter front_matter_from_value(nlohmann::json value);

// The JSON object of `fm`: absent fields left out, `draft` always, `extra` nested when not empty.
ContentResult<nlohmann::json> front_matter_to_json_value(const FrontMatter& fm);

// As front_matter_to_json_value, with the entries of `extra` lifted to the top level (they win).
ContentResult<nlohmann::json> front_matter_to_flat_json(const FrontMatter& fm);

// The front-matter text read as TOML or YAML into JSON (exposed for tests and the editor);
// error positions count lines from `first_line`, the file line the text starts on.
ContentResult<nlohmann::json> toml_front_matter_to_json(std::string_view text, std::size_t first_line = 1);
ContentResult<nlohmann::json> yaml_front_matter_to_json(std::string_view text, std::size_t first_line = 1);

}  // namespace pelmor
