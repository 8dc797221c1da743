/*
 * Corrects how a check was paid, on a closed check and on one still open. For a closed check the
 * guards run first, then the manager's approval, and then one transaction undoes the payment row,
 * books a new one and updates the check. For an open check part of what a method took is given
 * back as a negative row, so the sums over the payment rows come down by themselves. Both read
 * what they need of the old state before they write, and both answer with the state read again
 * after the commit.
 */
#include "pos/payments/payment_corrections.hpp"

#include <fmt/format.h>

#include <cmath>

#include "pos/day/business_day.hpp"
#include "pos/day/day_session.hpp"
#include "pos/fiscal/fiscal_events.hpp"
#include "pos/orders/order_amend.hpp"
#include "pos/payments/close_steps.hpp"
#include "pos/payments/payment_rows.hpp"
#include "pos/payments/payment_status.hpp"
#include "pos/payments/settlement_math.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/outbox.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// The methods a correction or a refund may name. Account and online are left out, so a request for
// one of them is refused before a manager is asked.
bool is_till_method(std::string_view method) {
  return method == kPayCash || method == kPayCard || method == kPayMealCard;
}

// Only a check paid by one row of a till method can have its method swapped in place; anything else is
// undone by reopening and closing again.
Status ensure_single_till_payment(db::Db& db, std::int64_t session_id) {
  // SUM over no rows is NULL in SQL; COALESCE makes it 0, so a check without payments reads as 0,
  // 0, 0.
  static const std::string sql = fmt::format(
      "SELECT COUNT(*), COALESCE(SUM(method = 'account'), 0), COALESCE(SUM(method = 'online'), 0) FROM "
      "session_payments WHERE session_local_id = ?1 AND {}",
      kStandingPayment);
  auto st = TRY(db.query(sql, session_id));
  // An aggregate without GROUP BY yields exactly one row even when nothing matches, so only an
  // error needs handling here.
  TRY(st.step());
  const auto [rows, account, online] = st.row<std::int64_t, std::int64_t, std::int64_t>();
  constexpr std::string_view kReopen = "bölünmüş/parçalı ya da cari kapanış — geri açıp yeniden kapatın";
  if (rows == 0) return fail("bu adisyonda tahsilat kaydı yok (online/kayıp kapanış) — düzeltilemez");
  // Past this test there is exactly one row, so the online count can only be 0 or 1. A single
  // online row counts as 1, 0, 1: it passes here and is refused by the next line with its own
  // message.
  if (rows >= 2 || account == 1) return fail(std::string(kReopen));
  if (online == 1) return fail("online (PayTR/QR) tahsilat kasa yöntemine çevrilemez — geri açıp yeniden kapatın");
  return {};
}

