/*
 * Splits a content file into front matter and body by scanning lines for a fence and its matching
 * close. The block goes to the TOML or YAML reader chosen by the fence, and the resulting JSON is
 * typed into FrontMatter, with unknown keys left in `extra`. In the other direction, a JSON object
 * is rebuilt from the typed fields, either with `extra` nested or with it flattened.
 */
#include "content/front_matter.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "content/text_trim.h"

namespace pelmor {
namespace {

using json = nlohmann::json;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct Line {
  std::size_t begin;  // first byte
  std::size_t end;    // one past the last byte, before any "\n"
  std::size_t next;   // start of the following line, or npos when this is the last one
};

// When no further "\n" exists, the line runs to the end of the text and `next` is npos, which is
// what ends both scanning loops below.
Line line_at(std::string_view text, std::size_t pos) {
  std::size_t nl = text.find('\n', pos);
  if (nl == std::string_view::npos) return Line{pos, text.size(), std::string_view::npos};
  return Line{pos, nl, nl + 1};
}

ContentResult<json> read_front_matter_text(std::string_view fence, std::string_view text,
                                           std::size_t first_line) {
  // Any fence other than "+++" is read as YAML; the only caller passes "+++" or "---".
  if (fence == "+++") return toml_front_matter_to_json(text, first_line);
  return yaml_front_matter_to_json(text, first_line);
}

void take_text(json& obj, const char* key, std::optional<std::string>& out) {
  auto it = obj.find(key);
  // A key whose value is not a string stays in `obj`, so it ends up in `extra` instead of being
  // lost.
  if (it == obj.end() || !it->is_string()) return;
  out = it->get<std::string>();
  obj.erase(it);
}

}  // namespace

ContentResult<ParsedContent> parse_front_matter(std::string_view text) {
  // A byte-order mark is skipped only to find the fence; text without front matter stays whole.
  std::size_t start = text.starts_with(kBom) ? kBom.size() : 0;
  std::size_t pos = start;
  Line first{};
  std::string_view fence;
  // Lines that trim to nothing are skipped, and the first non-blank line decides whether the file
  // has front matter.
  for (;;) {
    first = line_at(text, pos);
    fence = trim_white_space(text.substr(first.begin, first.end - first.begin));
    if (!fence.empty()) break;
    if (first.next == std::string_view::npos) {
      // An empty or all-blank file gives an empty body, but after a byte-order mark the original
      // text, mark included, is kept as the body.
      if (start == 0) return ParsedContent{};
      return ParsedContent{FrontMatter{}, std::string(text)};
    }
    pos = first.next;
  }
  if (fence != "+++" && fence != "---") return ParsedContent{FrontMatter{}, std::string(text)};

  std::size_t fm_begin = first.next;
  std::size_t p = fm_begin;
  std::optional<Line> closing;
  // The closing line must trim to exactly the opening fence, so a "---" line inside TOML front
  // matter is treated as ordinary content.
  while (p != std::string_view::npos) {
    Line line = line_at(text, p);
    if (trim_white_space(text.substr(line.begin, line.end - line.begin)) == fence) {
      closing = line;
      break;
    }
    p = line.next;
  }
  if (!closing) {
    return fail(content_message("unterminated front matter fence `" + std::string(fence) + "`"));
  }
  std::string_view fm_text = text.substr(fm_begin, closing->begin - fm_begin);
  while (!fm_text.empty() && (fm_text.back() == '\n' || fm_text.back() == '\r')) {
    fm_text.remove_suffix(1);
  }
  const auto first_line =
      static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(fm_begin), '\n')) + 1;
  auto value = read_front_matter_text(fence, fm_text, first_line);
  if (!value.ok()) return fail(std::move(value).error());
  ParsedContent out;
  out.front_matter = front_matter_from_value(std::move(value).value());
  // A closing fence on the last line with no "\n" after it leaves the body empty.
  if (closing->next != std::string_view::npos) out.body = std::string(text.substr(closing->next));
  return out;
}

