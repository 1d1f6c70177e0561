/*
 * Exercises Error, a message with an optional chain of shared causes, and Result, which holds
 * either a value or an error (Error or any other type). parse_digit fails on a non-digit, and
 * check_all uses PELMOR_TRY_VOID to return at the first failing character. context makes an error
 * the cause of a new outer message, and with_context does the same to a failed Result. full_text
 * joins the chain outermost first with ": ".
 */
#include "core/error.h"

#include <gtest/gtest.h>

namespace pelmor {
namespace {

Result<int> parse_digit(char c) {
  // The char is appended as a single character, so 'x' gives "not a digit: x".
  if (c < '0' || c > '9') return fail(Error(std::string("not a digit: ") + c));
  return c - '0';
}

Result<void> check_all(std::string_view s) {
  for (char c : s) PELMOR_TRY_VOID(parse_digit(c));
  return {};
}

TEST(Error, ChainListsOutermostFirst) {
  Error e = context(context(Error("no such file"), "reading site.kdl"), "build failed");
  EXPECT_EQ(e.chain(), (std::vector<std::string>{"build failed", "reading site.kdl", "no such file"}));
  EXPECT_EQ(e.full_text(), "build failed: reading site.kdl: no such file");
  ASSERT_NE(e.cause(), nullptr);
  // Three errors in the chain mean two cause links, and the innermost error has no cause.
  EXPECT_EQ(e.cause()->cause()->cause(), nullptr);
}

TEST(Error, CopiesShareTheirCause) {
  Error inner("inner");
  Error a = context(inner, "a");
  Error b = a;
  EXPECT_EQ(a.cause(), b.cause());
}

TEST(Result, CarriesValueOrError) {
  auto good = parse_digit('7');
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  auto bad = parse_digit('x');
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "not a digit: x");
  EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Result, VoidPropagatesFirstFailure) {
  EXPECT_TRUE(check_all("123").ok());
  auto r = check_all("1a2b");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "not a digit: a");
  auto wrapped = with_context(parse_digit('q'), "digit 3");
  EXPECT_EQ(wrapped.error().full_text(), "digit 3: not a digit: q");
}

TEST(Result, CustomErrorTypes) {
  enum class Kind { Io, Parse };
  Result<std::string, Kind> r = fail(Kind::Parse);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Kind::Parse);
  Result<std::string, Kind> s = std::string("x");
  EXPECT_EQ(*s, "x");
}

}  // namespace
}  // namespace pelmor
