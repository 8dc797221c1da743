/*
 * Checks how one side of an amendment, a code and an amount joined by a colon, is read without
 * ever failing.
 */
#include "pos/business/cross_reports.hpp"

#include <gtest/gtest.h>

namespace morvika::pos {
namespace {

TEST(AmendSides, ReadLenientlyAsCodeAndAmount) {
  // The first colon splits, so "A:1:2" leaves "1:2", which is no number and gives 0. One above the
  // int64 maximum gives 0 too.
  struct Case {
    std::optional<std::string_view> text;
    std::string code;
    std::int64_t amount;
  } cases[] = {
      {"A:1500", "A", 1500},
      {"?:+15", "?", 15},
      {"B:-3", "B", -3},
      {"A:-9223372036854775808", "A", INT64_MIN},
      {"A:9223372036854775808", "A", 0},
      {"A:", "A", 0},
      {"A:+", "A", 0},
      {"A:+-1", "A", 0},
      {"A:1x", "A", 0},
      {"A: 1", "A", 0},
      {"A:1:2", "A", 0},
      {":7", "", 7},
      {"Bar", "Bar", 0},
      {"", "", 0},
      {std::nullopt, "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_amend_side(c.text), std::make_pair(c.code, c.amount)) << c.text.value_or("(null)");
  }
}

}  // namespace
}  // namespace morvika::pos
