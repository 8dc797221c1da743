// After a counter sale: collecting a pay-later order and cancelling (voiding) a counter order, each with
// its guards, its audit or alert and the row that tells the cloud.
//
// Everything runs on the caller's locked connection, outside any transaction: each opens its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "pos/counter/counter_method.hpp"
#include "pos/records/answers.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Where a failure that does not fail the caller is reported (a line on standard error).
using WarnLine = std::function<void(const std::string&)>;

// Refuses what a collection cannot be booked under: a customer account (charged at a sale, never when money
// is collected), then any method but the four of counter_choice_method_check.
Status counter_collect_method_check(const CounterPaymentChoice& choice);

// Collects a pay-later order after an open day, a logged-in cashier and the method (when one is chosen) are
// confirmed. Without a method the order keeps the one recorded at the sale. With one, the order is first booked
// under it as a counter sale of that method stores it (counter_payment_columns over the subtotal less the
// discount, cash-rounded for "nakit"); when that changes what was stored, the columns are written with a new
// revision, the lines' own methods dropped, a "change_payment_method" audit row added, and `queue_update`
// queues the change for the cloud. The mark (paid, now, in the open business day), its audit row
// "mark_counter_paid", the fiscal "sale" of the order as collected (its method, amounts and time; a sale
// recorded already when the order was rung up is amended instead, when the method changed) and its
// "order.mark_paid" outbox row complete the one transaction, so that any failure leaves the order unpaid and
// as it was, for a retry. True when this call
// collected the order; false when nothing changed (not pay-later, paid already, void); "siparis bulunamadi:
// {}" when no order has the id.
Result<bool> counter_order_mark_paid(db::Db& db, std::int64_t order_id,
                                     const std::optional<CounterPaymentChoice>& choice,
                                     const OrderOutbox& queue_update);

// Cancels a live counter order: the void permission, the reason (one of the void reasons, or none), the
// login, the order (live, with a queue number: "iptal edilebilir tezgah siparisi bulunamadi: {id}"), its
// day not closed, no refunds, a manager's approval above `void_alert_threshold`; then the void with its
// stock and account effects in one transaction. Afterwards the void alert ("waste" for
// "hazirlandi_zayi") and the "order.status" outbox row, whose failure only goes to `warn`. Answers the
// voided order.
Result<Order> counter_order_cancel(db::Db& db, std::int64_t order_id, std::optional<std::string_view> reason,
                                   const PinCheck& approver_pin, const WarnLine& warn);

// Queues "order.status" telling the cloud that the counter order is void, under `key`.
Status counter_void_status_enqueue(db::Db& db, std::int64_t order_id, std::string_view key);

}  // namespace morvika::pos
