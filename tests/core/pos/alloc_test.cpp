/*
 * Checks how a whole amount is split over weighted keys with no unit lost. Each key first gets its
 * share rounded towards zero, then the units left over go to the largest remainders, with ties
 * going to the lower key. allocate_intent_legs gives the same kind of split as a list without
 * empty shares.
 */
#include "pos/alloc/alloc.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace morvika::pos {
namespace {

using Shares = std::map<std::int64_t, std::int64_t>;

TEST(Allocation, ProportionalCases) {
  // For 10 over weights 1, 2 and 3 the exact shares are 1.67, 3.33 and 5. Rounding down gives 1, 3
  // and 5, and the missing unit goes to key 1.
  struct Case {
    std::int64_t amount;
    // A key may occur twice and its weights are added: 3 and 2 for key 2 equal the 5 of key 1. If
    // no weight is positive, the lowest key takes the whole amount.
    Weights weights;
    // The int64 extremes need care inside: the minimum has no positive counterpart, and amount
    // times weight exceeds 64 bits.
    Shares expected;
  } cases[] = {
      {100, {{1, 1}, {2, 1}, {3, 1}}, {{1, 34}, {2, 33}, {3, 33}}},
      {-100, {{1, 1}, {2, 1}, {3, 1}}, {{1, -34}, {2, -33}, {3, -33}}},
      {10, {{1, 1}, {2, 2}, {3, 3}}, {{1, 2}, {2, 3}, {3, 5}}},
      {7, {{2, 3}, {2, 2}, {1, 5}}, {{1, 4}, {2, 3}}},
      {10, {{5, 0}, {7, -3}}, {{5, 10}, {7, 0}}},
      {-10, {{7, 0}, {5, 0}}, {{5, -10}, {7, 0}}},
      {5, {{9, 1}, {4, 1}}, {{4, 3}, {9, 2}}},
      {0, {{1, 5}, {2, 7}}, {{1, 0}, {2, 0}}},
      {10, {}, {}},
      {10, {{1, 5}, {2, 0}, {3, -1}}, {{1, 10}, {2, 0}, {3, 0}}},
      {std::numeric_limits<std::int64_t>::min(), {{1, 1}, {2, 1}},
       {{1, std::numeric_limits<std::int64_t>::min() / 2}, {2, std::numeric_limits<std::int64_t>::min() / 2}}},
      {std::numeric_limits<std::int64_t>::max(),
       {{1, std::numeric_limits<std::int64_t>::max()}, {2, std::numeric_limits<std::int64_t>::max()}},
       {{1, std::numeric_limits<std::int64_t>::max() / 2 + 1}, {2, std::numeric_limits<std::int64_t>::max() / 2}}},
  };
  for (const auto& c : cases) {
    Shares got = allocate_proportional(c.amount, c.weights);
    EXPECT_EQ(got, c.expected) << "amount " << c.amount;
  }
}

TEST(Allocation, SharesAlwaysAddUpAndStayWithinOneUnit) {
  // The weights add up to 100, so they read as percentages. For 99, rounding down gives 52, 28, 16
  // and 0, and the three missing units go to keys 8, 3 and 1.
  Weights w = {{3, 17}, {1, 29}, {8, 1}, {5, 53}, {2, 0}};
  for (std::int64_t amount : {1, 99, 100, 1001, 123457, -77, -1}) {
    Shares s = allocate_proportional(amount, w);
    std::int64_t sum = 0;
    for (auto [k, v] : s) sum += v;
    EXPECT_EQ(sum, amount);
    EXPECT_EQ(s.at(2), 0);
    EXPECT_EQ(allocate_proportional(-amount, w).at(5), -s.at(5)) << "negative split mirrors the positive one";
  }
}

TEST(Allocation, IntentLegsKeepOnlyPositiveShares) {
  using Legs = std::vector<std::pair<std::int64_t, std::int64_t>>;
  // Key 3 has no weight, so it gets no leg at all; the others split 1000 in the ratio 1 to 3.
  EXPECT_EQ(allocate_intent_legs({{3, 0}, {1, 500}, {2, 1500}}, 1000), (Legs{{1, 250}, {2, 750}}));
  EXPECT_EQ(allocate_intent_legs({{1, 500}}, -5), Legs{});
  EXPECT_EQ(allocate_intent_legs({{1, 500}}, 0), Legs{});
  EXPECT_EQ(allocate_intent_legs({}, 10), Legs{});
  // Each exact share is 0.67, so both units are handed out as remainders to keys 1 and 2. Key 3
  // ends with zero and is dropped despite its positive weight.
  EXPECT_EQ(allocate_intent_legs({{1, 1}, {2, 1}, {3, 1}}, 2), (Legs{{1, 1}, {2, 1}}));
}

}  // namespace
}  // namespace morvika::pos
