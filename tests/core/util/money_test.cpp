#include "util/money.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvika {
namespace {

TEST(Money, Round2RoundsHalfAwayFromZeroDespiteBinaryNoise) {
  struct Case {
    double in, out;
  } cases[] = {{1.005, 1.01}, {12.345, 12.35},  {-1.005, -1.01}, {-12.345, -12.35}, {0.0, 0.0},
               {2.675, 2.68}, {1.004, 1.0},     {99.999, 100.0}, {0.125, 0.13},     {-0.125, -0.13},
               {10.0, 10.0},  {0.1 + 0.2, 0.3}, {0.285, 0.29},   {-2.675, -2.68}};
  for (auto c : cases) EXPECT_DOUBLE_EQ(round2(c.in), c.out) << c.in;
}

TEST(Money, LiraToKurusSaturatesAndMapsNanToZero) {
  EXPECT_EQ(lira_to_kurus(12.34), 1234);
  EXPECT_EQ(lira_to_kurus(0.005), 1);
  EXPECT_EQ(lira_to_kurus(-0.005), -1);
  EXPECT_EQ(lira_to_kurus(-12.345), -1235);
  EXPECT_EQ(lira_to_kurus(std::nan("")), 0);
  EXPECT_EQ(lira_to_kurus(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(lira_to_kurus(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(lira_to_kurus(std::numeric_limits<double>::infinity()), std::numeric_limits<std::int64_t>::max());
  EXPECT_DOUBLE_EQ(kurus_to_lira(1235), 12.35);
}

}  // namespace
}  // namespace morvika
