/*
 * Checks an order line's total: unit price plus modifiers, times the line quantity, rounded to two
 * decimals.
 */
#include <gtest/gtest.h>

#include "pos/records/order_lines.hpp"

namespace morvika::pos {
namespace {

SelectedModifier modifier(double price_delta, std::int64_t qty) {
  return SelectedModifier{"ek", price_delta, std::nullopt, std::nullopt, qty};
}

// A negative modifier quantity counts as zero, so (10 + 4 × 0) × 2 is 20. 1.005 is held slightly
// below its written value as a double, yet must still round up to 1.01.
TEST(OrderLineTotal, AddsModifiersPerUnitAndRoundsOnce) {
  struct Case {
    std::vector<SelectedModifier> modifiers;
    std::int64_t qty;
    double unit_price;
    double total;
  } cases[] = {
      {{}, 1, 0.125, 0.13},
      {{}, 1, 1.005, 1.01},
      {{}, 3, 19.99, 59.97},
      {{modifier(4, -2)}, 2, 10, 20.0},
      {{modifier(2.5, 3)}, 1, 10, 17.5},
      {{}, 3, 12.5, 37.5},
      {{modifier(2.5, 2), modifier(1, 1)}, 2, 20, 52.0},
      {{modifier(5, -3), modifier(-1.25, 1)}, 4, 10, 35.0},
      {{modifier(0.1, 1)}, 3, 0.2, 0.9},
      {{}, 0, 99, 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(order_line_total(c.modifiers, c.qty, c.unit_price), c.total);
}

}  // namespace
}  // namespace morvika::pos
