/*
 * Pins down the arithmetic between lira held as doubles and kuruş held as 64-bit integers, 100
 * kuruş to the lira. Halves round away from zero, results beyond the integer range stop at its
 * nearer end, and the tabled amounts survive the way to lira and back unchanged.
 */
#include "util/money.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvika {
namespace {

// The double nearest to 1.005 lies slightly below it, so scaling by 100 and rounding without a
// correction can give 1.00 instead of 1.01.
TEST(Money, Round2RoundsHalfAwayFromZeroDespiteBinaryNoise) {
  struct Case {
    double in, out;
  } cases[] = {{1.005, 1.01}, {12.345, 12.35},  {-1.005, -1.01}, {-12.345, -12.35}, {0.0, 0.0},
               {2.675, 2.68}, {1.004, 1.0},     {99.999, 100.0}, {0.125, 0.13},     {-0.125, -0.13},
               {10.0, 10.0},  {0.1 + 0.2, 0.3}, {0.285, 0.29},   {-0.285, -0.29},
               {-2.675, -2.68}};
  for (auto c : cases) EXPECT_DOUBLE_EQ(round2(c.in), c.out) << c.in;
  // Zero is not negative: it gets the upward nudge and comes out without a sign.
  EXPECT_FALSE(std::signbit(round2(-0.0)));
}

// Converting NaN or an out-of-range double to an integer is undefined behaviour in C++, so these
// inputs need their own answers before any cast.
TEST(Money, LiraToKurusSaturatesAndMapsNanToZero) {
  EXPECT_EQ(lira_to_kurus(12.34), 1234);
  EXPECT_EQ(lira_to_kurus(0.005), 1);
  EXPECT_EQ(lira_to_kurus(-0.005), -1);
  EXPECT_EQ(lira_to_kurus(-12.345), -1235);
  EXPECT_EQ(lira_to_kurus(std::nan("")), 0);
  EXPECT_EQ(lira_to_kurus(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(lira_to_kurus(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(lira_to_kurus(std::numeric_limits<double>::infinity()), std::numeric_limits<std::int64_t>::max());
}

TEST(Money, KurusToLiraAndBack) {
  struct Case {
    std::int64_t kurus;
    double lira;
  } cases[] = {{1999, 19.99}, {-5, -0.05}, {0, 0.0}, {1235, 12.35}, {28, 0.28}, {100000000000, 1000000000.0}};
  for (auto c : cases) {
    EXPECT_EQ(kurus_to_lira(c.kurus), c.lira) << c.kurus;
    // 19.99 * 100 comes out just under 1999 in binary, so cutting off the fraction would lose a
    // kuruş.
    EXPECT_EQ(lira_to_kurus(c.lira), c.kurus) << c.lira;
  }
  // An empty optional stays empty rather than turning into 0.
  EXPECT_EQ(kurus_to_lira(std::optional<std::int64_t>()), std::nullopt);
  EXPECT_EQ(kurus_to_lira(std::optional<std::int64_t>(-5)), -0.05);
}

TEST(Money, KurusSubtractionSaturates) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(kurus_sub_saturating(45824, 45825), -1);
  EXPECT_EQ(kurus_sub_saturating(kMax, -100), kMax);
  EXPECT_EQ(kurus_sub_saturating(kMin, 100), kMin);
  // 0 - kMin would be 2^63, one more than kMax, so even a subtraction from zero has to be clamped.
  EXPECT_EQ(kurus_sub_saturating(0, kMin), kMax);
}

}  // namespace
}  // namespace morvika
