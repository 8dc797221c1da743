// A counter ("tezgah") sale: a whole cart sold in one call, paid at once or later. Pricing turns the cart
// into amounts (coupon, manual discount or automatic campaign, cash rounding, the split over cash, card
// and meal card); saving stores it as a counter order with the day's queue number, its lines, stock,
// account charge and fiscal event in one transaction.
//
// Everything runs on the caller's locked connection. The pricing writes nothing (a manager PIN's throttle
// count aside); the save opens its own transactions and must be called outside one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/campaign/campaign_rule.hpp"
#include "pos/records/inputs.hpp"
#include "pos/records/order_lines.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// What a priced counter sale stores.
struct CounterSalePricing {
  double subtotal = 0;
  double discount_applied = 0;
  std::optional<std::string> discount_type;  // the input's for a manual discount, "kampanya", "coupon"
  double discount_value = 0;
  std::optional<std::int64_t> campaign_id;
  std::optional<std::string> campaign_name;
  std::vector<LineShare> line_discount_shares;  // an automatic campaign's kuruş per line
  std::optional<std::int64_t> approved_by_staff_id;
  double total = 0;
  double cash_amount = 0;
  double card_amount = 0;
  double meal_amount = 0;
  std::string payment_method;  // normalised
  std::optional<double> meal_card_amount;
  std::optional<std::string> meal_card_provider;
  std::optional<std::int64_t> account_id;
  friend bool operator==(const CounterSalePricing&, const CounterSalePricing&) = default;
};

struct PricedCounterSale {
  CounterSalePricing pricing;
  std::string day;         // the business day "%Y-%m-%d" the sale counts in
  std::string created_at;  // now, RFC 3339 UTC
};

// Checks and prices the sale, first failure wins: the payment method (exact: "nakit", "kart",
// "meal_card", "parcali", "account" with an account), the lines, their availability, an open day, a
// logged-in cashier; then the discount (a coupon wins, else a manual discount above 0, else the automatic
// campaign), the cashier's discount limit for a manual discount (a manager's PIN may approve it), cash
// rounding for "nakit" only, the payment split and the meal-card provider.
Result<PricedCounterSale> counter_sale_price(db::Db& db, const CreateOrderInput& input, const PinCheck& approver_pin);

// Saves a priced sale and answers the new order's id. The local order number is taken first, in a
// transaction of its own (a failed sale leaves a gap there); then, in one transaction, the queue number,
// the order row, the pay-later mark or the account charge under `create_key`, the lines, the stock and
// the fiscal "sale" event (a pay-later order's waits for its collection).
Result<std::int64_t> counter_sale_save(db::Db& db, const CreateOrderInput& input, const PricedCounterSale& sale,
                                       std::string_view create_key);

// The counter sale already saved for this request, when the request names one (an empty id names none); the key
// of another kind of order is refused.
Result<std::optional<std::int64_t>> counter_sale_find_request(db::Db& db,
                                                              const std::optional<std::string>& client_request_id);

}  // namespace morvika::pos
