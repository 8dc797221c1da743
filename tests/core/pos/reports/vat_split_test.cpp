#include "pos/reports/vat_split.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace morvika::pos {
namespace {

TEST(DiscountAllocateCapped, SpreadsByWeightCapsAtZeroAndPassesTheRestOn) {
  struct Case {
    std::vector<double> amounts, weights;
    double discount;
    std::vector<double> left;
  } cases[] = {
      {{10, 100}, {100, 10}, 50, {0, 60}},          // the first bucket is capped, the second takes the rest
      {{100, 100}, {1, 3}, 40, {90, 70}},           // no cap: plain proportion
      {{10, 20}, {10, 20}, 45, {0, 0}},             // more than everything: all 0, the rest dropped
      {{10, 20}, {0, 20}, 5, {10, 15}},             // weight 0 takes no share
      {{10.004, 20.006}, {0, 0}, 5, {10, 20.01}},   // all weights 0: amounts rounded only
      {{10.004, 20.006}, {1, 1}, 0, {10, 20.01}},   // no discount
      {{10.004, 20.006}, {1, 1}, -3, {10, 20.01}},  // a negative discount is none
      {{1, 1, 1}, {1, 1, 1}, 1, {0.67, 0.67, 0.67}},
      {{5, 50, 5}, {50, 5, 50}, 20, {0, 40, 0}},  // two capped in one pass, the third gets the remainder
      {{}, {}, 10, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(discount_allocate_capped(c.amounts, c.weights, c.discount), c.left) << c.discount;
  }
}

TEST(VatSplit, AGrossAmountIsSplitWithTheVatRoundedFirst) {
  // A rate whose refunds outweigh its sales stays below zero (8: -4.00), one that nets to nothing is 0.00, not -0.00.
  auto buckets = vat_buckets({{20, 100}, {18, 118}, {10, 100}, {0, 12.5}, {8, -4}, {5, -1e-12}});
  std::vector<VatBucket> expected{{0, 12.5, 0, 12.5},         {5, 0, 0, 0},       {8, -3.7, -0.3, -4},
                                  {10, 90.91, 9.09, 100},     {18, 100, 18, 118}, {20, 83.33, 16.67, 100}};
  EXPECT_EQ(buckets, expected);
  for (const auto& b : buckets) EXPECT_DOUBLE_EQ(b.base + b.vat, b.gross);
  EXPECT_FALSE(std::signbit(buckets[1].gross));
  EXPECT_FALSE(std::signbit(buckets[1].vat));
  EXPECT_FALSE(std::signbit(buckets[1].base));
}

TEST(VatSplit, AServiceChargeIsSpreadByAmountWithTheLastPairTakingTheRemainder) {
  RateAmounts pairs{{10, 10}, {20, 10}, {10, 10}};
  spread_service_charge(pairs, 1.00);
  EXPECT_EQ(pairs, (RateAmounts{{10, 10.33}, {20, 10.33}, {10, 10.34}}));

  RateAmounts untouched{{10, 10}};
  spread_service_charge(untouched, 0);
  spread_service_charge(untouched, -5);
  EXPECT_EQ(untouched, (RateAmounts{{10, 10}}));
}

TEST(VatSplit, TwoOrdersAtOneRateStayApartUntilMerged) {
  RateAmounts acc;
  merge_by_rate(acc, {{10, 5}, {20, 1}});
  merge_by_rate(acc, {{10, 2.5}, {8, 1}});
  EXPECT_EQ(acc, (RateAmounts{{10, 7.5}, {20, 1}, {8, 1}}));
}

TEST(VatSplit, TheBundleAllowanceIsTakenByNetOrGrossWeights) {
  RateAmounts gross{{10, 110}, {20, 120}};
  apply_bundle_allowance(gross, 23, false);
  EXPECT_EQ(gross, (RateAmounts{{10, 99}, {20, 108}}));
  RateAmounts net{{10, 110}, {20, 120}};
  apply_bundle_allowance(net, 23, true);
  EXPECT_EQ(net, (RateAmounts{{10, 98.5}, {20, 108.5}}));
  RateAmounts capped{{10, 5}, {20, 5}};
  apply_bundle_allowance(capped, 50, false);
  EXPECT_EQ(capped, (RateAmounts{{10, 0}, {20, 0}}));
}

OrderVatInput order(std::vector<VatRateGroup> groups, double discount, double campaign_cents = 0,
                    bool campaign = true) {
  OrderVatInput o;
  o.campaign = campaign;
  o.groups = std::move(groups);
  for (const auto& g : o.groups) {
    o.order_sub += g.line_total;
    o.order_matrah += g.matrah;
  }
  o.campaign_cents = campaign_cents;
  o.discount_applied = discount;
  return o;
}

TEST(VatSplit, AnOrdersDiscountIsSpreadOverItsRates) {
  const std::vector<VatRateGroup> groups{{10, 110, 100, 0}, {20, 120, 100, 0}};
  EXPECT_EQ(order_discounted_amounts(order(groups, 23), false), (RateAmounts{{10, 99}, {20, 108}}));
  EXPECT_EQ(order_discounted_amounts(order(groups, 23), true), (RateAmounts{{10, 98.5}, {20, 108.5}}));
  // A discount above the order's sum is capped at it: nothing is left at any rate.
  EXPECT_EQ(order_discounted_amounts(order(groups, 500), false), (RateAmounts{{10, 0}, {20, 0}}));
  EXPECT_EQ(order_discounted_amounts(order(groups, 0), true), (RateAmounts{{10, 110}, {20, 120}}));
}

TEST(VatSplit, ACampaignDiscountTakesPrecedenceOverTheOrderDiscount) {
  auto o = order({{10, 110, 100, 1000}, {20, 120, 100, 250}, {8, 5, 4.63, 900}}, 50, 2150);
  EXPECT_EQ(order_discounted_amounts(o, false), (RateAmounts{{10, 100}, {20, 117.5}, {8, 0}}));
}

TEST(VatSplit, ATypedDiscountOrCouponFollowsTheTenantsRuleThoughItsLinesHoldTheirShares) {
  // 100.00 at 10 % and 100.00 at 20 % with 20.00 off, 10.00 of it left on each line as the sale spread it.
  const std::vector<VatRateGroup> groups{{10, 100, 100 / 1.1, 1000}, {20, 100, 100 / 1.2, 1000}};
  EXPECT_EQ(order_discounted_amounts(order(groups, 20, 2000, false), true), (RateAmounts{{10, 89.57}, {20, 90.43}}));
  EXPECT_EQ(order_discounted_amounts(order(groups, 20, 2000, false), false), (RateAmounts{{10, 90}, {20, 90}}));
  // A campaign's shares are its own rules, under either method.
  EXPECT_EQ(order_discounted_amounts(order(groups, 20, 2000, true), true), (RateAmounts{{10, 90}, {20, 90}}));
}

TEST(VatSplit, UnderTheNetMethodAnOrderWithoutNetBaseSpreadsByGrossTotals) {
  // 12.00 at 20 % (net 10.00) and a −10.00 correction at 0 %: the net bases add up to 0.
  auto o = order({{0, -10, -10, 0}, {20, 12, 10, 0}}, 1);
  ASSERT_DOUBLE_EQ(o.order_matrah, 0.0);
  EXPECT_EQ(order_discounted_amounts(o, true), order_discounted_amounts(o, false));
  // Spread by the net bases (which add up to nothing) the discount would not have been taken at all.
  EXPECT_NE(order_discounted_amounts(o, true), (RateAmounts{{0, -10}, {20, 12}}));
}

}  // namespace
}  // namespace morvika::pos
