// Closing a check paid with one method: the service charge is fixed, the totals recomputed, the check
// closed in the business day it is settled in and its table released; what is still to be paid becomes a
// payment row (beside an "online" row for what the guest already paid by QR), with cash rounding and the
// tip; an "account" close charges the customer account; the fiscal sale event is recorded. All of it in one
// transaction, so a close lands whole or not at all.
//
// Also here: the QR payment-lock guard that the split close, the interim payment and the table transfer
// share, and the small statements of a close. The closing command queues the "session.close" outbox row,
// prints and syncs afterwards; nothing here writes to the outbox except the account store's own rows.
//
// Every function runs on the caller's locked connection. The two closes open their own transaction and
// must be called outside one; the rest open none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/db.hpp"
#include "pos/records/session.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Settles and closes the check; answers it as read right after the close (status closed, totals
// recomputed). A check already closed is answered as it is, with no guard and no write, so a repeated close
// is harmless. The method must be exactly "nakit", "kart", "meal_card" or "account" ("gecersiz odeme
// yontemi: {method}", refused before any guard could stamp a QR lock). An account charge above the credit
// limit needs a manager ("POS_ERR:CREDIT_LIMIT_EXCEEDED:…"); a refused approval still counts a wrong PIN
// towards the PIN lock. Nothing is written when the close fails, except the first-seen time of a table's QR
// lock.
Result<Session> session_close(db::Db& db, std::int64_t session_id, std::string_view method,
                              std::optional<std::string_view> meal_card_provider, double service_charge,
                              std::optional<std::int64_t> account_id, const PinCheck& approver_pin);
Result<Session> session_close(db::Db& db, std::int64_t session_id, std::string_view method,
                              std::optional<std::string_view> meal_card_provider, double service_charge,
                              std::optional<std::int64_t> account_id, std::optional<std::string_view> approver_pin);

// While a guest pays by QR the table may not be closed: kQrPayingRefusal, until the lock is more than 600
// seconds old. A lock without a time gets the current time (the first refused attempt starts the clock) and
// is refused. The closing commands recognise the refusal by its text.
inline constexpr std::string_view kQrPayingRefusal =
    "müşteri şu an QR ile ödüyor — ödeme tamamlanmadan masa kapatılamaz";
Status ensure_table_not_payment_locked(db::Db& db, std::int64_t table_id, std::optional<std::string_view> lock_since);

// Whether at least 601 whole seconds have passed since the lock time; a time that does not parse is not
// stale.
bool payment_lock_expired(std::string_view lock_since);

// Drops every remote order of the table (closed and written-off checks leave none behind).
Status remote_orders_delete_for_table(db::Db& db, std::int64_t table_id);

// The tip entered on the check; an unknown check is an error.
Result<double> session_tip_get(db::Db& db, std::int64_t session_id);

// The sum of the check's payment rows (0 without rows).
Result<double> session_paid_total(db::Db& db, std::int64_t session_id);

}  // namespace morvika::pos
