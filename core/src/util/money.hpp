// Money at the boundary between lira (double, two decimals) and kuruş (int64). One rounding rule for the
// whole system: rounding done twice in different ways is how totals stop adding up.
#pragma once

#include <cstdint>
#include <optional>

namespace morvika {

// Half a kuruş in lira: two amounts this close are the same money.
inline constexpr double kHalfKurus = 0.005;

// Rounds lira to whole kuruş: y = x·100, plus 1e-9 when y ≥ 0 and minus 1e-9 otherwise, half away from
// zero, ÷100. The nudge lifts values whose binary form lies just below a half: round2(0.285) == 0.29,
// round2(1.005) == 1.01, round2(12.345) == 12.35.
double round2(double lira);

// Lira to kuruş, half away from zero of x·100 without the nudge; saturates at the int64 range; NaN gives 0.
std::int64_t lira_to_kurus(double lira);

// Kuruş to lira: round2 of kuruş ÷ 100 (1999 → 19.99, -5 → -0.05).
double kurus_to_lira(std::int64_t kurus);
// The same for a kuruş column that may be NULL: none stays none.
std::optional<double> kurus_to_lira(std::optional<std::int64_t> kurus);

// a − b in kuruş, held at the int64 range instead of overflowing.
std::int64_t kurus_sub_saturating(std::int64_t a, std::int64_t b);

// A double truncated toward zero into the int64 range: beyond it saturates, NaN gives 0.
std::int64_t f64_to_i64_saturating(double v);

// a + b, held at the int64 limits instead of overflowing (kuruş sums of hostile quantities).
std::int64_t i64_add_saturating(std::int64_t a, std::int64_t b);

// a × b, held at the int64 limits instead of overflowing (a limit or a cost times a hostile quantity).
std::int64_t i64_mul_saturating(std::int64_t a, std::int64_t b);

}  // namespace morvika
