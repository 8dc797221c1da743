/*
 * Answers how a check is paid from its `session_payments` rows, and takes settlements back. Reads
 * of what the check stands paid by filter on the standing condition, while the paid total behind
 * the status sums undone rows and their reversals too, which cancel each other. A snapshot has to
 * be read before the payments are reversed, since the reversal takes the 'close' mark off the very
 * rows the snapshot selects. Account debits are given back by a separate call, so a caller doing
 * both needs one transaction around them, or a failure leaves the check half undone.
 */
#include "pos/payments/payment_status.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pos/accounts/ar_store.hpp"
#include "pos/payments/payment_rows.hpp"
#include "pos/payments/session_close.hpp"
#include "pos/payments/settlement_math.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/known_rows.hpp"
#include "util/money.hpp"
#include "util/record.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {

// Both paid figures are clamped before they are taken off the stored total. With a total of 200,
// 50 by QR and rows summing to 120, 30 remains; rows summing to 170 leave 0 instead of -20.
Result<SessionPaymentStatus> session_payment_status(db::Db& db, std::int64_t session_id) {
  Session check = TRY(session_get(db, session_id));
  SessionPaymentStatus s;
  s.total = check.total;
  s.online_paid = round2(std::min(check.total, std::max(check.online_paid, 0.0)));
  double paid = TRY_CTX(session_paid_total(db, session_id), "önceki tahsilatlar okunamadı");
  s.prepaid = round2(std::max(paid, 0.0));
  s.remaining = round2(std::max(check.total - s.online_paid - s.prepaid, 0.0));
  s.closed = check.status == "closed";
  return s;
}

Result<std::vector<PaymentBreakdownRow>> session_payment_breakdown(db::Db& db, std::int64_t session_id) {
  // Built once, because the condition spliced in is a constant. Grouping by provider too gives a
  // method used with two providers two rows, and a group whose amounts cancel out is still listed,
  // with 0.
  static const std::string sql = fmt::format(
      "SELECT method, SUM(amount), meal_card_provider FROM session_payments WHERE session_local_id = ?1 AND {} "
      "GROUP BY method, meal_card_provider ORDER BY method",
      kStandingPayment);
  auto st = TRY(db.query(sql, session_id));
  std::vector<PaymentBreakdownRow> rows;
  while (TRY(st.step())) {
    rows.push_back({TRY(columns::text(st, 0)), TRY(columns::f64(st, 1)), TRY(columns::opt_text(st, 2))});
  }
  return rows;
}

Result<bool> session_ar_debits_reverse(db::Db& db, std::int64_t session_id, std::string_view note) {
  // A charge an account payment made before the close is not the close's: it stays with the payment.
  std::vector<ArSessionDebit> debits;
  {
    // The debits are collected in full and the statement ends with this block, so the inserts
    // below never write to `ar_transactions` while it is still being read.
    auto st = TRY(
        db.query("SELECT t.local_id, t.account_local_id, t.amount FROM ar_transactions t WHERE t.session_local_id = ?1 "
                 "AND t.kind = 'debit' AND NOT EXISTS (SELECT 1 FROM session_payments p WHERE p.session_local_id = ?1 "
                 "AND p.close_entry IS NULL AND p.ar_uid = t.uid) ORDER BY t.local_id",
                 session_id));
    while (TRY(st.step())) debits.push_back(TRY(ar_session_debit_row(st)));
  }
  std::string now = now_store();
  bool reversed = false;
  for (const auto& debit : debits) {
    double amount = round2(debit.amount);
    std::string uid = ar_reversal_uid(debit.local_id);
    TRY(
        db.run("INSERT OR IGNORE INTO ar_transactions(account_local_id, kind, amount, session_local_id, note, "
               "created_at, uid) "
               "VALUES(?1, 'credit', ?2, ?3, ?4, ?5, ?6)",
               debit.account_local_id, amount, session_id, note, now, uid));
    // No changed row means the credit's uid was there already: this debit was given back earlier,
    // and going on would lower the balance twice. For a debit of 120.50 on a balance of 300, the
    // first run leaves 179.50 and a repeated one stops here. The count has to be read before the
    // next write replaces it.
    if (db.changes() == 0) continue;
    TRY(db.run("UPDATE ar_accounts SET balance = ROUND(balance - ?2, 2), updated_at = ?3 WHERE local_id = ?1",
               debit.account_local_id, amount, now));
    TRY(ar_tx_enqueue(db, uid));
    reversed = true;
  }
  return reversed;
}

// Tip and provider are read as plain values, so the query feeding this replaces their NULLs
// itself, as the one below does.
Result<Json> session_payment_snapshot_row(const db::Statement& st) {
  Json row = Json::object();
  row["method"] = TRY(columns::text(st, 0));
  row["amount"] = write_sorted(TRY(columns::f64(st, 1)));
  row["tip"] = write_sorted(TRY(columns::f64(st, 2)));
  row["meal_card_provider"] = TRY(columns::text(st, 3));
  return row;
}

