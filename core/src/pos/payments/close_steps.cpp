/*
 * Holds the checks, sums and writes that closing a check is put together from. close_amounts
 * splits the total into what the till took earlier, what QR covers and what is still due, and the
 * paid-beyond guard works on that result. The account charge is the one step that may end the
 * caller's transaction itself, which it does when it refuses. The fiscal event comes last in the
 * path, since it reads the figures and closing time of the closed check. Amounts are lira held as
 * doubles, so comparisons between them allow half a kuruş.
 */
#include "pos/payments/close_steps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "pos/accounts/ar_store.hpp"
#include "pos/fiscal/fiscal_events.hpp"
#include "pos/payments/payment_rows.hpp"
#include "pos/payments/session_close.hpp"
#include "pos/pos_error.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/meta.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {

// Earlier till payments count first, QR fills what they left, and the rest is due. For a total of
// 100 with 30 paid earlier, QR money of 50 gives online 50 and due 20, while QR money of 80 is cut
// to 70 and leaves due 0. Negative inputs count as 0.
Result<CloseAmounts> close_amounts(db::Db& db, std::int64_t session_id, double total, double online_paid) {
  CloseAmounts a;
  double paid = TRY_CTX(session_paid_total(db, session_id), "önceki tahsilatlar okunamadı");
  a.prepaid = round2(std::max(paid, 0.0));
  // QR money that came in after the till had taken the rest is more than the check: it is no sale of it.
  a.online = round2(std::min(std::max(total - a.prepaid, 0.0), std::max(online_paid, 0.0)));
  a.due = round2(std::max(total - a.online - a.prepaid, 0.0));
  return a;
}

// Only `prepaid` needs comparing, because close_amounts has already capped the QR part at what was
// left. Payments of 110.00 on a total of 100.00 are refused.
Status ensure_not_paid_beyond(const CloseAmounts& amounts, double total) {
  if (amounts.prepaid - total <= kHalfKurus) return {};
  return fail("adisyonda alınan ödemeler ({:.2f}) adisyon toplamını ({:.2f}) aşıyor — fazlası iade edilmeden "
              "kapatılamaz",
              amounts.prepaid, total);
}

Status ensure_service_on_sale(db::Db& db, std::int64_t session_id, double service_charge) {
  if (!(service_charge > kHalfKurus)) return {};
  // Both parts are added because a check may hold only guests' QR lines and no order of its own. A
  // session without a row counts as nothing sold and is refused.
  auto sold = TRY(db.query_value<double>(
      "SELECT COALESCE(subtotal, 0) + COALESCE(remote_total, 0) FROM sessions WHERE local_id = ?1", session_id));
  if (sold.value_or(0.0) > kHalfKurus) return {};
  return fail("satış olmayan adisyona servis ücreti eklenemez — servis ücretini 0 girin");
}

Result<double> close_tip(db::Db& db, std::int64_t session_id) {
  double tip = TRY_CTX(session_tip_get(db, session_id), "bahşiş okunamadı");
  return round2(std::max(tip, 0.0));
}

Status close_guards(db::Db& db, const Session& check) {
  TRY(ensure_cashier_logged_in(db));
  if (check.status == "merged") return fail("birleştirilmiş adisyon kapatılamaz");
  if (check.status == "written_off") return fail("kayba yazılmış adisyon kapatılamaz (önce geri açın)");
  // The flag alone does not refuse the close; it only leads to the table's lock being looked up,
  // with the time the lock began when that is known.
  if (check.payment_lock) {
    std::optional<std::string_view> since;
    if (check.payment_lock_since) since = *check.payment_lock_since;
    TRY(ensure_table_not_payment_locked(db, check.table_id, since));
  }
  return {};
}

