/*
 * Shows how a failure travels through functions that return a value or an error: small helpers
 * fail on purpose, and the tests read the resulting chain of messages, outermost first.
 */
#include "util/result.hpp"

#include <gtest/gtest.h>

namespace morvika {
namespace {

Result<int> parse_positive(int v) {
  if (v <= 0) return fail("not positive: {}", v);
  return v;
}

Result<int> doubled(int v) {
  // On failure TRY returns the error from this function at once, so the doubling is never reached.
  int x = TRY(parse_positive(v));
  return x * 2;
}

Status checked(int v) {
  // Works likewise, but puts its own message in front of the cause.
  TRY_CTX(parse_positive(v), "check failed");
  return {};
}

TEST(Result, ChainJoinsCausesWithColon) {
  Error e = Error("disk").wrap("backup yazilamadi").wrap("S041b");
  EXPECT_EQ(e.chain(), "S041b: backup yazilamadi: disk");
  EXPECT_EQ(fmt::format("{}", e), "S041b: backup yazilamadi: disk");
  EXPECT_EQ(e.message(), "S041b");
  // message() gives only the outermost text; the rest is reached through cause().
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "backup yazilamadi");
}

TEST(Result, TryPropagatesAndContextWraps) {
  EXPECT_EQ(doubled(4).value(), 8);
  EXPECT_EQ(doubled(-1).error().chain(), "not positive: -1");
  EXPECT_TRUE(checked(3).has_value());
  EXPECT_EQ(checked(0).error().chain(), "check failed: not positive: 0");
  EXPECT_EQ(parse_positive(0).context("outer").error().chain(), "outer: not positive: 0");
  EXPECT_EQ(parse_positive(5).context("outer").value(), 5);
}

}  // namespace
}  // namespace morvika