// The new method, its row's amount and the check's rounding difference, in one transaction with the audit
// row. Cash is rounded to the till's step; leaving cash takes the rounding back to the exact total.
Status rewrite_payment_method(db::Db& db, const Session& check, std::string_view previous, std::string_view method,
                              const std::optional<std::string>& provider, std::optional<std::int64_t> approver) {
  auto tx = TRY(db.begin());
  // What each business's sale was filed at, so that the ledger hears how the switch moved it (cash rounding).
  const auto filed = fiscal_check_business_sales(db, check.local_id);
  // A step of 0 or less means cash is not rounded; the new row then takes the old amount whichever
  // way the method moves.
  const double step = cash_rounding_step(db);
  const double old_amount = TRY(session_payment_amount_first(db, check.local_id));
  const bool to_cash = method == kPayCash && step > 0;
  // Card to meal card keeps the amount as booked. With rounding on, a switch into or out of cash
  // computes it from the check's total instead: if cash_round makes 87.50 of 87.30, the switch to
  // cash books 87.50 and the switch back to card books 87.30.
  double new_amount = old_amount;
  if (to_cash) {
    new_amount = cash_round(check.total, step);
  } else if (previous == kPayCash && step > 0) {
    new_amount = round2(check.total);
  }
  // The row that stands is undone and given back now, and the check is booked anew by the new method beside it,
  // as a reopen and a close would: the shift that took the payment keeps it, the shift that corrects it holds
  // the correction.
  static const std::string standing = fmt::format(
      "SELECT COALESCE(tip_amount, 0), merged_from_session_id FROM session_payments WHERE session_local_id = ?1 AND "
      "{} ORDER BY id",
      kStandingPayment);
  // The tip and the merge origin pass from the old row to the new one. They must be read before
  // the reversal, since the query looks only at rows that stand.
  double tip = 0;
  std::optional<std::int64_t> merged_from;
  {
    auto st = TRY(db.query(standing, check.local_id));
    if (!TRY(st.step())) return fail("adisyonun tahsilatı bulunamadı: {}", check.local_id);
    tip = TRY(columns::f64(st, 0));
    merged_from = TRY(columns::opt_i64(st, 1));
  }
  const std::string day = business_date_current(db);
  TRY(session_close_payments_reverse(db, check.local_id, day, PaymentsUndone::standing));
  // Booked after the reversal: a row inserted earlier would stand beside the old one and be undone
  // with it.
  TRY(
      db.run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day, "
             "meal_card_provider, tip_amount, merged_from_session_id, close_entry) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, "
             "?8, ?9)",
             check.local_id, method, new_amount, now_store(), day, provider, tip, merged_from, kCloseEntryClose));
  // The check keeps the gap between the cash booked and its exact total: 87.50 taken for 87.30
  // stores 0.20. Without rounding it stores 0, which clears what an earlier cash close left there.
  const double rounding_diff = to_cash ? round2(cash_round(check.total, step) - round2(check.total)) : 0.0;
  TRY(db.run("UPDATE sessions SET cash_rounding_diff = ?2 WHERE local_id = ?1", check.local_id, rounding_diff));
  TRY(db.run("UPDATE sessions SET payment_method = ?2 WHERE local_id = ?1", check.local_id, method));
  // The check passed in was loaded before the two updates above, so its rounding difference is
  // still the old one and fills "previous", while the outer fields carry the new values.
  const Json amend{{"kind", "sale_amend"},
                   {"change", "payment_method"},
                   {"source", "table"},
                   {"table_no", check.table_no},
                   {"amended_at", now_store()},
                   {"payment_method", std::string(method)},
                   {"meal_card_provider", write_sorted(provider)},
                   {"total", write_sorted(check.total)},
                   {"cash_rounding_diff", write_sorted(rounding_diff)},
                   {"previous",
                    Json{{"payment_method", std::string(previous)},
                         {"cash_rounding_diff", write_sorted(check.cash_rounding_diff)}}}};
  TRY(fiscal_check_amend_record(db, check, filed, amend));
  TRY(audit_log_insert(db, "change_payment", check.table_no, check.local_id, previous, method, "ödeme tipi düzeltme",
                       approver));
  // A step that fails returns before this commit, so the reversal, the new row, the check, the
  // ledger record and the audit row take effect together or not at all.
  return tx.commit();
}

}  // namespace

