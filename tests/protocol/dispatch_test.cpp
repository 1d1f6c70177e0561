/*
 * Exercises hook dispatch over in-process plugins. Each test builds a NativePluginHost and adds
 * plugins whose handler logs the export name and input before answering from a fixed function. It
 * then runs a dispatch_* call and checks the result, the call order and the captured warnings. The
 * expectations pin down several rules: ascending priority with ties in load order; SEO, asset and
 * discovery outputs chaining into the next plugin's input; inject tags being collected;
 * skip-and-warn in non-strict mode versus stop-at-first-error in strict mode; first-loaded-wins
 * contribution routing; and the per-plugin lock being held during a call.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/json_reader.h"
#include "protocol/dispatch.h"

namespace pelmor::protocol {
namespace {

using Reply = Result<std::string, std::string>;

// Records every call as "plugin:export" with its input, and answers from a fixed function.
struct CallLog {
  // One entry per handler call, formatted as plugin name, colon, export name, in call order.
  std::vector<std::string> calls;
  // Raw input string each handler received, parallel to calls.
  std::vector<std::string> inputs;
};

// Builds a plugin whose handler records into log. The log is captured by reference, so it must
// outlive every dispatch on the host. Contributions default to none.
NativePlugin plugin(std::string name, std::vector<HookSubscription> hooks, CallLog& log,
                    std::function<Reply(std::string_view input)> answer, std::vector<Contribution> contributions = {}) {
  NativePlugin p;
  p.name = name;
  p.hooks = std::move(hooks);
  p.contributions = std::move(contributions);
  // The export name is recorded as given, so contribution calls appear as "name:contribute" rather
  // than as a hook name.
  p.handler = [name, &log, answer](std::string_view export_name, std::string_view input) -> Reply {
    log.calls.push_back(name + ":" + std::string(export_name));
    log.inputs.emplace_back(input);
    return answer(input);
  };
  return p;
}

// Answer that ignores its input and returns the text verbatim, even when it is not valid JSON, so
// output parse failures can be provoked.
std::function<Reply(std::string_view)> answer(std::string text) {
  return [text](std::string_view) -> Reply { return text; };
}
// Answer that reports failure through fail, the returned-error path as opposed to a thrown
// exception.
std::function<Reply(std::string_view)> runtime_error(std::string text) {
  return [text](std::string_view) -> Reply { return fail(text); };
}

// Minimal SEO input with a page url, a site title and an optional current title; nullopt leaves
// the current title absent.
SeoInput seo_input(std::optional<std::string> title) {
  SeoInput in;
  in.page.url = "/a/";
  in.config.title = "Site";
  in.current.title = std::move(title);
  return in;
}

TEST(Dispatch, PriorityOrderWithTiesInLoadOrder) {
  CallLog log;
  NativePluginHost host;
  // a subscribes twice, but hook_priority and the single call to a below show that only its first
  // entry, 100, is used.
  host.add(plugin("a", {{"on_seo", 100}, {"on_seo", 1}}, log, answer("{}")));
  host.add(plugin("b", {{"on_seo", 100}}, log, answer("{}")));
  host.add(plugin("c", {{"on_feed", 0}, {"on_seo", 5}}, log, answer("{}")));
  host.add(plugin("d", {{"on_seo", -1}}, log, answer("{}")));
  // Hook names match case-sensitively, so e's On_Seo subscription is never picked for on_seo.
  host.add(plugin("e", {{"On_Seo", -50}}, log, answer("{}")));
  // Ascending priority gives d (-1, index 3), then c (5, index 2), then a and b tied at 100 in
  // load order (indices 0 and 1).
  EXPECT_EQ(plugins_for_hook(host, "on_seo"), (std::vector<std::size_t>{3, 2, 0, 1}));
  EXPECT_EQ(hook_priority(host, 0, "on_seo"), 100);
  // c's on_feed subscription at priority 0 still counts as a subscriber.
  EXPECT_TRUE(has_hook_subscribers(host, "on_feed"));
  EXPECT_FALSE(has_hook_subscribers(host, "on_sitemap"));
  ASSERT_TRUE(dispatch_on_seo(host, seo_input(std::nullopt)).ok());
  // Dispatch calls each plugin once, in the order plugins_for_hook returned.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"d:on_seo", "c:on_seo", "a:on_seo", "b:on_seo"}));
}

TEST(Dispatch, SeoChainsAndReplacesWhole) {
  CallLog log;
  CapturedWarnings warnings;
  // false turns strict mode off, and warnings receives the skip messages.
  NativePluginHost host(false, warnings);
  host.add(plugin("first", {{"on_seo", 1}}, log, answer(R"({"title":"A","extra":{"b":1,"a":2}})")));
  host.add(plugin("second", {{"on_seo", 2}}, log, answer("{}")));
  auto out = dispatch_on_seo(host, seo_input("host"));
  ASSERT_TRUE(out.ok()) << out.error().display();
  // The result is the last answer taken whole: second's {} drops first's title and extra rather
  // than merging with them.
  EXPECT_EQ(*out, SeoMeta{});
  ASSERT_EQ(log.inputs.size(), 2u);
  // The second plugin sees the first one's answer, its extra in key order.
  auto second = json::parse_json(log.inputs[1]);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ((*second)["current"]["title"], "A");
  // extra keys are reserialized in sorted order, so b then a comes back as a then b.
  EXPECT_NE(log.inputs[1].find(R"("extra":{"a":2,"b":1})"), std::string::npos);
  // The first input begins with the page fields in order, title (empty by default) then url.
  EXPECT_EQ(log.inputs[0].rfind(R"({"page":{"title":"","url":"/a/")", 0), 0u);
  EXPECT_TRUE(warnings.lines().empty());
}

TEST(Dispatch, FailingPluginIsSkippedWithItsWarning) {
  // Each case makes first fail a different way: a returned runtime error, text after the JSON, a
  // field of the wrong type, and a thrown exception, which the host reports as a trap.
  struct Case {
    const char* name;
    std::function<Reply(std::string_view)> first;
    std::string warning;
  } cases[] = {
      {"runtime error", runtime_error("timeout"), "warn: plugin `first` on_seo failed, skipping: plugin error: call hook `on_seo`: timeout"},
      {"trailing text", answer("{} x"), "warn: plugin `first` on_seo failed, skipping: plugin error: deserialize hook `on_seo` output: trailing characters at line 1 column 4"},
      {"wrong type", answer(R"({"open_graph":null})"), "warn: plugin `first` on_seo failed, skipping: plugin error: deserialize hook `on_seo` output: invalid type: null, expected struct OpenGraph at line 1 column 18"},
      {"throwing native plugin", [](std::string_view) -> Reply { throw std::runtime_error("boom"); }, "warn: plugin `first` on_seo failed, skipping: plugin error: call hook `on_seo`: trap: boom"},
  };
  for (const auto& c : cases) {
    CallLog log;
    CapturedWarnings warnings;
    NativePluginHost host(false, warnings);
    host.add(plugin("first", {{"on_seo", 1}}, log, c.first));
    // second echoes the current value it receives, so the final title shows what reached it after
    // first failed.
    host.add(plugin("second", {{"on_seo", 2}}, log, [](std::string_view input) -> Reply {
      // Echo the current value it received.
      auto v = json::parse_json(input);
      return v->at("current").dump();
    }));
    auto out = dispatch_on_seo(host, seo_input("host"));
    ASSERT_TRUE(out.ok()) << c.name;
    // Title is still "host": the failed plugin's output is discarded and the next plugin gets the
    // previous value.
    EXPECT_EQ(out->title, "host") << c.name;
    // Exactly one warning, naming the plugin and hook and carrying the error's display text.
    EXPECT_EQ(warnings.lines(), std::vector<std::string>{c.warning}) << c.name;
  }
}

TEST(Dispatch, NoSubscribersReturnsInputUnchanged) {
  CallLog log;
  NativePluginHost host;
  host.add(plugin("p", {{"on_feed", 1}}, log, answer("{}")));
  EXPECT_EQ(dispatch_on_seo(host, seo_input("t"))->title, "t");
  // Fields in order are kind, path, content bytes and config.
  Asset asset{AssetKind::Css, "a.css", {1, 2}, {}};
  EXPECT_EQ(*dispatch_on_asset(host, asset), asset);
  EXPECT_TRUE(dispatch_on_build_end(host, BuildResult{}).ok());
  EXPECT_TRUE(dispatch_on_head_inject(host, InjectContext{})->empty());
  // Only on_feed is subscribed, so none of these four dispatches calls the handler.
  EXPECT_TRUE(log.calls.empty());
}

TEST(Dispatch, StrictModeStopsAtFirstFailure) {
  CallLog log;
  CapturedWarnings warnings;
  // true enables strict mode, where the first failure is returned instead of warned.
  NativePluginHost host(true, warnings);
  // A trailing newline after null is accepted.
  host.add(plugin("ok", {{"on_build_end", 1}}, log, answer("null\n")));
  // Empty output fails to parse, and strict mode stops here, so "never" is not called.
  host.add(plugin("empty", {{"on_build_end", 2}}, log, answer("")));
  host.add(plugin("never", {{"on_build_end", 3}}, log, answer("null")));
  auto out = dispatch_on_build_end(host, BuildResult{2, 10, {}});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().display(), "plugin error: deserialize hook `on_build_end` output: EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(log.calls, (std::vector<std::string>{"ok:on_build_end", "empty:on_build_end"}));
  EXPECT_TRUE(warnings.lines().empty());
  // BuildResult is serialized as pages, duration_ms and errors.
  EXPECT_EQ(log.inputs[0], R"({"pages":2,"duration_ms":10,"errors":[]})");
}

TEST(Dispatch, BuildEndAcceptsOnlyNull) {
  CallLog log;
  CapturedWarnings warnings;
  NativePluginHost host(false, warnings);
  host.add(plugin("obj", {{"on_build_end", 1}}, log, answer("{}")));
  host.add(plugin("empty", {{"on_build_end", 1}}, log, answer("")));
  // Whitespace around null is accepted. All three plugins share priority 1 and run in load order.
  host.add(plugin("null", {{"on_build_end", 1}}, log, answer(" null ")));
  EXPECT_TRUE(dispatch_on_build_end(host, BuildResult{}).ok());
  EXPECT_EQ(log.calls.size(), 3u);
  // obj and empty each warn, in call order; null produces no warning.
  EXPECT_EQ(warnings.lines(),
            (std::vector<std::string>{
                "warn: plugin `obj` on_build_end failed, skipping: plugin error: deserialize hook `on_build_end` output: invalid type: map, expected unit at line 1 column 1",
                "warn: plugin `empty` on_build_end failed, skipping: plugin error: deserialize hook `on_build_end` output: EOF while parsing a value at line 1 column 0"}));
}

TEST(Dispatch, InjectTagsCollectedInPriorityOrder) {
  CallLog log;
  CapturedWarnings warnings;
  NativePluginHost host(false, warnings);
  // Head call order by priority is early (10), none (50), bad (60), late (100). body subscribes to
  // a different hook and is left out of head dispatch.
  host.add(plugin("late", {{"on_head_inject", 100}}, log, answer(R"(["<late>"])")));
  host.add(plugin("early", {{"on_head_inject", 10}}, log, answer(R"([{"tag":"meta","name":"n","content":"c"}])")));
  host.add(plugin("none", {{"on_head_inject", 50}}, log, answer("[]")));
  host.add(plugin("bad", {{"on_head_inject", 60}}, log, answer("null")));
  host.add(plugin("body", {{"on_body_inject", 1}}, log, answer(R"(["<b>"])")));
  InjectContext ctx;
  ctx.page.url = "/x/";
  auto tags = dispatch_on_head_inject(host, ctx);
  ASSERT_TRUE(tags.ok());
  // Tags concatenate in call order. early's object form becomes a MetaTag and late's plain string
  // a RawTag, while none adds nothing.
  EXPECT_EQ(*tags, (std::vector<InjectTag>{MetaTag{"n", "c"}, RawTag{"<late>"}}));
  EXPECT_EQ(warnings.lines(),
            std::vector<std::string>{"warn: plugin `bad` on_head_inject failed, skipping: plugin error: deserialize hook `on_head_inject` output: invalid type: null, expected a sequence at line 1 column 4"});
  // All four head subscribers were called, including bad.
  ASSERT_EQ(log.inputs.size(), 4u);
  // Inject hooks don't chain: every plugin receives the same context.
  for (const auto& input : log.inputs) EXPECT_EQ(input, log.inputs[0]);
  auto body = dispatch_on_body_inject(host, ctx);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(*body, std::vector<InjectTag>{RawTag{"<b>"}});
}

TEST(Dispatch, StrictInjectDiscardsGatheredTags) {
  CallLog log;
  // Strict host built without a warning sink argument.
  NativePluginHost host(true);
  host.add(plugin("one", {{"on_body_inject", 1}}, log, answer(R"(["a"])")));
  host.add(plugin("two", {{"on_body_inject", 2}}, log, runtime_error("plugin ran out of fuel")));
  host.add(plugin("three", {{"on_body_inject", 3}}, log, answer(R"(["c"])")));
  auto tags = dispatch_on_body_inject(host, InjectContext{});
  // Tag "a" from plugin one is dropped; only the error comes back.
  ASSERT_FALSE(tags.ok());
  EXPECT_EQ(tags.error().display(), "plugin error: call hook `on_body_inject`: plugin ran out of fuel");
  // three is never called after two fails.
  EXPECT_EQ(log.calls.size(), 2u);
}

TEST(Dispatch, AssetChainsAndNeedsContent) {
  CallLog log;
  CapturedWarnings warnings;
  NativePluginHost host(false, warnings);
  // upper replaces kind, path and content, and the next plugin receives this asset.
  host.add(plugin("upper", {{"on_asset", 1}}, log, answer(R"({"kind":"js","path":"moved.js","content":[65]})")));
  // Lacks content, so it is skipped and last receives upper's asset.
  host.add(plugin("broken", {{"on_asset", 2}}, log, answer(R"({"kind":"css","path":"a.css"})")));
  host.add(plugin("last", {{"on_asset", 3}}, log, [](std::string_view input) -> Reply {
    auto v = json::parse_json(input);
    // Checks the chained content, then answers in positional array form (kind, path, content),
    // which also deserializes.
    return v->at("content") == nlohmann::json::array({65}) ? R"(["css","a.css",[66,67]])" : "bad";
  }));
  SiteConfig config;
  config.title = "S";
  auto out = dispatch_on_asset(host, Asset{AssetKind::Css, "a.css", {1}, config});
  ASSERT_TRUE(out.ok());
  // The result is last's answer. Config is absent from that answer, so it comes out default rather
  // than the "S" input config.
  EXPECT_EQ(*out, (Asset{AssetKind::Css, "a.css", {66, 67}, {}}));
  EXPECT_EQ(warnings.lines(),
            std::vector<std::string>{"warn: plugin `broken` on_asset failed, skipping: plugin error: deserialize hook `on_asset` output: missing field `content` at line 1 column 29"});
}

TEST(Dispatch, ContentDiscoveryAppendsOnlyNewVirtualPages) {
  // Builds a virtual page object with the given url and an html body.
  auto vp = [](std::string url) {
    return R"({"url":")" + url + R"(","body":{"kind":"html","value":"x"}})";
  };
  CallLog log;
  NativePluginHost host;
  // Replaces the entries with kept.md and adds /1/ and /2/.
  host.add(plugin("two", {{"on_content_discover", 1}}, log,
                  answer(R"({"entries":[{"path":"kept.md"}],"virtual_pages":[)" + vp("/1/") + "," + vp("/2/") + "]}")));
  // Returns the virtual pages it received plus /3/, and no entries.
  host.add(plugin("echo_plus_one", {{"on_content_discover", 2}}, log, [&](std::string_view input) -> Reply {
    auto v = json::parse_json(input);
    auto pages = v->at("virtual_pages");
    pages.push_back(nlohmann::json::parse(vp("/3/")));
    return nlohmann::json{{"virtual_pages", pages}}.dump();
  }));
  // Returns only its own two pages, not the ones it was given.
  host.add(plugin("own_only", {{"on_content_discover", 3}}, log,
                  answer(R"({"virtual_pages":[)" + vp("/4/") + "," + vp("/5/") + "]}")));
  auto pages = dispatch_on_content_discover(host, DiscoveryInput{{{"a.md", EntryKind::Page}}, {}});
  ASSERT_TRUE(pages.ok());
  std::vector<std::string> urls;
  for (const auto& p : *pages) urls.push_back(p.url);
  // Expected list keeps /1/, /2/ and echo's /3/; own_only's /4/ and /5/ don't appear.
  EXPECT_EQ(urls, (std::vector<std::string>{"/1/", "/2/", "/3/"}));
  // The second plugin sees the first plugin's entries, with kept.md's missing kind filled in as
  // page.
  EXPECT_NE(log.inputs[1].find(R"("entries":[{"path":"kept.md","kind":"page"}])"), std::string::npos);
}

TEST(Dispatch, ContributionsFirstLoadedWins) {
  CallLog log;
  CapturedWarnings warnings;
  NativePluginHost host(false, warnings);
  // a loads first, so it owns filter shout.
  host.add(plugin("a", {}, log, answer(R"({"value":"from a"})"),
                  {{ContributionKind::Filter, "shout"}, {ContributionKind::Shortcode, "note"}}));
  host.add(plugin("b", {}, log, answer(R"({"value":"from b"})"),
                  {{ContributionKind::Filter, "shout"}, {ContributionKind::Filter, "whisper"},
                   {ContributionKind::GlobalFunction, "now"}}));
  host.add(plugin("c", {}, log, answer("{}"), {{ContributionKind::GlobalFunction, "now"}}));
  // Each name maps to the index of the first plugin declaring it: shout to a (0) and whisper to b
  // (1). now maps to b (1), and c's repeat is ignored.
  EXPECT_EQ(collect_filter_contributions(host), (std::vector<ContributedName>{{"shout", 0}, {"whisper", 1}}));
  EXPECT_EQ(collect_global_fn_contributions(host), (std::vector<ContributedName>{{"now", 1}}));
  // One warning per duplicated name, with the kind spelled filter or global-fn.
  EXPECT_EQ(warnings.lines(),
            (std::vector<std::string>{
                "[plugins] warning: contribution `filter` `shout` declared by multiple plugins; first loaded wins",
                "[plugins] warning: contribution `global-fn` `now` declared by multiple plugins; first loaded wins"}));

  // Calls the owner's handler with export contribute and the call serialized as JSON.
  auto value = call_contribution(host, ContributionCall{ContributionKind::Filter, "shout", {"hi"}, std::nullopt});
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, "from a");
  EXPECT_EQ(log.calls.back(), "a:contribute");
  EXPECT_EQ(log.inputs.back(), R"({"kind":"filter","name":"shout","args":["hi"],"body":null})");

  auto missing = call_contribution(host, ContributionCall{ContributionKind::Shortcode, "absent", nlohmann::json::object(), std::nullopt});
  ASSERT_FALSE(missing.ok());
  // The kind in this message is spelled as the enumerator name Shortcode, not the lower-case form
  // used in JSON.
  EXPECT_EQ(missing.error().display(), "plugin error: no plugin contributes Shortcode `absent`");
  // Failures of a contribution are returned, not warned, strict or not.
  auto failed = call_contribution(host, ContributionCall{ContributionKind::GlobalFunction, "now", nlohmann::json::array(), std::nullopt});
  EXPECT_TRUE(failed.ok());
  auto bad = call_contribution(host, ContributionCall{ContributionKind::Filter, "whisper", nlohmann::json::array(), std::nullopt});
  EXPECT_TRUE(bad.ok());
  // A separate host sharing the same warnings; x's answer lacks value.
  NativePluginHost broken(false, warnings);
  broken.add(plugin("x", {}, log, answer("{}"), {{ContributionKind::Filter, "f"}}));
  auto no_value = call_contribution(broken, ContributionCall{ContributionKind::Filter, "f", nlohmann::json::array(), std::nullopt});
  ASSERT_FALSE(no_value.ok());
  // The error is returned, and its text names contribute as the hook.
  EXPECT_EQ(no_value.error().display(), "plugin error: deserialize hook `contribute` output: missing field `value` at line 1 column 2");
  // Still only the two duplicate warnings: contribution calls added none.
  EXPECT_EQ(warnings.lines().size(), 2u);
}

TEST(Dispatch, PluginLockIsHeldDuringItsCall) {
  NativePluginHost host;
  bool locked_during_call = false;
  NativePlugin p;
  p.name = "p";
  p.hooks = {{"on_build_end", 1}};
  p.handler = [&](std::string_view, std::string_view) -> Reply {
    // try_lock from inside the handler fails while dispatch holds plugin 0's lock. If it did
    // succeed, it is unlocked again so the state is left unchanged.
    locked_during_call = !host.plugin_lock(0).try_lock();
    if (!locked_during_call) host.plugin_lock(0).unlock();
    return std::string("null");
  };
  host.add(std::move(p));
  ASSERT_TRUE(dispatch_on_build_end(host, BuildResult{}).ok());
  EXPECT_TRUE(locked_during_call);
  // After dispatch the lock is free again.
  ASSERT_TRUE(host.plugin_lock(0).try_lock());
  host.plugin_lock(0).unlock();
}

TEST(Dispatch, SearchDocumentFailureLineSaysNoOpinion) {
  // on_search_document failures use the "treating as no opinion" wording; other hooks say
  // "skipping".
  EXPECT_EQ(hook_failure_line("p", "on_search_document", PluginError::message("x")),
            "warn: plugin `p` on_search_document failed, treating as no opinion: plugin error: x");
  EXPECT_EQ(hook_failure_line("p", "on_config", PluginError::message("x")),
            "warn: plugin `p` on_config failed, skipping: plugin error: x");
}

}  // namespace
}  // namespace pelmor::protocol
