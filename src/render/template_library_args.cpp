/*
 * Each reader looks at one positional argument and treats an absent value as nothing, the empty
 * text or the given default; only read_flag_arg never fails, while the others turn every
 * non-string value into library_error, quoting the value's text form.
 */
#include "render/template_library_args.h"

namespace pelmor {

jinja::Error library_error(std::string detail) {
  return jinja::make_error(jinja::ErrorKind::InvalidOperation, std::move(detail));
}

jinja::Result<std::optional<std::string>> expect_string_arg(const jinja::CallArgs& args, std::size_t index) {
  const jinja::Value& v = args.arg(index);
  if (v.is_absent()) return std::optional<std::string>();
  if (v.is_string()) return std::optional<std::string>(v.as_string());
  // For example, a number at position 2 fails with "expected a string argument at position 2, got
  // " followed by that number's text.
  return library_error("expected a string argument at position " + std::to_string(index) + ", got " + v.to_string());
}

jinja::Result<std::optional<std::string>> read_url_arg(const jinja::CallArgs& args) {
  const jinja::Value& v = args.arg(0);
  if (v.is_absent()) return std::optional<std::string>();
  if (v.is_string()) return std::optional<std::string>(v.as_string());
  return library_error("expected a string URL argument, got " + v.to_string());
}

jinja::Result<std::string> read_string_value(const jinja::CallArgs& args) {
  const jinja::Value& v = args.arg(0);
  if (v.is_absent()) return std::string();
  if (v.is_string()) return v.as_string();
  return library_error("expected a string, got " + v.to_string());
}

// Text is compared exactly, so "True" or "yes" give false; only non-text values such as numbers or
// lists fall back to truthiness.
bool read_flag_arg(const jinja::CallArgs& args, std::size_t index, bool fallback) {
  const jinja::Value& v = args.arg(index);
  if (v.is_absent()) return fallback;
  if (v.is_string()) return v.as_string() == "true";
  return v.truthy();
}

}  // namespace pelmor