// Runs the guards, then the approval, then rewrite_payment_method. The approval comes after the
// guards and the no-change exit, so the PIN is judged only when there is something to write.
Result<PaymentMethodChange> session_payment_method_change(db::Db& db, std::int64_t session_id,
                                                          std::string_view new_method,
                                                          const std::optional<std::string>& meal_card_provider,
                                                          const PinCheck& approver_pin) {
  // Asked before the check is loaded, so an id with no unsent close row gets this answer whether
  // or not the check exists.
  if (TRY(outbox_count_unsent(db, "session", session_id, "session.close")) == 0) {
    return fail("Kapanış buluta işlendi — ödeme tipini düzeltmek için adisyonu geri açıp yeniden kapatın.");
  }
  PaymentMethodChange change{TRY(session_get(db, session_id)), false};
  // A reference into the answer, not a copy: reloading change.check below also changes what this
  // name shows, so the rewrite, which needs the old values, has to come first.
  const Session& check = change.check;
  if (check.status != "closed") return fail("yalnız kapanmış adisyonun ödeme tipi düzeltilebilir");
  // What was paid back went back the way the close took it: the way cannot change after it.
  TRY(ensure_check_not_refunded(db, session_id,
                                "İade uygulanmış siparişi olan adisyonun ödeme tipi değiştirilemez (iade, "
                                "alınan yöntemle geri ödendi)"));
  TRY(ensure_closed_in_open_day(
      db, check.closed_at,
      {"gun kapali — duzeltilemez", "adisyonun kapanış zamanı bulunamadı — düzeltilemez",
       "bu adisyon önceki bir Z'de kapandı — önce o Z'yi geri açın (geçmiş gün için düzeltme kaydı)"}));
  if (!is_till_method(new_method)) return fail("düzeltilecek yöntem nakit|kart|meal_card olmalı (cari için geri açın)");
  std::optional<std::string_view> provider_view;
  if (meal_card_provider) provider_view = *meal_card_provider;
  // A blank provider becomes none here. That decides both the meal card refusal and whether a
  // repeated method counts as no change.
  const std::optional<std::string> provider = trimmed_nonblank(provider_view);
  if (new_method == kPayMealCard && !provider) return fail("yemek kartı sağlayıcısı gerekli");
  TRY(ensure_single_till_payment(db, session_id));

  auto stored =
      db.query_value<std::string>("SELECT COALESCE(payment_method, '') FROM sessions WHERE local_id = ?1", session_id);
  // A check without a stored method reads as empty text, which equals no till method, so the
  // correction goes on.
  const std::string previous = stored && *stored ? **stored : std::string();
  // Cash to cash without a provider stops here. Meal card to meal card has a provider by now, so
  // it goes on and can replace a wrongly entered one.
  if (previous == new_method && !provider) return change;

  const std::optional<std::int64_t> approver = TRY(ensure_manager_approval(db, approver_pin));
  TRY(rewrite_payment_method(db, check, previous, new_method, provider, approver));
  change.check = TRY(session_get(db, session_id));
  change.changed = true;
  return change;
}

// Checks the request against the net of one method, not of the whole check: money taken by card
// cannot be given back as cash unless cash was taken too.
Result<SessionPaymentStatus> session_payment_refund(db::Db& db, std::int64_t session_id, double amount,
                                                    std::string_view method, std::string_view reason,
                                                    const PinCheck& approver_pin) {
  const Session check = TRY(session_get(db, session_id));
  if (check.status != "open") return fail("yalnız açık adisyonda ara tahsilat iadesi yapılabilir");
  TRY(ensure_day_open(db));
  TRY(ensure_cashier_logged_in(db));
  const double refund = TRY(checked_positive_lira(amount, "iade tutarı pozitif olmalı"));
  if (!is_till_method(method)) return fail("iade yöntemi nakit|kart|meal_card olmalı");
  // Trimmed before the test, so a reason of spaces alone is refused, and the audit row gets the
  // trimmed text.
  const std::string why(trim_ws(reason));
  if (why.empty()) return fail("iade gerekçesi zorunlu");

  // What the method took net, earlier refunds counted; an unreadable sum allows no refund at all.
  auto sum = db.query_value<double>(
      "SELECT COALESCE(SUM(amount), 0) FROM session_payments WHERE session_local_id = ?1 AND method = ?2", session_id,
      method);
  // Earlier refunds are negative rows of the same method, so the plain sum is already net: 80.00
  // taken and 30.00 given back leave 50.00. A further 50.00 is allowed, 50.01 is not.
  const double net = round2(sum && *sum ? **sum : 0.0);
  if (refund > net + kHalfKurus) return fail("iade tutarı bu yöntemde alınmış net tahsilatı ({:.2f}) aşıyor", net);
  const std::optional<std::int64_t> approver = TRY(ensure_manager_approval(db, approver_pin));

  const std::string settled_day = business_date_current(db);
  auto tx = TRY(db.begin());
  // The minus sign is what makes this row a refund; the next call's sum sees it and allows that
  // much less.
  TRY(db.run(
      "INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day) VALUES(?1, ?2, ?3, ?4, "
      "?5)",
      session_id, method, -refund, now_store(), settled_day));
  // The audit row holds the method's net before and after: a refund of 30.00 from 80.00 is logged
  // as 80.00 and 50.00.
  TRY(audit_log_insert(db, "refund_session_payment", fmt::format("Masa {} adisyon", check.table_no), session_id,
                       fmt::format("{:.2f}", net), fmt::format("{:.2f}", round2(net - refund)), why, approver));
  TRY(tx.commit());
  return session_payment_status(db, session_id);
}

}  // namespace morvika::pos
