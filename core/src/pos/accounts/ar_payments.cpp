/*
 * Books collections and manual debits on an account: each adds a ledger row and moves the stored
 * balance by the same amount in one transaction. A collection lowers the balance and a debit
 * raises it. A collection may carry a key that becomes the row's uid, so repeating it meets the
 * existing row and leaves the balance alone. Both check their input first, then insert, update the
 * balance, queue the row for the cloud, read the account back and commit.
 */
#include "pos/accounts/ar_payments.hpp"

#include <cmath>

#include "pos/accounts/ar_store.hpp"
#include "pos/day/day_session.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/audit.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// The texts of a ledger row and the key of a repeatable one, refused before anything is read.
Status check_ledger_texts(const std::optional<std::string>& note, const std::optional<std::string>& idem_uid) {
  TRY(check_optional_text(TextField::note, note));
  return check_optional_text(TextField::label, idem_uid);
}

// The collection method as stored: none, "nakit" or "kart"; cash goes into the drawer, so it needs a day.
Result<std::optional<std::string>> payment_method(db::Db& db, const std::optional<std::string>& method) {
  auto trimmed = trimmed_nonblank(method);
  if (!trimmed) return std::optional<std::string>();
  // Matching is exact after trimming: " kart " is accepted as "kart", while "Kart" is refused.
  if (*trimmed != "nakit" && *trimmed != "kart") return fail("gecersiz tahsilat yontemi: {}", quote_for_log(*trimmed));
  if (*trimmed == "nakit") TRY(ensure_day_open(db));
  return trimmed;
}

// The repeat test of a collection whose insert met an existing uid (or no live account).
Result<ArAccount> explain_ignored_payment(db::Db& db, std::int64_t account_id, double amount, const std::string& uid) {
  auto st = TRY(db.query("SELECT account_local_id, amount, kind FROM ar_transactions WHERE uid = ?1", uid));
  // With no row under this uid, the insert can't have met a conflict, so it was the test for a
  // live account that failed.
  if (!TRY(st.step())) return fail(ar_account_not_found(account_id));
  auto [other_account, other_amount, kind] = st.row<std::int64_t, double, std::string>();
  // The tolerance absorbs floating-point noise but stays below one kuruş: 125.50 against 125.50 is
  // a repeat and returns the account, whereas 125.51 differs by 0.01 and is refused as another
  // record.
  if (other_account == account_id && kind == "credit" && std::abs(round2(other_amount) - amount) <= 0.004) {
    return ar_account_get(db, account_id);
  }
  return fail("idempotency anahtari cakisti: bu anahtarla FARKLI bir kayit zaten islendi");
}

}  // namespace

Result<ArAccount> ar_record_payment(db::Db& db, std::int64_t account_id, double amount,
                                    const std::optional<std::string>& method, const std::optional<std::string>& note,
                                    const std::optional<std::string>& idem_uid) {
  double rounded = TRY(checked_positive_lira(amount, "tahsilat tutarı pozitif olmalı"));
  TRY(check_ledger_texts(note, idem_uid));
  TRY(ensure_cashier_logged_in(db));
  auto stored_method = TRY(payment_method(db, method));
  std::string now = now_store();
  auto stored_note = trimmed_nonblank(note);

  auto tx = TRY(db.begin());
  // A missing or blank key gets a fresh uid, so a collection sent twice without a key is booked
  // twice.
  std::string uid = trimmed_nonblank(idem_uid).value_or(store_new_uuid());
  // The account test and the insert are one statement. It adds no row, and raises no error, both
  // when the account is missing or deleted and when the uid exists; the change count below catches
  // the two cases together.
  TRY(
      db.run("INSERT INTO ar_transactions(account_local_id, kind, amount, order_local_id, note, method,\n"
             "created_at, uid)\n"
             "SELECT ?1, 'credit', ?2, NULL, ?3, ?5, ?4, ?6\n"
             "WHERE EXISTS(SELECT 1 FROM ar_accounts WHERE local_id = ?1 AND deleted = 0)\n"
             "ON CONFLICT(uid) DO NOTHING",
             account_id, rounded, stored_note, now, stored_method, uid));
  if (db.changes() == 0) {
    // Leaving here skips the balance update, which is what keeps a repeated collection from being
    // subtracted twice.
    TRY(tx.rollback());
    return explain_ignored_payment(db, account_id, rounded, uid);
  }
  // A balance of 100.00 less a collection of 30.00 becomes 70.00; a collection above the balance
  // takes it below zero. Rounding at each step stops binary fractions from piling up over many
  // bookings.
  TRY(db.run("UPDATE ar_accounts SET balance = ROUND(balance - ?2, 2), updated_at = ?3 WHERE local_id = ?1", account_id,
             rounded, now));
  TRY(ar_tx_enqueue(db, uid));
  ArAccount account = TRY(ar_account_get(db, account_id));
  TRY(tx.commit());
  return account;
}

Result<ArAccount> ar_record_debit(db::Db& db, std::int64_t account_id, double amount,
                                  const std::optional<std::string>& note) {
  double rounded = TRY(checked_positive_lira(amount, "borç tutarı pozitif olmalı"));
  TRY(check_ledger_texts(note, std::nullopt));
  auto reason = trimmed_nonblank(note);
  // Checked after trimming, so a note made of blanks does not count as a reason.
  if (!reason) return fail("manuel borç için gerekçe (not) zorunludur");

  std::string now = now_store();
  auto tx = TRY(db.begin());
  // There is no key from the caller here, so each successful call books a further debit.
  std::string uid = store_new_uuid();
  TRY(
      db.run("INSERT INTO ar_transactions(account_local_id, kind, amount, order_local_id, note, method,\n"
             "created_at, uid)\n"
             "SELECT ?1, 'debit', ?2, NULL, ?3, NULL, ?4, ?5\n"
             "WHERE EXISTS(SELECT 1 FROM ar_accounts WHERE local_id = ?1 AND deleted = 0)",
             account_id, rounded, *reason, now, uid));
  // The uid is new, so an insert that added nothing points to a missing or deleted account.
  // Returning here comes before the balance is touched.
  if (db.changes() == 0) return fail(ar_account_not_found(account_id));
  TRY(db.run("UPDATE ar_accounts SET balance = ROUND(balance + ?2, 2), updated_at = ?3 WHERE local_id = ?1", account_id,
             rounded, now));
  TRY(ar_tx_enqueue(db, uid));
  // Written inside the transaction, so a debit is not committed without its audit entry, nor the
  // entry without the debit.
  TRY(audit_log_insert(db, "ar_debit", uid, account_id, std::nullopt, fmt::format("{:.2f}", rounded), *reason,
                       std::nullopt));
  ArAccount account = TRY(ar_account_get(db, account_id));
  TRY(tx.commit());
  return account;
}

}  // namespace morvika::pos
