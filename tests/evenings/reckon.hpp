// The simulator's own arithmetic of money: what a sale, a close and a refund come to, reckoned from the menu,
// the settings and the steps it chose. Written here, in kuruş, never by calling the till's helpers, so that a
// till that counts a discount twice or rounds to the wrong step disagrees with it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "evenings/model.hpp"

namespace morvika::evenings {

inline constexpr Kurus kCashStep = 50;     // the tenant's cash rounding step
inline constexpr std::int64_t kDefaultBusiness = 1;

// A lira amount held as kuruş, halves away from zero.
Kurus round_half_away(double kurus_value);
// Cash due rounded to the step: a half step goes up.
Kurus cash_round(Kurus amount, Kurus step = kCashStep);
// The order discount the page asked for, on `subtotal`: a typed amount within the subtotal, a percentage of
// it (100 at most), or a coupon within it.
Kurus discount_of(const std::string& type, double value, Kurus subtotal);
// The capped proportional spread of `discount` over `amounts` by `weights`: what each amount keeps.
std::vector<Kurus> allocate_capped(const std::vector<Kurus>& amounts, const std::vector<double>& weights, Kurus discount);
// Shares of `total` by `weights`, each rounded, the last taking what the others left: they add up to it.
std::vector<Kurus> shares_of(Kurus total, const std::vector<Kurus>& weights);

// The business each line of an order sells for: its menu item's, a drink following the food of the order
// when that food is of one business (the default business when the order is all drinks).
struct RouteLine {
  std::int64_t menu_item_id = 0;
  std::int64_t given_business = 0;
  std::int64_t sold_business = 0;  // a line an edit keeps stays with the business it was sold for
};
std::vector<std::int64_t> route_businesses(const Model& m, const std::vector<RouteLine>& lines);

// An order's lines after its discount (by gross), in line order: void and emptied lines keep 0.
std::vector<Kurus> lines_after_discount(const OrderModel& o);
// The order's goods after its discount.
Kurus order_net(const OrderModel& o);
// A check's goods (its live orders after their discounts, and its QR orders) and what each order is of it
// with its share of the service charge.
Kurus check_goods(const Model& m, const CheckModel& c);
Kurus order_value_on_check(const Model& m, const CheckModel& c, const OrderModel& o);
// Each business's share of an order as sold: its lines after the discount, with the order's part of its
// check's service charge spread on them.
std::map<std::int64_t, Kurus> business_shares(const Model& m, const OrderModel& o);
// Each line's value as sold, in line order: its goods after the discount and its part of the service charge.
std::vector<Kurus> line_values(const Model& m, const OrderModel& o);

}  // namespace morvika::evenings

namespace morvika::evenings {

// The day's VAT by rate as the model reckons it from the orders it sold in the day: each order's discount
// spread over its rates (by gross, or by net when `by_net`), each check's service charge spread over its
// orders' rate amounts in order, the last taking what the others left. None when the day holds something the
// model does not price by rate (a refund, a coupon, a QR order, a written-off, merged or reopened check); a
// check still open goes on to the next day with its orders.
std::optional<std::map<double, Kurus>> day_vat(const Model& m, std::int64_t day, bool by_net);

}  // namespace morvika::evenings
