// Correcting a counter order after it was taken, from the queue screen: rewriting its whole content (lines,
// discount, payment) or only switching its payment method. Both keep the order's identity, queue number,
// status, day and payment status, raise its revision by one (the cloud orders its updates by it) and give
// back a customer-account charge when the order leaves the account. Table orders (no queue number) are
// never changed here.
//
// Both run on the caller's locked connection and open their own transaction: call them outside one. The
// edit's caller queues the "order.update" row afterwards; the switch queues it in its own transaction.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/counter/counter_method.hpp"
#include "pos/records/answers.hpp"
#include "pos/records/inputs.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Rewrites the counter order from `input` and answers it as stored afterwards. Refusals before the order row
// is read: the void right, nobody logged in while cashiers exist (LOGIN_REQUIRED), no lines, an invalid line or an unavailable added one, a method other than "kart",
// "nakit", "parcali" and "meal_card". Then: no such order, a void order, no queue number, a closed day, a
// refund. A paid order may be edited. The discount is a manual one above 0, else the order's coupon while
// the subtotal is unchanged (capped to it), else the automatic campaign, else the manual type and value as
// given; a manual discount beyond the cashier's limit needs `approver_pin` of a manager. Cash is rounded to
// the `cash_rounding` step for "nakit" only. In one transaction: the lines as below with their stock, the
// order's money columns (an edit without an approval keeps the stored approver), the
// reversal of an account charge, and the fiscal "sale_amend" event.
//
// What was sold stays as it was sold. A new line that is the same product at the same unit price with the same
// modifiers as a live line of the order keeps that line (each stored line kept once, in order): its row, business,
// VAT rate, price, cost per unit and stock use stay, its quantity, note, allergy note, way of payment, service
// type and campaign share follow the input, and only the units it gains or loses move stock, as it was sold. A
// line of the order the input does not keep gives back what it took and is removed; only a line the input adds
// (or changes) is held to today's menu (its availability here, its price by the caller), reads its business, VAT
// rate and cost from it and takes stock by today's recipe.
Result<Order> counter_order_edit(db::Db& db, std::int64_t order_id, const EditOrderInput& input,
                                 const PinCheck& approver_pin);

// The lines of `items` that an edit of the order would add rather than keep (see counter_order_edit), for the
// checks that hold new lines to today's menu. An unknown order keeps nothing.
Result<std::vector<NewOrderItemInput>> counter_edit_added_lines(db::Db& db, std::int64_t order_id,
                                                                const std::vector<NewOrderItemInput>& items);

// Switches a live counter order's payment method to "nakit", "kart", "meal_card" or "parcali", booking it as
// a counter sale of that method would be: over its subtotal less its discount, cash-rounded for "nakit" only,
// shared out by counter_payment_columns (a "parcali" without amounts puts the whole total on the cash side).
// In one transaction: an account charge reversed once, the columns written with the lines' own methods
// dropped (counter_payment_rebook: the audit row, and a "sale_amend" event when a recorded sale's total
// moved), and the cloud's row queued by `queue_update`. Refusals, first one wins: the void right, no cashier,
// another method, a paid order of a closed day (an order still to collect is on no closed day), no such live
// counter order, then the split's and the provider's own. The same method again is switched all the same.
Status counter_order_payment_method_change(db::Db& db, std::int64_t order_id, const CounterPaymentChoice& choice,
                                           const OrderOutbox& queue_update);

}  // namespace morvika::pos
