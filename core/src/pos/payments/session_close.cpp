/*
 * Turns an open check into a closed one with its payment rows, and guards tables on which a guest
 * is paying by QR. Refusals that need no recomputed total come before the transaction; inside it
 * the check is closed first, then the amount due is worked out from the recomputed totals, booked,
 * charged to an account if need be and recorded as a fiscal event. Later steps depend on the rows
 * of earlier ones, so their order is part of the logic. The other functions are single statements
 * on the same connection.
 */
#include "pos/payments/session_close.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "pos/day/business_day.hpp"
#include "pos/day/day_session.hpp"
#include "pos/payments/close_steps.hpp"
#include "pos/payments/payment_rows.hpp"
#include "pos/payments/payment_status.hpp"
#include "pos/payments/settlement_math.hpp"
#include "pos/sessions/remote_orders.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/sessions/table_online.hpp"
#include "pos/store/known_rows.hpp"
#include "pos/store/meta.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/record.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// Elapsed time is cut to whole seconds and compared with >=, so 600.9 seconds counts as 600 and
// still locks; the lock ends at 601.
constexpr double kStaleLockSeconds = 601;

// The methods one payment can settle a check with. Anything else ("parcali", "online", a typo) would be
// booked as revenue of a kind it is not, so it is refused rather than taken for card.
bool is_close_method(std::string_view method) {
  return method == kPayCash || method == kPayCard || method == kPayMealCard || method == kPayAccount;
}

}  // namespace

bool payment_lock_expired(std::string_view lock_since) {
  auto since = parse_rfc3339(lock_since);
  if (!since) return false;
  // A lock time in the future gives a negative number here and therefore counts as not expired.
  auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now() - *since).count();
  return static_cast<double>(elapsed) >= kStaleLockSeconds;
}

// Never looks up whether the table is locked: it refuses unless the given time has expired, so it
// is to be called only for a table known to be locked.
Status ensure_table_not_payment_locked(db::Db& db, std::int64_t table_id, std::optional<std::string_view> lock_since) {
  if (lock_since) {
    if (payment_lock_expired(*lock_since)) return {};
    return fail(std::string(kQrPayingRefusal));
  }
  // The time must outlive the refusal that follows. A caller that rolls this write back would find
  // no lock time on the next attempt, and the 601 seconds would never start to run.
  TRY(db.run("UPDATE tables SET payment_lock_since = ?2 WHERE id = ?1", table_id, now_store()));
  return fail(std::string(kQrPayingRefusal));
}

Status remote_orders_delete_for_table(db::Db& db, std::int64_t table_id) {
  return db.run("DELETE FROM remote_orders WHERE table_id = ?1", table_id);
}

Result<double> session_tip_get(db::Db& db, std::int64_t session_id) {
  auto tip = TRY(db.query_value<double>("SELECT COALESCE(tip, 0) FROM sessions WHERE local_id = ?1", session_id));
  if (!tip) return fail(row_not_found(RowKind::check, session_id));
  return *tip;
}

// Needs no standing condition: an undone row of 100 and its reversal of -100 add up to 0, which
// leaves the sum of the standing rows.
Result<double> session_paid_total(db::Db& db, std::int64_t session_id) {
  auto paid = TRY(db.query_value<double>(
      "SELECT COALESCE(SUM(amount), 0) FROM session_payments WHERE session_local_id = ?1", session_id));
  return paid.value_or(0.0);
}

Result<Session> session_close(db::Db& db, std::int64_t session_id, std::string_view method,
                              std::optional<std::string_view> meal_card_provider, double service_charge,
                              std::optional<std::int64_t> account_id, std::optional<std::string_view> approver_pin) {
  // A bare PIN is wrapped as not yet verified, so both overloads share one path.
  return session_close(db, session_id, method, meal_card_provider, service_charge, account_id,
                       PinCheck::unverified(PinQuery::approval(approver_pin)));
}

