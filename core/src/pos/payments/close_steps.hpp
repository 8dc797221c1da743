// The steps the one-method close and the split close share, in the order they take them. Internal to the
// settlement store; each runs on the caller's locked connection, inside the close's transaction where it
// writes.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/db.hpp"
#include "pos/records/session.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// How the check's payment rows stand at a close: what QR already paid (capped at what the earlier rows left
// of the total), what earlier rows paid, and what remains.
struct CloseAmounts {
  double online = 0;
  double prepaid = 0;
  double due = 0;
};
// Reads the earlier payments; a failed read is an error, never 0, so a close cannot charge twice.
Result<CloseAmounts> close_amounts(db::Db& db, std::int64_t session_id, double total, double online_paid);

// A close never leaves a check paid beyond its total by the till: payments it already took above the total it
// closes at (a service charge lowered after an interim payment) must be given back first.
Status ensure_not_paid_beyond(const CloseAmounts& amounts, double total);

// A service charge lies on what the check sold: a check whose totals (recomputed) hold nothing sold, its own
// orders and its guests' QR lines alike, takes none, or the charge would be money no line, rate or business
// holds. Runs after the totals are recomputed, inside the close's transaction.
Status ensure_service_on_sale(db::Db& db, std::int64_t session_id, double service_charge);

// The close's tip: the check's tip, not below 0, rounded. A failed read is an error, never a dropped tip.
Result<double> close_tip(db::Db& db, std::int64_t session_id);

// The guards both closes run before they write, in order: a cashier is logged in, the check is neither
// merged nor written off, the table is not being paid by QR.
Status close_guards(db::Db& db, const Session& check);

// When QR paid more than what was left of the check (`total`: its total less what the till took before), an
// audit entry keeps the difference for follow-up; its failure is ignored. The split close names itself in the
// reason.
void audit_qr_overpay(db::Db& db, const Session& check, double online_paid, double total, bool split_close);

// Writes the "online" row of what QR paid, as a row of the close (or write-off) that a reopen undoes.
Status insert_online_payment(db::Db& db, std::int64_t session_id, double amount, std::string_view settled_day);

// A charge of `amount` lira to the account that would pass its credit limit needs a manager's approval: a
// typed PIN that is refused answers the PIN's own text (WRONG_PIN, PIN_THROTTLED), any other refusal
// "POS_ERR:CREDIT_LIMIT_EXCEEDED:" and `refusal`. The refusal rolls `tx`
// back before it is returned, then lets the approval count a wrong PIN outside the transaction. An unknown
// account fails with the account store's text.
Status ensure_account_charge_within_limit(db::Db& db, db::Transaction& tx, std::int64_t account_id, double amount,
                                          const PinCheck& approver_pin, std::string_view refusal);

// Charges a customer account for a check's close, asking a manager when the credit limit would be passed
// (ensure_account_charge_within_limit).
Status close_account_charge(db::Db& db, db::Transaction& tx, std::int64_t account_id, double amount,
                            std::int64_t session_id, std::string_view note, const PinCheck& approver_pin);

// Records the fiscal "sale" event of a closed check: the check's figures, `method` and `cashier`, the keys of
// `extra` that are particular to the kind of close, and the summary lines of the check's live orders and of the
// remote orders kept with it under "lines"; a check whose items belong to several businesses gets a row per business.
Status close_fiscal_event(db::Db& db, const Session& closed, std::string_view method,
                          std::optional<std::int64_t> cashier, Json extra);

// The cash-rounding step of the device: `cash_rounding` as stored, 0 when it is not a number.
double cash_rounding_step(db::Db& db);

}  // namespace morvika::pos