Result<Json> session_payment_snapshot(db::Db& db, std::int64_t session_id) {
  // `rowid` settles the order of rows written at the same time.
  auto st = TRY(db.query(
      "SELECT method, amount, COALESCE(tip_amount, 0), COALESCE(meal_card_provider, '') FROM session_payments WHERE "
      "session_local_id = ?1 AND close_entry = ?2 ORDER BY created_at, rowid",
      session_id, kCloseEntryClose));
  Json rows = Json::array();
  while (TRY(st.step())) rows.push_back(TRY(session_payment_snapshot_row(st)));
  return rows;
}

Status session_close_payments_reverse(db::Db& db, std::int64_t session_id, std::string_view settled_day,
                                      PaymentsUndone which) {
  // Both statements select by this one condition, and their order matters: marking first would
  // leave the insert nothing to reverse. The new rows carry 'reversal', which neither condition
  // matches, so the update passes them by. A card row of 80 with a tip of 5 ends as 'undone' 80
  // and 5 beside 'reversal' -80 and -5.
  const std::string rows = which == PaymentsUndone::close ? fmt::format("close_entry = '{}'", kCloseEntryClose)
                                                          : std::string(kStandingPayment);
  // 0.0 - x: a row of no amount (a tip alone) is reversed by +0.0, never by a negative zero.
  TRY(db.run(
      fmt::format("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day, "
                  "meal_card_provider, tip_amount, merged_from_session_id, close_entry) SELECT "
                  "session_local_id, method, 0.0 - amount, ?2, ?3, meal_card_provider, 0.0 - tip_amount, "
                  "merged_from_session_id, ?4 FROM session_payments WHERE session_local_id = ?1 AND {} ORDER BY id",
                  rows),
      session_id, now_store(), settled_day, kCloseEntryReversal));
  return db.run(fmt::format("UPDATE session_payments SET close_entry = ?2 WHERE session_local_id = ?1 AND {}", rows),
                session_id, kCloseEntryUndone);
}

Result<double> session_service_charge_get(db::Db& db, std::int64_t session_id) {
  // COALESCE covers only a NULL charge; a check that does not exist yields no row at all, which is
  // how the two are told apart.
  auto st = TRY(db.query("SELECT COALESCE(service_charge, 0) FROM sessions WHERE local_id = ?1", session_id));
  if (!TRY(st.step())) return fail(row_not_found(RowKind::check, session_id));
  return columns::f64(st, 0);
}

Result<std::int64_t> session_payment_method_count(db::Db& db, std::int64_t session_id) {
  // A method counts by its net sums: cash rows of 50 and -50 drop out and leave a card row of 80
  // as the only method. The tip is tested separately so that a row holding a tip alone still
  // counts.
  static const std::string sql = fmt::format(
      "SELECT COUNT(*) FROM (SELECT method FROM session_payments WHERE session_local_id = ?1 AND {} AND method != "
      "'online' GROUP BY method HAVING ABS(SUM(amount)) >= 0.005 OR ABS(SUM(tip_amount)) >= 0.005)",
      kStandingPayment);
  auto n = TRY(db.query_value<std::int64_t>(sql, session_id));
  return n.value_or(0);
}

// Decides from the rows, so a close has to insert its own payment row before calling this.
Result<std::string> session_stored_method(db::Db& db, std::int64_t session_id, std::string_view method) {
  if (method == kPaySplit) return std::string(method);
  static const std::string sql = fmt::format(
      "SELECT method FROM session_payments WHERE session_local_id = ?1 AND {} AND method != 'online' GROUP BY method "
      "HAVING ABS(SUM(amount)) >= 0.005 OR ABS(SUM(tip_amount)) >= 0.005 LIMIT 2",
      kStandingPayment);
  // Two names are enough to tell one method from several, hence the LIMIT 2. A standing 40 in cash
  // and a close of 60 by card give two, and the check is stored as split.
  std::vector<std::string> methods;
  {
    auto st = TRY(db.query(sql, session_id));
    while (TRY(st.step())) methods.push_back(TRY(columns::text(st, 0)));
  }
  // A check that took nothing at its close (settled before it, or by QR alone) is paid the way it was settled.
  std::string stored = methods.size() >= 2   ? std::string(kPaySplit)
                       : methods.size() == 1 ? methods[0]
                                             : std::string(method);
  // Nothing is written when the methods agree, so the caller must already have put `method` on the
  // check.
  if (stored != method) {
    TRY(db.run("UPDATE sessions SET payment_method = ?2 WHERE local_id = ?1", session_id, stored));
  }
  return stored;
}

Result<double> session_payment_amount_first(db::Db& db, std::int64_t session_id) {
  static const std::string sql = fmt::format(
      "SELECT amount FROM session_payments WHERE session_local_id = ?1 AND {} ORDER BY id", kStandingPayment);
  // One step only: standing rows of 40 and 60 answer 40, the one with the lowest id, not their
  // sum.
  auto st = TRY(db.query(sql, session_id));
  if (!TRY(st.step())) return fail("adisyonun tahsilatı bulunamadı: {}", session_id);
  return columns::f64(st, 0);
}

// An empty optional means the check exists and its method is NULL.
Result<std::optional<std::string>> session_payment_method_get(db::Db& db, std::int64_t session_id) {
  auto st = TRY(db.query("SELECT payment_method FROM sessions WHERE local_id = ?1", session_id));
  if (!TRY(st.step())) return fail(row_not_found(RowKind::check, session_id));
  return columns::opt_text(st, 0);
}

}  // namespace morvika::pos
