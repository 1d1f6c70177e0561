// Table tests of the engine's host interface, error kinds with their lines, undefined values,
// limits and the options that the differential corpus cannot reach (it runs with defaults).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "jinja/environment.h"
#include "jinja/json.h"

namespace {

using jinja::ErrorKind;
using jinja::Value;

// Parses the JSON text and turns it into an engine Value; every context in this file goes through
// it, so a malformed literal throws from nlohmann::json::parse before anything is rendered.
Value ctx_of(const char* json) { return jinja::from_json(nlohmann::json::parse(json)); }

jinja::Result<std::string> render(const std::string& src, const char* json = "{}", const char* name = "t.txt") {
  jinja::Environment env;
  env.add_template(name, src);
  return env.render(name, ctx_of(json));
}

TEST(JinjaErrors, KindAndLine) {
  struct Row {
    const char* src;
    ErrorKind kind;
    int line;
  } rows[] = {
      {"a\n{{ x.y }}", ErrorKind::UndefinedError, 2},
      {"{% if %}", ErrorKind::SyntaxError, 1},
      {"a\n\n{% for x in y %}", ErrorKind::SyntaxError, 3},
      {"{{ 1 +\n}}", ErrorKind::SyntaxError, 2},
      {"{% nope %}", ErrorKind::SyntaxError, 1},
      {"\n{{ v|nofilter }}", ErrorKind::UnknownFilter, 2},
      {"{{ v is notatest }}", ErrorKind::UnknownTest, 1},
      {"\n\n{{ nofn(1) }}", ErrorKind::UnknownFunction, 3},
      {"{{ 'x'.nomethod() }}", ErrorKind::UnknownMethod, 1},
      {"{% macro m() %}{% endmacro %}\n{{ m(1) }}", ErrorKind::TooManyArguments, 2},
      {"{{ range() }}", ErrorKind::MissingArgument, 1},
      {"{% include 42 %}", ErrorKind::BadInclude, 1},
      {"{% include 'gone.txt' %}", ErrorKind::TemplateNotFound, 1},
      {"{% macro m(n) %}{{ m(n + 1) }}{% endmacro %}{{ m(0) }}", ErrorKind::RecursionLimit, 1},
      {"{% include 't.txt' %}", ErrorKind::RecursionLimit, 1},
      {"x\n{{ 1 / 0 }}", ErrorKind::InvalidOperation, 2},
      {"{{ range(10000000) }}", ErrorKind::InvalidOperation, 1},
      {"{{ 'x' * 100000000 }}", ErrorKind::InvalidOperation, 1},
      {"{{ 9223372036854775807 + 1 }}", ErrorKind::InvalidOperation, 1},
      {"{% block b required %}{% endblock %}", ErrorKind::RuntimeError, 1},
      {"{% break %}", ErrorKind::SyntaxError, 1},
  };
  // Each row renders through render() with an empty context and the default name, so every error
  // must report t.txt as its template.
  for (const auto& row : rows) {
    auto r = render(row.src);
    ASSERT_FALSE(r.ok()) << row.src;
    EXPECT_EQ(r.error().kind, row.kind) << row.src << " -> " << r.error().message();
    EXPECT_EQ(r.error().line, row.line) << row.src << " -> " << r.error().message();
    EXPECT_EQ(r.error().template_name, "t.txt") << row.src;
  }
}

TEST(JinjaErrors, NameTheTemplateWhereTheyHappen) {
  jinja::Environment env;
  env.add_template("main.txt", "{% import 'lib.txt' as lib %}\n{% include 'part.txt' %}{{ lib.boom() }}");
  env.add_template("part.txt", "fine");
  env.add_template("lib.txt", "{% macro boom() %}\n\n{{ nope.x }}{% endmacro %}");
  auto r = env.render("main.txt", Value());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().template_name, "lib.txt");
  EXPECT_EQ(r.error().line, 3);
  EXPECT_EQ(r.error().message(), "lib.txt:3: undefined error: 'nope' is undefined");
}

// An undefined name may be printed, tested, iterated, filtered and concatenated as if it were
// empty. Attribute access, calls, arithmetic, subscripts and negation on it must fail.
TEST(JinjaUndefined, IsLenientUntilUsed) {
  struct Row {
    const char* src;
    const char* out;  // null: an undefined error
  } rows[] = {
      {"[{{ missing }}]", "[]"},
      {"{{ missing is defined }}{{ missing is undefined }}", "FalseTrue"},
      {"{% if missing %}t{% else %}f{% endif %}", "f"},
      {"{% for x in missing %}x{% endfor %}.", "."},
      {"{{ missing|default('d') }}", "d"},
      {"{{ missing|length }}", "0"},
      {"{{ missing ~ 'x' }}", "x"},
      {"{{ missing == none }}", "False"},
      {"{{ d.nokey is defined }}", "False"},
      {"{{ missing.attr }}", nullptr},
      {"{{ missing() }}", nullptr},
      {"{{ missing + 1 }}", nullptr},
      {"{{ missing['k'] }}", nullptr},
      {"{{ -missing }}", nullptr},
  };
  for (const auto& row : rows) {
    // The context holds an empty map d, so d.nokey is a missing key on an existing value rather
    // than a missing name.
    auto r = render(row.src, R"({"d": {}})");
    if (!row.out) {
      ASSERT_FALSE(r.ok()) << row.src;
      // A call on an undefined name may be reported either as an undefined value or as an unknown
      // function, so both kinds are accepted.
      EXPECT_TRUE(r.error().kind == ErrorKind::UndefinedError || r.error().kind == ErrorKind::UnknownFunction) << r.error().message();
      continue;
    }
    ASSERT_TRUE(r.ok()) << row.src << ": " << r.error().message();
    EXPECT_EQ(*r, row.out) << row.src;
  }
}

