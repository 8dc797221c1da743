/*
 * Rounds lira, converts to and from kuruş, and does int64 arithmetic that stops at the limits. A
 * double on its way to an integer goes through f64_to_i64_saturating, since casting NaN or an
 * out-of-range double is undefined.
 */
#include "util/money.hpp"

#include <cmath>
#include <limits>

namespace morvika {

double round2(double lira) {
  double scaled = lira * 100.0;
  // By the sign test rather than copysign: -0.0 counts as not negative and comes out as 0.0, not -0.0.
  scaled += scaled >= 0.0 ? 1e-9 : -1e-9;
  return std::round(scaled) / 100.0;
}

std::int64_t lira_to_kurus(double lira) {
  return f64_to_i64_saturating(std::round(lira * 100.0));
}

std::int64_t f64_to_i64_saturating(double v) {
  if (std::isnan(v)) return 0;
  double t = std::trunc(v);
  // 2^63 is exactly representable; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (t >= kLimit) return std::numeric_limits<std::int64_t>::max();
  // -2^63 itself fits, hence the strict test here against the >= above.
  if (t < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(t);
}

std::int64_t i64_add_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) {
    // A sum overflows only when both signs agree, so the sign of b names the limit.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return r;
}

std::int64_t i64_mul_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) {
    // Overflow rules out a zero factor, so equal signs mean the product was too large.
    return (a < 0) == (b < 0) ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return r;
}

double kurus_to_lira(std::int64_t kurus) {
  return round2(static_cast<double>(kurus) / 100.0);
}

std::optional<double> kurus_to_lira(std::optional<std::int64_t> kurus) {
  if (!kurus) return std::nullopt;
  return kurus_to_lira(*kurus);
}

std::int64_t kurus_sub_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  // A difference overflows only when a and b differ in sign: 0 − INT64_MIN has b < 0 and gives the
  // maximum.
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace morvika
