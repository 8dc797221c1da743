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
#include "pos/records/answers.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Where a failure that does not fail the caller is reported (a line on standard error).
using WarnLine = std::function<void(const std::string&)>;

// Collects a pay-later order after an open day and a logged-in cashier are confirmed. The mark (paid, now,
// in the open business day), its audit row "mark_counter_paid" and its "order.mark_paid" outbox row are
// written in one transaction, so that a failure leaves the order unpaid for a retry. True when this call
// collected the order; false when nothing changed (not pay-later, paid already, void); "siparis bulunamadi:
// {}" when no order has the id.
Result<bool> counter_order_mark_paid(db::Db& db, std::int64_t order_id);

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
