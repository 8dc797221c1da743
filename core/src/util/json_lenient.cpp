#include "util/json_lenient.hpp"

#include <limits>

#include "util/money.hpp"
#include "util/text.hpp"

namespace morvika {

std::int64_t json_as_i64_saturating(const Json* v) {
  if (v == nullptr) return 0;
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return u > kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_float()) return f64_to_i64_saturating(v->get<double>());
  if (v->is_string()) {
    auto parsed = parse_f64_strict(trim_ws(v->get_ref<const std::string&>()));
    return parsed ? f64_to_i64_saturating(*parsed) : 0;
  }
  return 0;
}

}  // namespace morvika