// `online_paid` must be the uncapped QR sum, not CloseAmounts::online, which cannot exceed what
// was left. QR money of 80.00 against 70.00 left records a difference of 10.00.
void audit_qr_overpay(db::Db& db, const Session& check, double online_paid, double total, bool split_close) {
  if (!(online_paid > total + kHalfKurus)) return;
  double over = round2(online_paid - total);
  std::string reason =
      split_close
          ? fmt::format("QR-tahsilat total'i {:.2f} TL asti (bolunmus kapanis), fark izlenmek uzere kaydedildi", over)
          : fmt::format("QR-tahsilat total'i {:.2f} TL asti, fark izlenmek uzere kaydedildi", over);
  (void)audit_log_insert(db, "online_paid_clamped_overpay", check.table_no, check.local_id,
                         fmt::format("{:.2f}", online_paid), fmt::format("{:.2f}", total), reason, std::nullopt);
}

Status insert_online_payment(db::Db& db, std::int64_t session_id, double amount, std::string_view settled_day) {
  return db.run(
      "INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day, meal_card_provider, "
      "close_entry) VALUES(?1, 'online', ?2, ?3, ?4, NULL, ?5)",
      session_id, amount, now_store(), settled_day, kCloseEntryClose);
}

// On success `tx` is still open and the caller goes on writing. On a limit refusal `tx` is
// finished and all the caller wrote in it is gone, so the caller has to return the error at once.
Status ensure_account_charge_within_limit(db::Db& db, db::Transaction& tx, std::int64_t account_id, double amount,
                                          const PinCheck& approver_pin, std::string_view refusal) {
  if (!TRY(ar_credit_limit_check(db, account_id, amount))) return {};
  if (ensure_manager_approval(db, approver_pin)) return {};
  // The refusal's wrong-PIN count was written inside the caller's transaction; it must outlive the
  // rollback, or the approval would allow unlimited guesses at a manager's PIN.
  TRY(tx.rollback());
  // The approval is run a second time only for its wrong-PIN count, which now lands outside the
  // transaction. Even if it passed this time, the charge would still be refused below, as there is
  // no transaction left to write it in.
  auto counted = ensure_manager_approval(db, approver_pin);
  // A PIN that was typed and refused is answered as every refused PIN is ("PIN hatalı", the lock), so the
  // manager knows to type it again rather than that one is still wanted.
  if (!counted && approver_pin.query.pin && !approver_pin.held_back) return fail(std::move(counted.error()));
  return fail(pos_error(pos_err::kCreditLimitExceeded, refusal));
}

Status close_account_charge(db::Db& db, db::Transaction& tx, std::int64_t account_id, double amount,
                            std::int64_t session_id, std::string_view note, const PinCheck& approver_pin) {
  TRY(ensure_account_charge_within_limit(db, tx, account_id, amount, approver_pin,
                                         "cari kredi limiti aşılıyor — kapanış için yönetici PIN'i gerekli"));
  return ar_debit_order(db, account_id, std::nullopt, std::nullopt, amount, session_id, note);
}

Status close_fiscal_event(db::Db& db, const Session& closed, std::string_view method,
                          std::optional<std::int64_t> cashier, Json extra) {
  Json payload = std::move(extra);
  // The shared keys are set after `extra` is taken over, so a key of the same name in `extra` is
  // overwritten.
  payload["kind"] = "sale";
  payload["source"] = "table";
  payload["table_no"] = closed.table_no;
  payload["subtotal"] = write_sorted(closed.subtotal);
  payload["service_charge"] = write_sorted(closed.service_charge);
  payload["total"] = write_sorted(closed.total);
  payload["payment_method"] = method;
  payload["staff_id"] = write_sorted(cashier);
  payload["closed_at"] = write_sorted(closed.closed_at);
  // Void orders are left out here, so `closed` must come with its orders loaded; otherwise the
  // event's lines would lack them.
  std::vector<std::int64_t> live;
  for (const auto& o : closed.orders) {
    if (o.status != "void") live.push_back(o.local_id);
  }
  payload["lines"] = write_sorted(TRY(fiscal_check_lines_by_vat_rate(db, closed.local_id, live)));
  // Unlike the audit entry, a failure here is returned, so a close that passes it on does not
  // commit without its fiscal event.
  TRY(fiscal_check_events_record(db, "sale", closed, payload));
  return {};
}

double cash_rounding_step(db::Db& db) {
  return parse_opt_f64(meta_get(db, "cash_rounding")).value_or(0.0);
}

}  // namespace morvika::pos
