// Money at the boundary between lira (double, two decimals) and kuruş (int64). One rounding rule for the
// whole system: rounding done twice in different ways is how totals stop adding up.
#pragma once

#include <cstdint>

namespace morvika {

// Rounds lira to whole kuruş: x·100, nudged 1e-9 away from zero, half away from zero, ÷100.
// round2(1.005) == 1.01, round2(12.345) == 12.35.
double round2(double lira);

// Lira to kuruş, half away from zero; saturates at the int64 range; NaN gives 0.
std::int64_t lira_to_kurus(double lira);

double kurus_to_lira(std::int64_t kurus);

// A double truncated toward zero into the int64 range: beyond it saturates, NaN gives 0.
std::int64_t f64_to_i64_saturating(double v);

// a + b, held at the int64 limits instead of overflowing (kuruş sums of hostile quantities).
std::int64_t i64_add_saturating(std::int64_t a, std::int64_t b);

}  // namespace morvika
