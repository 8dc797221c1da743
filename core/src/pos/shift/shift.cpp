/*
 * Opens, closes and reports on cashier shifts stored in the `shifts` table. A shift starts from a
 * counted float. Closing compares a new count with the cash expected since `opened_at`, and the X
 * report computes the same expectation without writing. Opening needs an open day, no shift
 * already open and a logged-in cashier; closing needs an open shift and a logged-in cashier. Both
 * writers read the row back by id, so the caller gets the stored values.
 */
#include "pos/shift/shift.hpp"

#include <fmt/format.h>

#include <cmath>

#include "pos/cash/cash_variance.hpp"
#include "pos/cash/window_sums.hpp"
#include "pos/day/day_session.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/settings.hpp"
#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// Formatted once, on the first call, and shared by reference afterwards. LIMIT 1 has no ordering,
// so the result is only definite while at most one row has a null `closed_at`.
const std::string& select_open_shift() {
  static const std::string sql = fmt::format("SELECT {} FROM shifts WHERE closed_at IS NULL LIMIT 1", kShiftColumns);
  return sql;
}

const std::string& select_shift_by_id() {
  static const std::string sql = fmt::format("SELECT {} FROM shifts WHERE id = ?1", kShiftColumns);
  return sql;
}

}  // namespace

// Reads by position, so an index here and the order of `kShiftColumns` must change together. The
// counted, expected and over/short amounts, the variance reason and the approver are written by
// `shift_close`, so they are absent while a shift is open.
Shift shift_from_row(const db::Statement& st) {
  Shift s;
  s.id = st.get_int(0);
  s.day_session_id = st.get_int(1);
  s.staff_id = st.get<std::optional<std::int64_t>>(2);
  s.opened_at = st.get_text(3);
  s.closed_at = st.get<std::optional<std::string>>(4);
  s.opening_float = kurus_to_lira(st.get_int(5));
  s.counted_cash = kurus_to_lira(st.get<std::optional<std::int64_t>>(6));
  s.expected_cash = kurus_to_lira(st.get<std::optional<std::int64_t>>(7));
  s.over_short = kurus_to_lira(st.get<std::optional<std::int64_t>>(8));
  s.note = st.get<std::optional<std::string>>(9);
  s.variance_reason = st.get<std::optional<std::string>>(10);
  s.approved_by_staff_id = st.get<std::optional<std::int64_t>>(11);
  return s;
}

// Finding no open shift is a success with an empty value, not an error: `shift_open` needs it
// empty, while closing and the X report turn it into their own refusal.
Result<std::optional<Shift>> shift_current(db::Db& db) {
  auto st = TRY(db.query(select_open_shift()));
  if (!TRY(st.step())) return std::optional<Shift>();
  return std::optional<Shift>(shift_from_row(st));
}

Result<Shift> shift_get(db::Db& db, std::int64_t id) {
  auto st = TRY(db.query(select_shift_by_id(), id));
  if (!TRY(st.step())) return fail("vardiya bulunamadi: {}", id);
  return shift_from_row(st);
}

Result<std::optional<double>> reopened_day_drawer(db::Db& db, const DaySession& day) {
  // The count of a day's close stays on the day when it is reopened, and the drawer goes on from it.
  if (day.closed_at || !day.counted_cash) return std::optional<double>();
  // MAX picks the latest reopen when a day was reopened several times. It returns one row even
  // when nothing matches, holding NULL, hence the test of both the outer and the inner optional.
  auto reopened_at = TRY(db.query_value<std::optional<std::string>>(
      "SELECT MAX(created_at) FROM pos_audit_log WHERE action = 'reopen_day' AND entity_id = ?1", day.id));
  if (!reopened_at || !*reopened_at) return std::optional<double>();
  // A shift opened at the very timestamp of the reopen already counts as opened since. Closed
  // shifts count too, so only the first shift after a reopen is held to the old count.
  auto shift_since = TRY(db.query_value<std::int64_t>(
      "SELECT 1 FROM shifts WHERE day_session_id = ?1 AND opened_at >= ?2 LIMIT 1", day.id, **reopened_at));
  if (shift_since) return std::optional<double>();
  const DrawerCash since = TRY(drawer_cash_since(db, **reopened_at));
  // The close's count stands in for the float, so `expected` is given zero. With 1000.00 counted
  // and 50.00 expected from the movements since, the drawer should hold 1050.00.
  return std::optional<double>(round2(*day.counted_cash + since.expected(0.0)));
}

// Offers neither a variance reason nor a PIN, so a difference on a reopened day has to be settled
// without them.
Result<Shift> shift_open(db::Db& db, std::optional<std::string_view> note, double opening_float) {
  return shift_open(db, note, opening_float, std::nullopt, PinCheck::unverified(PinQuery::approval(std::nullopt)));
}

