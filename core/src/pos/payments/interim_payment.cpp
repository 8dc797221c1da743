#include "pos/payments/interim_payment.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "pos/day/business_day.hpp"
#include "pos/day/day_session.hpp"
#include "pos/payments/payment_rows.hpp"
#include "pos/payments/payment_status.hpp"
#include "pos/payments/session_close.hpp"
#include "pos/payments/settlement_math.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/columns.hpp"
#include "util/clock.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {


std::optional<std::string> given(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return trimmed_nonblank(std::string_view(*text));
}

bool is_interim_method(std::string_view method) {
  return method == kPayCash || method == kPayCard || method == kPayMealCard;
}

// What the check still owes once its totals are brought up to date: QR payments capped at the total, then
// the payment rows. A payment sum that cannot be read is an error: taking it for 0 would let the check be
// paid twice.
Result<double> still_due(db::Db& db, std::int64_t session_id) {
  TRY(session_recompute_totals(db, session_id));
  Session check = TRY(session_row_get(db, session_id));
  double online = round2(std::min(check.total, std::max(check.online_paid, 0.0)));
  double paid = TRY_CTX(session_paid_total(db, session_id), "önceki tahsilatlar okunamadı");
  paid = round2(std::max(paid, 0.0));
  return round2(std::max(check.total - online - paid, 0.0));
}

// The one-method close of a check its payments now cover, in the last payment's method; the check's own
// service charge stays. The close makes it "parcali" when its payments took two methods or more.
Status close_covered_check(db::Db& db, std::int64_t session_id, std::string_view method,
                           const std::optional<std::string>& provider) {
  double service_charge = TRY(session_service_charge_get(db, session_id));
  std::optional<std::string_view> provider_view;
  if (provider) provider_view = *provider;
  TRY(session_close(db, session_id, method, provider_view, service_charge, std::nullopt,
                    PinCheck::unverified(PinQuery::approval(std::nullopt))));
  return {};
}

}  // namespace

Result<InterimPaymentOutcome> session_payment_add(db::Db& db, const InterimPaymentInput& in) {
  const std::int64_t id = in.session_id;
  const std::optional<std::string> idem_uid = given(in.idem_uid);
  if (idem_uid && TRY(session_payment_key_seen(db, id, *idem_uid))) {
    return InterimPaymentOutcome{TRY(session_payment_status(db, id)), true};
  }

  Session check = TRY(session_get(db, id));
  if (check.status != "open") return fail("yalnız açık adisyona ara tahsilat eklenebilir");
  if (check.payment_lock) {
    std::optional<std::string_view> since;
    if (check.payment_lock_since) since = *check.payment_lock_since;
    TRY(ensure_table_not_payment_locked(db, check.table_id, since));
  }
  TRY(ensure_day_open(db));
  TRY(ensure_cashier_logged_in(db));
  // Judged once rounded to kuruş: an amount that books nothing must not use up its key.
  const double amount = TRY(checked_positive_lira(in.amount, "tahsilat tutarı pozitif olmalı"));
  if (!is_interim_method(in.method)) return fail("ara tahsilat yöntemi nakit|kart|meal_card olmalı");
  const std::optional<std::string> provider = given(in.meal_card_provider);
  if (in.method == kPayMealCard && !provider) return fail("yemek kartı sağlayıcısı gerekli");

  const std::string settled_day = business_date_current(db);
  const std::optional<std::string> slip_no = given(in.slip_no);
  // A card slip not typed in is checked against the terminal's list later; the day reports count these.
  const bool needs_verify = in.method != kPayCash && !slip_no;
  bool covered = false;
  {
    auto tx = TRY(db.begin());
    const double remaining = TRY(still_due(db, id));
    if (amount > remaining + kHalfKurus) {
      return fail("ara tahsilat kalanı aşıyor (kalan {:.2f}, girilen {:.2f})", remaining, amount);
    }
    const double applied = round2(std::min(amount, remaining));
    TRY(
        db.run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day, "
               "meal_card_provider, txn_ref, slip_no, last4, needs_verify, idem_uid) "
               "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
               id, in.method, applied, now_store(), settled_day, provider, given(in.txn_ref), slip_no, given(in.last4),
               needs_verify ? 1 : 0, idem_uid));
    TRY(tx.commit());
    covered = remaining - applied <= kHalfKurus;
  }
  if (covered) TRY(close_covered_check(db, id, in.method, provider));
  return InterimPaymentOutcome{TRY(session_payment_status(db, id)), false};
}

Result<bool> session_payment_key_seen(db::Db& db, std::int64_t session_id, std::string_view idem_uid) {
  auto owner =
      TRY(db.query_value<std::int64_t>("SELECT session_local_id FROM session_payments WHERE idem_uid = ?1", idem_uid));
  if (!owner) return false;
  if (*owner != session_id) {
    return fail("idem_uid başka bir oturuma ait (beklenen {}, kayıtlı {}) — uid yeniden kullanılamaz", session_id,
                *owner);
  }
  return true;
}

Result<bool> session_duplicate_charge(db::Db& db, std::int64_t session_id, std::string_view method, double amount,
                                      std::int64_t window_seconds) {
  static const std::string sql = fmt::format(
      "SELECT method, amount, created_at FROM session_payments WHERE session_local_id = ?1 AND {}", kStandingPayment);
  auto st = TRY(db.query(sql, session_id));
  const auto now_time = now();
  while (TRY(st.step())) {
    if (TRY(columns::text(st, 0)) != method) continue;
    if (!(std::fabs(TRY(columns::f64(st, 1)) - amount) <= kHalfKurus)) continue;
    auto taken = parse_rfc3339(TRY(columns::text(st, 2)));
    if (!taken) continue;
    // Whole seconds, rounded down: a row stamped a fraction of a second ahead lies in the future, while one
    // taken earlier in the current second is 0 s old (a double tap).
    auto age = std::chrono::floor<std::chrono::seconds>(now_time - *taken).count();
    if (age >= 0 && age <= window_seconds) return true;
  }
  return false;
}

}  // namespace morvika::pos
