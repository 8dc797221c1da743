/*
 * Checks, books and reads back drawer movements. cash_movement_add first judges its input without
 * the database, then looks for an earlier row with the same key, then requires an open day and a
 * cashier, and ends in a single INSERT. cash_movement_load_editable is the gate the edit and
 * delete commands pass before they write. cash_movement_reason_check serves both paths: it refuses
 * unlisted reasons on a new booking, and on a stored row it tells the screen's own movements from
 * those that other flows wrote.
 */
#include "pos/cash/cash_movement.hpp"

#include <algorithm>
#include <cmath>

#include "pos/day/day_session.hpp"
#include "pos/shift/shift.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/meta.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& reasons, std::string_view reason) {
  return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
}

}  // namespace

Result<double> cash_movement_amount_check(double amount) {
  constexpr std::string_view kNotPositive = "tutar pozitif olmali";
  constexpr std::string_view kTooLarge = "kasa hareketi tutarı çok büyük (en fazla 1.000.000 TL)";
  auto lira = checked_lira(amount);
  // When checked_lira refuses, the raw amount picks the message: a finite value above 0 is
  // reported as too large, while NaN, an infinity or a negative amount gets the not-positive text.
  if (!lira) return fail(std::string(std::isfinite(amount) && amount > 0.0 ? kTooLarge : kNotPositive));
  // Tested on the rounded value: 0.004 is above 0 as typed but becomes 0.00 and is refused.
  if (!(*lira > 0.0)) return fail(std::string(kNotPositive));
  // Also on the rounded value: 999999.996 becomes 1000000.00 and is refused, 999999.99 passes.
  if (*lira >= kCashMovementLimitLira) return fail(std::string(kTooLarge));
  return *lira;
}

// The kind picks the list, so "diger" passes with either kind but "kasa_transfer" passes with
// paid_out alone. An unknown kind returns before a reason is looked at.
Status cash_movement_reason_check(std::string_view kind, std::string_view reason) {
  bool ok = false;
  if (kind == kCashPaidIn) {
    ok = listed(kCashInReasons, reason);
  } else if (kind == kCashPaidOut) {
    ok = listed(kCashOutReasons, reason);
  } else {
    return fail("gecersiz hareket tipi: {}", quote_for_log(kind));
  }
  if (!ok) return fail("gecersiz gerekce: '{}'", quote_for_log(reason));
  return {};
}

Result<std::int64_t> cash_movement_add(db::Db& db, std::string_view kind, std::string_view reason,
                                       std::optional<std::string_view> note, double amount,
                                       std::optional<std::string_view> idem_uid) {
  TRY(cash_movement_reason_check(kind, reason));
  // Judged after rounding: 0.001 would otherwise pass as positive and be stored as 0.00.
  double rounded = std::isfinite(amount) ? round2(amount) : 0.0;
  // NaN and the infinities were turned into 0.0 above and end here too. The upper limit is not
  // tested in this function; it belongs to cash_movement_amount_check.
  if (!(rounded > 0.0)) return fail("tutar pozitif olmali");

  // A blank key becomes none, which skips the lookup: such calls book a new row each time.
  auto key = trimmed_nonblank(idem_uid);
  if (key) {
    // Must stay ahead of the day and login checks, so that a retry still gets its id after the day
    // has closed or the cashier has logged out.
    auto existing = TRY(db.query_value<std::int64_t>("SELECT local_id FROM cash_movements WHERE idem_uid = ?1", *key));
    if (existing) return *existing;
  }
  auto day = TRY(day_current(db));
  if (!day) return fail("gun kapali — kasa hareketi eklenemez");
  TRY(ensure_cashier_logged_in(db));
  auto staff_id = active_staff_id_get(db);
  auto shift = TRY(shift_current(db));
  // An open shift is not required: without one the movement belongs to the day alone.
  std::optional<std::int64_t> shift_id;
  if (shift) shift_id = shift->id;

  TRY(
      db.run("INSERT INTO cash_movements(kind, amount, reason, note, staff_id, day_session_id, shift_id, created_at, "
             "idem_uid) "
             "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
             kind, rounded, reason, note, staff_id, day->id, shift_id, now_store(), key));
  // Reports the latest insert on this connection, so no other insert may come between.
  return db.last_insert_rowid();
}

Result<CashMovementRow> cash_movement_load_editable(db::Db& db, std::int64_t local_id) {
  auto st = TRY(
      db.query("SELECT kind, amount, reason, note, day_session_id FROM cash_movements WHERE local_id = ?1", local_id));
  if (!TRY(st.step())) return fail("kasa hareketi bulunamadı (#{})", local_id);
  CashMovementRow row;
  std::tie(row.kind, row.amount, row.reason, row.note, row.day_session_id) =
      st.row<std::string, double, std::string, std::optional<std::string>, std::int64_t>();

  auto day = TRY(day_current(db));
  if (!day) return fail("gün kapalı — kasa hareketi düzenlenemez");
  if (row.day_session_id != day->id) {
    return fail(
        "yalnız BUGÜNÜN açık gününe ait kasa hareketleri düzenlenebilir/silinebilir — kapalı bir günün hareketi "
        "dondurulmuştur (Z-raporuyla uyuşmazlık riski)");
  }
  // The reason check works as a test of origin here: 'cross_day_refund' is in neither list, so
  // such a row is refused although it belongs to the open day.
  if (!cash_movement_reason_check(row.kind, row.reason)) {
    return fail(
        "'{}' özel bir düzeltme kaydıdır (cross-gün düzeltme/iade) — bu ekrandan düzenlenemez/silinemez; kendi "
        "düzeltme akışını kullanın",
        row.reason);
  }
  // A deleted expense no longer holds its movement, hence the deleted_at condition.
  auto expense = TRY(db.query_value<std::int64_t>(
      "SELECT local_id FROM expenses WHERE cash_movement_id = ?1 AND deleted_at IS NULL", local_id));
  if (expense) {
    return fail(
        "POS_ERR:EXPENSE_LINKED:Bu kasa çıkışı bir gider kaydına bağlı (gider #{}) — buradan düzenlenemez/silinemez; "
        "Gider sayfasından iptal edin (kasa da geri alınır)",
        *expense);
  }
  return row;
}

Result<std::vector<CashMovement>> cash_movements_of_day(db::Db& db, std::int64_t day_session_id) {
  // The LEFT JOIN keeps movements without a cashier, and COALESCE turns their missing name into ""
  // because staff_name is read as a plain string.
  auto st = TRY(
      db.query("SELECT m.local_id, m.kind, m.amount, m.reason, m.note, m.staff_id, COALESCE(s.name, ''), m.created_at "
               "FROM cash_movements m LEFT JOIN staff s ON s.id = m.staff_id WHERE m.day_session_id = ?1 "
               "ORDER BY m.local_id DESC",
               day_session_id));
  std::vector<CashMovement> out;
  while (TRY(st.step())) {
    CashMovement m;
    std::tie(m.local_id, m.kind, m.amount, m.reason, m.note, m.staff_id, m.staff_name, m.created_at) =
        st.row<std::int64_t, std::string, double, std::string, std::optional<std::string>, std::optional<std::int64_t>,
               std::string, std::string>();
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace morvika::pos