Result<Shift> shift_open(db::Db& db, std::optional<std::string_view> note, double opening_float,
                         std::optional<std::string_view> variance_reason, const PinCheck& approver_pin) {
  if (opening_float < 0.0) return fail("acilis kasasi negatif olamaz");
  auto day = TRY(day_current(db));
  if (!day) return fail("Vardiya açmak için önce günü açın (açık gün yok)");
  if (TRY(shift_current(db))) return fail("Zaten açık bir vardiya var — önce mevcut vardiyayı kapatın");
  TRY(ensure_cashier_logged_in(db));
  // The first shift of a reopened day takes the drawer as its close left it: a float typed otherwise is a
  // difference in the drawer, settled as a shift's count is, and kept in the audit log.
  const std::optional<double> on_hand = TRY(reopened_day_drawer(db, *day));
  CashVariance variance;
  if (on_hand) {
    // Typed minus on hand, so a shortage is negative: 980.00 typed against 1000.00 gives -20.00.
    // The error is handled by hand rather than with TRY so that the expected amount can be added
    // to the message.
    auto settled =
        cash_variance_settle(db, round2(opening_float - *on_hand), VarianceClose::shift, variance_reason, approver_pin);
    if (!settled) {
      return fail(std::move(settled.error())
                      .wrap(fmt::format("Gün geri açıldı: kasada kapanışta sayılan ile {:.2f} TL olmalı", *on_hand)));
    }
    variance = *settled;
  }
  // The shift row and its variance audit row are committed together, so a failed audit insert
  // returns before the commit.
  auto tx = TRY(db.begin());
  TRY(db.run(
      "INSERT INTO shifts(day_session_id, staff_id, opened_at, opening_float_cents, note) VALUES(?1, ?2, ?3, ?4, ?5)",
      day->id, active_staff_id_get(db), now_store(), lira_to_kurus(opening_float), trimmed_nonblank(note)));
  // Taken before the audit insert, which adds a row of its own and would change the last rowid.
  const std::int64_t id = db.last_insert_rowid();
  if (variance.reason) {
    TRY(audit_log_insert(db, "shift_open_variance", fmt::format("Vardiya {}", id), id,
                         fmt::format("{:.2f}", *on_hand), fmt::format("{:.2f}", opening_float), variance.reason,
                         variance.approved_by));
  }
  TRY(tx.commit());
  return shift_get(db, id);
}

Result<Shift> shift_close(db::Db& db, const ShiftCloseInput& in) {
  return shift_close(db, in, PinCheck::unverified(PinQuery::approval(in.approver_pin)));
}

// The checks and the variance settlement all come before the single UPDATE, so a refusal leaves
// the shift open. `force` skips only the count of open checks.
Result<Shift> shift_close(db::Db& db, const ShiftCloseInput& in, const PinCheck& approver_pin) {
  if (in.counted_cash < 0.0) return fail("sayilan nakit negatif olamaz");
  if (!in.force) {
    auto open_checks = TRY(db.query_value<std::int64_t>("SELECT COUNT(*) FROM sessions WHERE status = 'open'"));
    if (open_checks.value_or(0) > 0) {
      return fail("{} açık masa adisyonu var — vardiyayı kapatmadan önce kapatın (ya da bilinçli devret)",
                  *open_checks);
    }
  }
  auto shift = TRY(shift_current(db));
  if (!shift) return fail("açık vardiya yok — kapatılacak vardiya bulunamadı");
  TRY(ensure_cashier_logged_in(db));

  DrawerCash drawer = TRY(drawer_cash_since(db, shift->opened_at));
  double expected = drawer.expected(shift->opening_float);
  // Rounded to the kuruş before it is settled: 1240.50 counted against 1250.00 expected gives
  // -9.50.
  double difference = round2(in.counted_cash - expected);
  CashVariance variance =
      TRY(cash_variance_settle(db, difference, VarianceClose::shift, in.variance_reason, approver_pin));

  // The stored over/short is subtracted from these two integers, not taken from `difference`, so
  // the three columns agree: 124050 - 125000 = -950.
  std::int64_t counted_cents = lira_to_kurus(in.counted_cash);
  std::int64_t expected_cents = lira_to_kurus(expected);
  // The UPDATE always writes `note`, so without a closing note the opening one is carried over, or
  // it would be erased.
  auto note = trimmed_nonblank(in.note);
  if (!note) note = shift->note;
  TRY(db.run(
      "UPDATE shifts SET closed_at = ?2, counted_cash_cents = ?3, expected_cash_cents = ?4, over_short_cents = ?5, "
      "note = ?6, variance_reason = ?7, approved_by_staff_id = ?8 WHERE id = ?1",
      shift->id, now_store(), counted_cents, expected_cents, kurus_sub_saturating(counted_cents, expected_cents), note,
      variance.reason, variance.approved_by));
  return shift_get(db, shift->id);
}

Result<std::vector<Shift>> shifts_of_day(db::Db& db, std::int64_t day_session_id) {
  static const std::string sql =
      fmt::format("SELECT {} FROM shifts WHERE day_session_id = ?1 ORDER BY id", kShiftColumns);
  auto st = TRY(db.query(sql, day_session_id));
  std::vector<Shift> out;
  while (TRY(st.step())) out.push_back(shift_from_row(st));
  return out;
}

// Uses the same window and float as `shift_close`, so the expected cash is what a close at this
// moment would reconcile against.
Result<ShiftXReport> shift_x_report(db::Db& db) {
  auto shift = TRY(shift_current(db));
  if (!shift) return fail("açık vardiya yok — X raporu için önce vardiya açın");
  DrawerCash drawer = TRY(drawer_cash_since(db, shift->opened_at));
  ShiftXReport x;
  x.shift_id = shift->id;
  x.staff_id = shift->staff_id;
  x.opened_at = shift->opened_at;
  x.opening_float = shift->opening_float;
  x.cash_sales = drawer.cash_sales;
  x.ar_cash = drawer.ar_cash;
  x.cash_refunds = drawer.cash_refunds;
  x.cash_tips = drawer.cash_tips;
  x.cash_moves = drawer.cash_moves;
  // No upper bound: the count runs from the shift's opening up to now.
  x.order_count = TRY(sold_order_count_in_range(db, shift->opened_at, std::nullopt));
  x.expected_cash = drawer.expected(shift->opening_float);
  x.generated_at = now_store();
  return x;
}

}  // namespace morvika::pos