FrontMatter front_matter_from_value(json value) {
  FrontMatter fm;
  if (!value.is_object()) return fm;
  take_text(value, "title", fm.title);
  take_text(value, "description", fm.description);
  take_text(value, "date", fm.date);
  take_text(value, "updated", fm.updated);
  take_text(value, "author", fm.author);
  take_text(value, "cover", fm.cover);
  take_text(value, "slug", fm.slug);
  take_text(value, "template", fm.template_name);

  if (auto it = value.find("draft"); it != value.end() && it->is_boolean()) {
    fm.draft = it->get<bool>();
    value.erase(it);
  }
  if (auto it = value.find("paginate_by"); it != value.end() && it->is_number()) {
    // A non-negative integer may arrive as either an unsigned or a signed JSON number, so both are
    // checked; -5 or 2.5 sets nothing but is still removed.
    if (it->is_number_unsigned()) {
      fm.paginate_by = it->get<uint64_t>();
    } else if (it->is_number_integer() && it->get<int64_t>() >= 0) {
      fm.paginate_by = static_cast<uint64_t>(it->get<int64_t>());
    }
    value.erase(it);  // negative integers and floats are dropped
  }
  if (auto it = value.find("weight"); it != value.end() && it->is_number()) {
    if (it->is_number_unsigned()) {
      // Wraps to 32 bits through uint32_t: 4294967295 becomes -1 and 2147483648 becomes
      // -2147483648.
      fm.weight = static_cast<int32_t>(static_cast<uint32_t>(it->get<uint64_t>()));
    } else if (it->is_number_integer()) {
      fm.weight = static_cast<int32_t>(static_cast<uint32_t>(it->get<int64_t>()));
    }
    value.erase(it);  // floats are dropped
  }
  // `aliases` is removed whatever its type, and items that are not strings are skipped, so ["a",
  // 1] gives ["a"].
  if (auto it = value.find("aliases"); it != value.end()) {
    if (it->is_array()) {
      for (const auto& item : *it) {
        if (item.is_string()) fm.aliases.push_back(item.get<std::string>());
      }
    }
    value.erase(it);
  }
  take_text(value, "expiry_date", fm.expiry_date);
  fm.extra = JsonMap(std::move(value));
  return fm;
}

ContentResult<json> front_matter_to_json_value(const FrontMatter& fm) {
  try {
    json out = json::object();
    auto put = [&out](const char* key, const std::optional<std::string>& v) {
      if (v) out[key] = *v;
    };
    put("title", fm.title);
    put("description", fm.description);
    put("date", fm.date);
    put("updated", fm.updated);
    put("author", fm.author);
    put("cover", fm.cover);
    // `draft` has no absent state, so it is always written, false included.
    out["draft"] = fm.draft;
    if (fm.weight) out["weight"] = *fm.weight;
    if (!fm.aliases.empty()) out["aliases"] = fm.aliases;
    put("expiry_date", fm.expiry_date);
    put("slug", fm.slug);
    put("template", fm.template_name);
    if (fm.paginate_by) out["paginate_by"] = *fm.paginate_by;
    if (!fm.extra.empty()) out["extra"] = fm.extra.json();
    return out;
  } catch (const std::exception& e) {
    return fail(ContentError{ContentErrorKind::Json, e.what(), {}});
  }
}

ContentResult<json> front_matter_to_flat_json(const FrontMatter& fm) {
  auto out = front_matter_to_json_value(fm);
  if (!out.ok()) return out;
  json& obj = out.value();
  obj.erase("extra");
  // The nested copy is erased first, then each `extra` entry is assigned over the typed keys, so
  // an extra "title" replaces fm.title.
  for (const auto& [key, value] : fm.extra.json().items()) obj[key] = value;
  return out;
}

}  // namespace pelmor