// Registers one of each host hook and renders them together. greet joins "hi " with its first
// argument and adds "!" for bang=1. twice receives the filtered value as argument 0 and the
// filter's own argument as argument 1, so 'ab'|twice('-') gives "abab-". short holds below three
// characters, so 'ab' renders True.
TEST(JinjaHost, FunctionsFiltersTestsAndGlobals) {
  jinja::Environment env;
  env.add_function("greet", [](const jinja::CallArgs& a) -> jinja::Result<Value> {
    return Value("hi " + a.arg(0).to_string() + (a.kwarg("bang") ? "!" : ""));
  });
  env.add_filter("twice", [](const jinja::CallArgs& a) -> jinja::Result<Value> {
    return Value(a.arg(0).to_string() + a.arg(0).to_string() + a.arg(1).to_string());
  });
  env.add_test("short", [](const jinja::CallArgs& a) -> jinja::Result<bool> { return a.arg(0).to_string().size() < 3; });
  env.add_global("site", jinja::MapBuilder().add("name", "S").value());
  // A host callback can fail by returning an error; the engine must add the template line itself
  // and keep the callback's text as the detail.
  env.add_filter("fails", [](const jinja::CallArgs&) -> jinja::Result<Value> {
    return jinja::make_error(ErrorKind::InvalidOperation, "expected a string, got 42");
  });
  env.add_template("t.txt", "{{ greet('bo', bang=1) }} {{ 'ab'|twice('-') }} {{ 'ab' is short }} {{ site.name }}");
  auto r = env.render("t.txt", Value());
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, "hi bo! abab- True S");

  // Registering again replaces; a context value hides a global of the same name.
  env.add_filter("twice", [](const jinja::CallArgs&) -> jinja::Result<Value> { return Value("replaced"); });
  env.add_template("t2.txt", "{{ 'x'|twice }} {{ site }}");
  auto r2 = env.render("t2.txt", jinja::MapBuilder().add("site", "ctx").value());
  ASSERT_TRUE(r2.ok());
  EXPECT_EQ(*r2, "replaced ctx");

  env.add_template("t3.txt", "\n{{ 1|fails }}");
  auto r3 = env.render("t3.txt", Value());
  ASSERT_FALSE(r3.ok());
  EXPECT_EQ(r3.error().kind, ErrorKind::InvalidOperation);
  EXPECT_EQ(r3.error().line, 2);
  EXPECT_EQ(r3.error().detail, "expected a string, got 42");
}

// Filter names are looked up at render time. A template that names an unregistered filter still
// compiles and fails only when rendered, and the same compiled template renders once the filter is
// added.
TEST(JinjaHost, UnknownFiltersAreReportedWhenRendering) {
  jinja::Environment env;
  env.add_template("late.txt", "{{ 'a'|later }}");
  ASSERT_TRUE(env.get_template("late.txt").ok());  // compiles before the filter exists
  EXPECT_EQ(env.render("late.txt", Value()).error().kind, ErrorKind::UnknownFilter);
  env.add_filter("later", [](const jinja::CallArgs&) -> jinja::Result<Value> { return Value("now"); });
  auto r = env.render("late.txt", Value());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "now");
}

// The loader runs once per template name: three renders of a.html, which includes b.html, cost two
// calls in all because compiled templates are kept.
TEST(JinjaHost, LoaderIsAskedOnceAndCached) {
  jinja::Environment env;
  std::atomic<int> calls{0};
  env.set_loader([&](std::string_view name) -> std::optional<std::string> {
    ++calls;
    if (name == "a.html") return std::string("<{{ v }}>{% include 'b.html' %}");
    if (name == "b.html") return std::string("[b]");
    return std::nullopt;
  });
  for (int i = 0; i < 3; ++i) {
    auto r = env.render("a.html", jinja::MapBuilder().add("v", "&").value());
    ASSERT_TRUE(r.ok()) << r.error().message();
    // Only the value of v is escaped in a.html; the template's own literal < and > stay as
    // written.
    EXPECT_EQ(*r, "<&amp;>[b]");
  }
  EXPECT_EQ(calls.load(), 2);
  // A loader answer of nullopt becomes TemplateNotFound.
  auto missing = env.get_template("c.html");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::TemplateNotFound);
}

