/*
 * Converts DevOverrides and ThemeOverride to and from JSON and keeps the sidecar file under the
 * site's .pelmor directory. ThemeOverride has its own codec, which the DevOverrides record
 * descriptor uses for its theme field and which the standalone theme functions use directly.
 * load_dev_overrides reads the file through read_dev_overrides, and save_dev_overrides writes
 * through write_dev_overrides, so what is saved is what is loaded.
 */
#include "config/dev_overrides.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

#include "core/json_record.h"
#include "core/paths.h"

namespace pelmor {

const char* to_string(ThemeOverride::Kind kind) {
  switch (kind) {
    case ThemeOverride::Kind::FromConfig: return "FromConfig";
    case ThemeOverride::Kind::None: return "None";
    case ThemeOverride::Kind::Set: return "Set";
  }
  return "FromConfig";
}

namespace {

// The order matches Kind, and describe_names is given this list with the count 3.
constexpr std::string_view kVariantNames[] = {"FromConfig", "None", "Set"};

// Describes a found JSON value for type errors: a name of 5 gives "integer `5`". Floats are tested
// before is_number because is_number is true for floats as well; strings are the last case.
std::string describe_found(const nlohmann::json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return v.get<bool>() ? "boolean `true`" : "boolean `false`";
  if (v.is_number_float()) return "floating point `" + json::format_f64(v.get<double>()) + "`";
  if (v.is_number()) return "integer `" + v.dump() + "`";
  if (v.is_array()) return "sequence";
  if (v.is_object()) return "map";
  return "string " + json::write_json_string(v.get<std::string>());
}

// An object tagged by `kind`; `name` is only looked at for Set, so a stray one elsewhere is ignored.
struct ThemeOverrideCodec {
  static bool read(json::JsonReader& r, ThemeOverride& out) {
    json::JsonKind kind;
    if (!r.peek_kind(kind)) return false;
    // Any non-object value is rejected before reading begins.
    if (kind != json::JsonKind::Object) return r.fail_invalid_type("internally tagged enum ThemeOverride");
    if (!r.begin_object()) return false;
    std::optional<std::string> tag;
    std::optional<nlohmann::json> name;
    bool has;
    std::string key;
    // next_key clears `has` at the end of the object. A false return means the reader failed,
    // which the failed() check after the loop catches.
    while (r.next_key(has, key) && has) {
      if (key == "kind") {
        if (tag) return r.fail("duplicate field `kind`");
        // Setting tag marks the key as seen, so a second `kind` is caught even when its first
        // value failed to read.
        if (!r.read_string(tag.emplace())) return false;
      } else if (key == "name") {
        if (name) return r.fail("duplicate field `name`");
        // name is read as any JSON value and its type is checked only once the tag is known, so
        // `name` may come before `kind`. Unknown keys are skipped.
        if (!r.read_value(name.emplace())) return false;
      } else if (!r.skip_value()) {
        return false;
      }
    }
    if (r.failed()) return false;
    if (!tag) return r.fail("missing field `kind`");
    if (*tag == "FromConfig") {
      out = ThemeOverride::from_config();
    } else if (*tag == "None") {
      out = ThemeOverride::none();
    } else if (*tag == "Set") {
      // For example, {"kind":"Set","name":5} fails with "invalid type: integer `5`, expected a
      // string".
      if (!name) return r.fail("missing field `name`");
      if (!name->is_string()) return r.fail("invalid type: " + describe_found(*name) + ", expected a string");
      out = ThemeOverride::set(name->get<std::string>());
    } else {
      // Tags are matched case-sensitively; "set" is an unknown variant.
      return r.fail("unknown variant `" + *tag + "`, expected " + json::describe_names(kVariantNames, 3));
    }
    return true;
  }
  static void write(json::JsonWriter& w, const ThemeOverride& theme) {
    w.begin_object();
    w.key("kind");
    w.string(to_string(theme.kind));
    // name is written only for Set, so FromConfig and None come out as just {"kind":...}.
    if (theme.kind == ThemeOverride::Kind::Set) {
      w.key("name");
      w.string(theme.name);
    }
    w.end_object();
  }
};

}  // namespace

json::RecordDescriptor<DevOverrides> json_record_descriptor(const DevOverrides*) {
  using json::Presence;
  // theme and params are Required, so a sidecar missing either fails to read.
  return {"DevOverrides",
          {json::field<&DevOverrides::theme, ThemeOverrideCodec>("theme", Presence::Required),
           json::field<&DevOverrides::params, json::FreeObject>("params", Presence::Required),
           json::field<&DevOverrides::show_drafts>("show_drafts", Presence::Default)},
          /*array_form=*/false,
          /*pretty=*/true};
}

std::filesystem::path dev_overrides_path(const std::filesystem::path& root) {
  return root / ".pelmor" / "dev-overrides.json";
}

Result<DevOverrides> read_dev_overrides(std::string_view text) { return json::read_json_text<DevOverrides>(text); }

std::string write_dev_overrides(const DevOverrides& overrides) { return json::write_json_text(overrides); }

Result<ThemeOverride> read_theme_override(std::string_view text) {
  return json::read_json_text<ThemeOverride, ThemeOverrideCodec>(text);
}

Result<ThemeOverride> read_theme_override_value(const nlohmann::json& value) {
  // The decoded value is serialised back to text and read through the text path, so its errors
  // match those of a text body.
  return read_theme_override(json::write_json_value(value));
}

std::string write_theme_override(const ThemeOverride& theme) {
  return json::write_json_text<ThemeOverride, ThemeOverrideCodec>(theme);
}

Result<std::optional<DevOverrides>> load_dev_overrides(const std::filesystem::path& root) {
  const auto path = dev_overrides_path(root);
  // Only ENOENT from access counts as having no sidecar; any other access error falls through to
  // read_file, which reports the failure.
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return std::optional<DevOverrides>();
  auto text = read_file(path);
  if (!text.ok()) return fail(std::move(text).error());
  auto overrides = read_dev_overrides(text.value());
  if (!overrides.ok()) return fail(std::move(overrides).error());
  return std::optional<DevOverrides>(std::move(overrides).value());
}

Result<void> save_dev_overrides(const std::filesystem::path& root, const DevOverrides& overrides) {
  const auto path = dev_overrides_path(root);
  std::error_code ec;
  // create_directories does not fail when .pelmor already exists.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(Error("cannot create `" + path.parent_path().string() + "`: " + ec.message()));
  // The temporary file sits in the same directory as the target.
  return write_file_atomic(path, write_dev_overrides(overrides), path.parent_path() / "dev-overrides.json.tmp");
}

}  // namespace pelmor
