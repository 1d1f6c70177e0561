/*
 * Checks that register_contributions turns the filters and global functions that plugins declare
 * on a NativePluginHost into template callables. Each call sends the plugin's contribute export a
 * JSON object with kind, name and args, then reads the result from the value field of the reply.
 * make_host builds a host with two plugins. The first answers by name and records every input it
 * gets in the caller's vector; the second declares a filter name the first already holds. The last
 * test shows that a null host registers nothing.
 */
#include "render/plugin_contributions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "library_test_support.h"
#include "protocol/plugin_host.h"
#include "render/library_filters.h"

namespace pelmor {
namespace {

using protocol::ContributionKind;
using testing_support::render_text;

// Collects warnings in memory so a test can count them and match their text.
class QuietSink : public protocol::WarningSink {
 public:
  void warn(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// A plugin whose `contribute` export echoes the call, or answers a fixed value by name.
std::shared_ptr<protocol::NativePluginHost> make_host(QuietSink& sink, std::vector<std::string>& calls) {
  // Warnings the host raises, such as duplicate contribution names, land in sink.
  auto host = std::make_shared<protocol::NativePluginHost>(false, sink);
  protocol::NativePlugin p;
  p.name = "echo";
  p.contributions = {{ContributionKind::Filter, "shout"},
                     {ContributionKind::Filter, "slugify"},
                     {ContributionKind::GlobalFunction, "nothing"},
                     {ContributionKind::GlobalFunction, "echo"},
                     {ContributionKind::GlobalFunction, "broken"}};
  // calls is captured by reference, so it must outlive the host. Each input is recorded before the
  // export name is checked, so even a call to a wrong export shows up.
  p.handler = [&calls](std::string_view export_name, std::string_view input) -> Result<std::string, std::string> {
    calls.emplace_back(input);
    if (export_name != "contribute") return fail(std::string("no export"));
    // The input is the call object. For a filter, args starts with the filtered value, then any
    // filter arguments.
    auto call = nlohmann::json::parse(input);
    const std::string name = call["name"];
    if (name == "shout") {
      std::string s = call["args"][0];
      for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return nlohmann::json{{"value", s + "!"}}.dump();
    }
    // A JSON null value has to reach the template as none, as the "json null is none" row checks.
    if (name == "nothing") return std::string(R"({"value": null})");
    // The host wraps this failure text into the message the "plugin error text" row expects.
    if (name == "broken") return fail(std::string("plugin ran out of fuel"));
    // Every other name, echo included, returns its argument array unchanged, which exposes how
    // template values were converted to JSON.
    return nlohmann::json{{"value", call["args"]}}.dump();
  };
  host->add(std::move(p));
  protocol::NativePlugin second;
  second.name = "late";
  // Declares shout again. This plugin is added second, so its handler is never reached for shout
  // and the host warns once.
  second.contributions = {{ContributionKind::Filter, "shout"}};
  second.handler = [](std::string_view, std::string_view) -> Result<std::string, std::string> {
    return std::string(R"({"value": "second"})");
  };
  host->add(std::move(second));
  return host;
}

TEST(PluginContributions, FiltersAndFunctionsCallTheContributingPlugin) {
  QuietSink sink;
  std::vector<std::string> calls;
  auto host = make_host(sink, calls);
  jinja::Environment env;
  register_contributions(env, host);
  register_filters(env);  // a built-in replaces the contribution of the same name
  struct {
    const char* name;
    std::string source;
    std::string want;
  } rows[] = {
      {"filter", "{{ 'hi' | shout }}", "HI!"},
      {"function arguments in order", "{{ echo(1, 'a', none, [true], {'k': 2.5}) }}", "[1, 'a', None, [True], {'k': 2.5}]"},
      {"json null is none", "{{ nothing() is none }}", "True"},
      {"callables become null", "{{ echo(range) }}", "[None]"},
      {"built-in wins", "{{ 'Ünï' | slugify }}", "uni"},
      {"plugin error text", "{{ broken() }}", "ERROR: plugin error: call hook `contribute`: plugin ran out of fuel"},
  };
  // render_text returns render errors as text starting with ERROR:, which the broken row relies
  // on.
  for (const auto& row : rows) EXPECT_EQ(render_text(env, row.source), row.want) << row.name;
  // The filtered value is the first element of args, the kind is the filter kind.
  calls.clear();
  EXPECT_EQ(render_text(env, "{{ 'x' | shout('y') }}"), "X!");
  ASSERT_EQ(calls.size(), 1u);
  auto sent = nlohmann::json::parse(calls[0]);
  EXPECT_EQ(sent["kind"], "filter");
  EXPECT_EQ(sent["name"], "shout");
  EXPECT_EQ(sent["args"], nlohmann::json::array({"x", "y"}));
  // Exactly one warning, because shout is the only name declared twice.
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_NE(sink.lines[0].find("`shout` declared by multiple plugins; first loaded wins"), std::string::npos);
}

TEST(PluginContributions, NoHostRegistersNothing) {
  jinja::Environment env;
  register_contributions(env, nullptr);
  // With no host the shout filter is unknown, so rendering yields error text instead of output.
  EXPECT_TRUE(render_text(env, "{{ 'x' | shout }}").starts_with("ERROR: "));
}

}  // namespace
}  // namespace pelmor