// Four threads render the same page 200 times each, every thread with its own k. A result that
// mixes in another thread's context therefore shows up: thread 3 must get "3,6,".
TEST(JinjaHost, ConcurrentRendersShareOneCompiledTemplate) {
  jinja::Environment env;
  env.set_loader([](std::string_view name) -> std::optional<std::string> {
    if (name == "base.html") return std::string("{% block b %}{% endblock %}");
    if (name == "page.html")
      return std::string("{% extends 'base.html' %}{% block b %}{% for i in items %}{{ i * k }},{% endfor %}{% endblock %}");
    return std::nullopt;
  });
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        auto ctx = jinja::MapBuilder().add("items", Value(jinja::List{1, 2})).add("k", t).value();
        auto r = env.render("page.html", ctx);
        std::string want = std::to_string(t) + "," + std::to_string(2 * t) + ",";
        // Failures are counted in an atomic and checked after the joins, since the thread bodies
        // use no gtest assertions.
        if (!r || *r != want) ++bad;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

// A repeated key keeps its first position and takes the last value: adding z, a, z gives two
// entries, with z first and z = 3.
TEST(JinjaValues, MapsKeepInsertionOrderAndShareStorage) {
  auto m = jinja::MapBuilder().add("z", 1).add("a", 2).add("z", 3).map();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.entries()[0].first, "z");
  EXPECT_EQ(m.find("z")->as_int(), 3);
  jinja::Map big;
  for (int i = 0; i < 100; ++i) big.set("k" + std::to_string(i), i);
  EXPECT_EQ(big.find("k77")->as_int(), 77);
  jinja::Map copy = big;
  EXPECT_EQ(copy.find("k99")->as_int(), 99);

  Value list(jinja::List{1, 2, 3});
  // Copying a Value that holds a list shares the list, so both copies hand back the same address.
  Value shared = list;
  EXPECT_EQ(&list.as_list(), &shared.as_list());

  auto j = nlohmann::json::parse(R"({"b": [1, 2.5, "x", null, true], "a": {"n": -1}})");
  Value v = jinja::from_json(j);
  // nlohmann keeps object keys sorted, so "a" comes first although "b" is written first; to_json
  // must give back an equal document.
  EXPECT_EQ(v.as_map().entries()[0].first, "a");  // nlohmann objects are sorted
  EXPECT_EQ(jinja::to_json(v), j);
  EXPECT_TRUE(jinja::from_json(nlohmann::json(nullptr)).is_none());
}

// Each row builds its own Environment with the three options. trim_blocks drops the newline after
// a block tag and lstrip_blocks drops the spaces before one. A "+%}" turns trimming off for that
// tag, so "\nx" survives, and keep_trailing_newline keeps the final "\n" of "x\n".
TEST(JinjaOptions, TrimAndLstripBlocks) {
  struct Row {
    bool trim, lstrip, keep;
    const char* src;
    const char* out;
  } rows[] = {
      {true, false, false, "{% if 1 %}\nx\n{% endif %}\ny", "x\ny"},
      {false, true, false, "  {% if 1 %}x{% endif %}", "x"},
      {true, true, false, "<ul>\n  {% for i in [1,2] %}\n  <li>{{ i }}</li>\n  {% endfor %}\n</ul>", "<ul>\n  <li>1</li>\n  <li>2</li>\n</ul>"},
      {true, false, false, "{% if 1 +%}\nx{% endif %}", "\nx"},
      {false, false, true, "x\n", "x\n"},
  };
  for (const auto& row : rows) {
    jinja::Options o;
    o.trim_blocks = row.trim;
    o.lstrip_blocks = row.lstrip;
    o.keep_trailing_newline = row.keep;
    jinja::Environment env(o);
    env.add_template("t.txt", row.src);
    auto r = env.render("t.txt", Value());
    ASSERT_TRUE(r.ok()) << row.src << ": " << r.error().message();
    EXPECT_EQ(*r, row.out) << row.src;
  }
}

// Input nested thousands of levels deep, and a template that stops right after "{{ -", must all be
// refused with a SyntaxError.
TEST(JinjaLimits, HostileInputsFailCleanly) {
  std::string deep_parens(5000, '(');
  std::string deep_ifs;
  for (int i = 0; i < 3000; ++i) deep_ifs += "{% if 1 %}";
  std::string deep_list = "{{ " + std::string(3000, '[') + std::string(3000, ']') + " }}";
  for (const std::string& src : {"{{ " + deep_parens + "1 }}", deep_ifs, deep_list, std::string("{{ -")}) {
    auto r = render(src);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::SyntaxError) << r.error().message();
  }
  // Each pass of the recursive loop calls loop([1]) again and never ends on its own, so the
  // recursion limit has to stop it.
  auto loop = render("{% for i in range(3) recursive %}{{ loop([1]) }}{% endfor %}");
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().kind, ErrorKind::RecursionLimit);
  std::string nested_ctx;
  for (int i = 0; i < 2000; ++i) nested_ctx += "[";
  for (int i = 0; i < 2000; ++i) nested_ctx += "]";
  // A context nested 2000 lists deep must make tojson fail; only the failure is checked, not its
  // kind.
  auto r = render("{{ v|tojson }}", ("{\"v\": " + nested_ctx + "}").c_str());
  EXPECT_FALSE(r.ok());
}

}  // namespace