Result<Session> session_close(db::Db& db, std::int64_t session_id, std::string_view method,
                              std::optional<std::string_view> meal_card_provider, double service_charge,
                              std::optional<std::int64_t> account_id, const PinCheck& approver_pin) {
  Session check = TRY(session_get(db, session_id));
  if (check.status == "closed") return check;
  if (!is_close_method(method)) return fail("gecersiz odeme yontemi: {}", quote_for_log(method));
  TRY(close_guards(db, check));
  TRY(ensure_day_open(db));
  // The finite test is needed beside the sign test, because NaN < 0 is false and would let NaN
  // into the totals.
  if (!std::isfinite(service_charge) || service_charge < 0) return fail("servis ucreti negatif/gecersiz olamaz");
  std::string_view pay = method;
  std::optional<std::string> provider = trimmed_nonblank(meal_card_provider);
  if (pay == kPayMealCard && !provider) return fail("yemek kartı sağlayıcısı gerekli");
  if (pay == kPayAccount && !account_id) return fail("cari hesap seçilmedi");

  // Read once and used for the check and its payment rows alike, so a close running across the
  // change of day cannot put them on different days.
  std::string settled_day = business_date_current(db);
  double charge = round2(service_charge);
  std::optional<std::int64_t> cashier = active_staff_id_get(db);
  auto tx = TRY(db.begin());
  // The charge has to be on the check before the totals are recomputed, as the amount due is taken
  // from that new total.
  TRY(db.run("UPDATE sessions SET service_charge = ?2 WHERE local_id = ?1", session_id, charge));
  TRY(session_recompute_totals(db, session_id));
  TRY(ensure_service_on_sale(db, session_id, charge));
  TRY(
      db.run("UPDATE sessions SET status = 'closed', closed_at = ?2, payment_method = ?3, settled_day = ?4 "
             "WHERE local_id = ?1 AND status = 'open'",
             session_id, now_store(), pay, settled_day));
  // The check was no longer open when the update ran. The rollback takes back the service charge
  // and totals written just before, and the check is answered as stored.
  if (db.changes() == 0) {
    TRY(tx.rollback());
    return session_get(db, session_id);
  }
  TRY(table_set_status(db, check.table_id, "available"));
  // Has to precede the delete below, which removes the table's remote orders.
  TRY(session_remote_items_keep(db, check));
  TRY(remote_orders_delete_for_table(db, check.table_id));
  // Read before the table's online credit is ended; the steps below take the total and the QR
  // amount from this copy.
  Session closed = TRY(session_get(db, session_id));
  TRY(table_online_credit_end(db, check.table_id, check.server_id));

  CloseAmounts amounts = TRY(close_amounts(db, session_id, closed.total, closed.online_paid));
  TRY(ensure_not_paid_beyond(amounts, closed.total));
  audit_qr_overpay(db, closed, closed.online_paid, round2(closed.total - amounts.prepaid), false);
  double tip = TRY(close_tip(db, session_id));
  TRY(db.run("UPDATE sessions SET closed_by_staff_id = ?2 WHERE local_id = ?1", session_id, cashier));
  if (amounts.online > 0) TRY(insert_online_payment(db, session_id, amounts.online, settled_day));

  double step = cash_rounding_step(db);
  // Only cash is rounded. With 123.37 due and a step of 0.05, 123.35 is charged and the rounding
  // is -0.02; for the other methods it is 0.
  double charged = pay == kPayCash && step > 0 ? cash_round(amounts.due, step) : amounts.due;
  double rounding = round2(charged - amounts.due);
  // Written whatever it is: a check closed again after a reopen carries the rounding of this close only.
  TRY(db.run("UPDATE sessions SET cash_rounding_diff = ?2 WHERE local_id = ?1", session_id, rounding));
  // The answer tells what was stored: the check was read before its cash was rounded.
  closed.cash_rounding_diff = rounding;
  // A tip alone still gets a row, with amount 0. A check already paid in full and without a tip
  // gets none.
  if (charged > 0 || tip > 0) {
    TRY(
        db.run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day, "
               "meal_card_provider, tip_amount, close_entry) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
               session_id, pay, charged, now_store(), settled_day, provider, tip, kCloseEntryClose));
  }
  // Comes after the insert, since it reads the rows, and after the update that closed the check,
  // since it may replace the method written there.
  const std::string stored = TRY(session_stored_method(db, session_id, pay));

  // The customer account bears the tip as well: 250 due and a tip of 20 charge 270.
  double account_amount = round2(amounts.due + tip);
  if (pay == kPayAccount && account_id && account_amount > 0) {
    TRY(close_account_charge(db, tx, *account_id, account_amount, session_id,
                             fmt::format("Masa {} adisyon", closed.table_no), approver_pin));
  }

  // `cash_due` is the amount before rounding, whatever the method; adding `cash_rounding_diff`
  // gives what was charged.
  Json extra = Json::object();
  extra["meal_card_provider"] = write_sorted(provider);
  extra["account_id"] = write_sorted(account_id);
  extra["online_paid"] = write_sorted(amounts.online);
  extra["cash_due"] = write_sorted(amounts.due);
  extra["cash_rounding_diff"] = write_sorted(rounding);
  // Recorded before the commit, so a failing event fails the close as well.
  TRY(close_fiscal_event(db, closed, stored, cashier, std::move(extra)));
  TRY(tx.commit());
  return closed;
}

}  // namespace morvika::pos
