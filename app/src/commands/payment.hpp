// The payment commands' registration and the helpers of the table-service commands that take payments on a
// check and settle it: the close row every way of closing a check queues, the closing commands' answers to
// a QR payment in progress, and the bill of a check as it is printed and previewed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app_context.hpp"
#include "db/db.hpp"
#include "dispatch/command_table.hpp"
#include "pos/records/session.hpp"
#include "printer/payload.hpp"
#include "util/result.hpp"

namespace morvika::app {

// The card payment intents of the checkout and the counter sale (payment_intents.cpp): a card amount split
// into one terminal charge per business, confirmed leg by leg and bound to the sale it paid. They stay on
// the device: no outbox row, no audit row, no sync.
void register_payment_commands(CommandTable& table);

// The "session.close" payload of a check with the business day it was settled in and its close time set
// from the check's row ("settled_day", "closed_at"; null when the row has none), replacing any value the
// payload held. A payload that is JSON but not an object comes back unchanged; objects are written with
// sorted keys. Fails for text that is not JSON, and with "adisyon bulunamadi: {id}" without the check.
// The caller holds the lock.
Result<std::string> close_payload_add_settled_day(db::Db& db, std::int64_t check_id, std::string_view payload);

// Queues the close of `closed` for the cloud: a new random key, the close payload stamped with the settled
// day and close time, one "session.close" row of entity "session", committed without waiting for the disk.
// Every way a check is closed or its close corrected ends with this step. The caller holds the lock; the
// first failure is answered and nothing is queued then.
Status session_close_enqueue(db::Db& db, const pos::Session& closed);

// Whether a "session.close" row of the check was queued at or after its current close time: a repeated
// call about a closed check queues none then (a row from before a reopen does not count).
Result<bool> session_close_row_queued(db::Db& db, const pos::Session& closed);

// Refuses while a guest pays the check's table through the QR page, unless the cashier confirmed (`force`).
Status ensure_no_qr_payment_unless_forced(const pos::Session& check, bool force);

// A close's refusal as the closing commands answer it: the store's refusal of a QR lock that is not yet
// stale is explained (its message alone, without causes); every other refusal passes unchanged.
Error close_refusal(Error refusal);

// The bill of the check: its lines and totals as `check` holds them, the VAT lines as stored now. Takes the
// lock itself for its reads: the caller must not hold it.
printer::Payload check_bill_payload(const AppContext& ctx, const pos::Session& check);

// Prints the bill of a closed check on the main printer and waits for the outcome. The caller must not hold
// the lock.
Status print_check_bill(const AppContext& ctx, const pos::Session& closed);

}  // namespace morvika::app
