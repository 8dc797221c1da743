/*
 * Moves part of an open check's debt to a customer account, as a ledger debit and a payment row
 * that share one uid. A request key seen before is answered with the check's present state, before
 * any other condition is tested. Otherwise the conditions on check, day, cashier and amount come
 * first, and the transaction then covers the recomputed totals, the limit check and both writes.
 * An error on the way leaves neither the debit nor the payment row behind.
 */
#include "pos/payments/account_payment.hpp"

#include <fmt/format.h>

#include <cmath>

#include "pos/accounts/ar_store.hpp"
#include "pos/day/business_day.hpp"
#include "pos/day/day_session.hpp"
#include "pos/payments/close_steps.hpp"
#include "pos/payments/interim_payment.hpp"
#include "pos/payments/payment_status.hpp"
#include "pos/payments/settlement_math.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/staff/staff_guards.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kDefaultNote = "cari kısmi tahsilat";

// The debit of a keyed account payment: the same key gives the same ledger row on every try, so a repeat
// after a lost answer finds the charge it already made.
std::string account_payment_debit_uid(std::string_view idem_uid) {
  return ar_derived_uid(fmt::format("session-account-payment:{}", idem_uid));
}

}  // namespace

Result<AccountPaymentOutcome> session_payment_account_add(db::Db& db, const AccountPaymentInput& in,
                                                          const PinCheck& approver_pin) {
  const std::int64_t id = in.session_id;
  std::optional<std::string_view> key_view;
  if (in.idem_uid) key_view = *in.idem_uid;
  // A blank key counts as no key: the debit then gets a fresh uid, and a repeated request is a new
  // charge.
  const std::optional<std::string> idem_uid = trimmed_nonblank(key_view);
  // This comes before the status check so that a retry still gets its answer when the check has
  // been closed since the first try.
  if (idem_uid && TRY(session_payment_key_seen(db, id, *idem_uid))) {
    return AccountPaymentOutcome{TRY(session_payment_status(db, id)), true};
  }

  Session check = TRY(session_get(db, id));
  if (check.status != "open") return fail("yalnız açık adisyona cari tahsilat eklenebilir");
  TRY(ensure_day_open(db));
  TRY(ensure_cashier_logged_in(db));
  const double amount = TRY(checked_positive_lira(in.amount, "tahsilat tutarı pozitif olmalı"));
  const std::string settled_day = business_date_current(db);
  std::optional<std::string_view> note_view;
  if (in.note) note_view = *in.note;
  const std::string note = trimmed_nonblank(note_view).value_or(std::string(kDefaultNote));
  // The payment row names its charge, so that a reopen of the check leaves the charge standing with it.
  const std::string debit_uid = idem_uid ? account_payment_debit_uid(*idem_uid) : store_new_uuid();

  auto tx = TRY(db.begin());
  // The stored total may lag behind the check's lines, so it is recomputed and the row read again
  // before the amount due is worked out from it.
  TRY(session_recompute_totals(db, id));
  check = TRY(session_row_get(db, id));
  const CloseAmounts due = TRY(close_amounts(db, id, check.total, check.online_paid));
  // The half-kuruş margin absorbs floating-point noise only: with 40.00 due, 40.00 passes and
  // 40.01 is refused.
  if (amount > due.due + kHalfKurus) {
    return fail("cari tahsilat kalanı aşıyor (kalan {:.2f}, girilen {:.2f})", due.due, amount);
  }
  // A refusal has already rolled `tx` back, so nothing may be written after it; the error must go
  // straight to the caller.
  TRY(ensure_account_charge_within_limit(db, tx, in.account_id, amount, approver_pin,
                                         "cari kredi limiti aşılıyor — yönetici PIN'i gerekli"));
  TRY(ar_debit_order(db, in.account_id, std::nullopt, std::nullopt, amount, id, note, debit_uid));
  TRY(
      db.run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day, idem_uid, "
             "ar_uid) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
             id, kPayAccount, amount, now_store(), settled_day, idem_uid, debit_uid));
  TRY(tx.commit());
  return AccountPaymentOutcome{TRY(session_payment_status(db, id)), false};
}

}  // namespace morvika::pos
