#include "util/money.hpp"

#include <cmath>
#include <limits>

namespace morvika {

double round2(double lira) {
  double scaled = lira * 100.0;
  scaled += std::copysign(1e-9, scaled);
  return std::round(scaled) / 100.0;
}

std::int64_t lira_to_kurus(double lira) {
  if (std::isnan(lira)) return 0;
  double k = std::round(lira * 100.0);
  // 2^63 is exactly representable; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (k >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (k < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(k);
}

double kurus_to_lira(std::int64_t kurus) { return static_cast<double>(kurus) / 100.0; }

}  // namespace morvika
