// What a check has been paid and what remains, its payments by method, and the reads and the account
// reversal that the payment commands (interim payments, payment refunds, the method correction, the
// reopen) need around a check's payment rows. Everything runs on the caller's locked connection and opens
// no transaction; only the reversal writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The stored total, what QR paid (capped at the total), what the payment rows paid (not below 0) and what
// remains (not below 0). A payment sum that cannot be read fails the status: a wrong `remaining` would
// have the interface collect again what was paid.
Result<SessionPaymentStatus> session_payment_status(db::Db& db, std::int64_t session_id);

// The check's standing payments (those taken before the close and the close that stands) summed per
// method and provider, by method: what the check stands paid by.
Result<std::vector<PaymentBreakdownRow>> session_payment_breakdown(db::Db& db, std::int64_t session_id);

// Reopening a check gives back what its closes charged to customer accounts: a credit for each debit of
// the check not yet reversed (the credit's uid derives from the debit, so a debit is reversed once), except
// the debits of account payments taken before the close, which stay paid. True when a credit was written
// now. Stops at the first failed write; the caller rolls back.
Result<bool> session_ar_debits_reverse(db::Db& db, std::int64_t session_id, std::string_view note);

// One payment row as the reopen records it: {"amount", "meal_card_provider" ("" when none), "method",
// "tip"}, from a row of (method, amount, tip, provider); a non-finite number is null.
Result<Json> session_payment_snapshot_row(const db::Statement& st);
// The snapshot of the rows of the close that stands (its QR row included), oldest first: what a reopen
// undoes.
Result<Json> session_payment_snapshot(db::Db& db, std::int64_t session_id);

// Which rows an undoing takes back: the close's (a reopen: the payments taken before it stay paid), or every
// row that stands (a method switch books the whole payment anew).
enum class PaymentsUndone { close, standing };

// Undoes the close that stands (or every standing row): each row is marked undone and reversed by a row of the
// opposite amount and tip booked now, on `settled_day`, so that the drawer of the span that gives the money
// back shows it given back.
Status session_close_payments_reverse(db::Db& db, std::int64_t session_id, std::string_view settled_day,
                                      PaymentsUndone which = PaymentsUndone::close);

// Single values of a check; an unknown check is an error, except for the count.
Result<double> session_service_charge_get(db::Db& db, std::int64_t session_id);
// The methods the check stands paid by: those of its standing rows that took an amount or a tip, QR left
// aside (it was paid before the till's method was chosen).
Result<std::int64_t> session_payment_method_count(db::Db& db, std::int64_t session_id);
// The method a close stores for the check, that of its standing rows: "parcali" once they were paid by two
// methods or more, the one method when there is one, and `method` as the close chose it only when no row took
// anything (QR aside). Written to the check when it is not `method`.
Result<std::string> session_stored_method(db::Db& db, std::int64_t session_id, std::string_view method);
// The amount of the check's first standing payment row; a check without one is an error.
Result<double> session_payment_amount_first(db::Db& db, std::int64_t session_id);
Result<std::optional<std::string>> session_payment_method_get(db::Db& db, std::int64_t session_id);

}  // namespace morvika::pos
