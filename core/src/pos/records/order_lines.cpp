/*
 * Prices an order line from its modifiers and writes lines as key-sorted JSON.
 */
#include "pos/records/order_lines.hpp"

#include <algorithm>

#include "util/money.hpp"

namespace morvika::pos {

double order_line_total(const std::vector<SelectedModifier>& modifiers, std::int64_t qty, double unit_price) {
  double extras = 0;
  for (const auto& m : modifiers) extras += static_cast<double>(std::max<std::int64_t>(m.qty, 0)) * m.price_delta;
  // Rounding comes last: 3 × (1.00 + 0.333) reaches round2 as 3.999, while rounding per unit would
  // give 3.99.
  return round2(static_cast<double>(qty) * (unit_price + extras));
}

Json write_order_lines_sorted(const std::vector<NewOrderItemInput>& lines) {
  return write_sorted(lines);
}

}  // namespace morvika::pos
