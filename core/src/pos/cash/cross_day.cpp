/*
 * Books money matters of a closed day into today's open day and works out how much of that day can
 * still be given back. A refund goes from cross_day_refund_input to cross_day_refund_days,
 * cross_day_refund_bounded and cross_day_refund_book; a correction takes the same steps without
 * the bound. The CrossDayDays found in the second step is handed on, so the later steps work with
 * the same two days. closed_day_left starts from the closed day's Z report and subtracts what has
 * gone back since.
 */
#include "pos/cash/cross_day.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "logging/log.hpp"
#include "pos/cash/cash_movement.hpp"
#include "pos/cash/window_sums.hpp"
#include "pos/day/day_close.hpp"
#include "pos/day/day_session.hpp"
#include "pos/reports/window_orders.hpp"
#include "pos/shift/shift.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/meta.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::cash";

// The texts that differ between the two bookings.
struct DayTexts {
  std::string_view no_open_day;
  std::string_view same_day;
  std::string_view still_open;
};

constexpr DayTexts kRefundTexts{"gün kapalı — iade bugüne yazılamaz; önce günü açın",
                                "bugünü cross-gün iadeyle düzeltemezsiniz (aynı gün)",
                                "referans gün hâlâ açık — cross-gün iade yalnız kapalı gün içindir"};
constexpr DayTexts kCorrectionTexts{"gün kapalı — düzeltme bugüne yazılamaz; önce günü açın",
                                    "bugünü cross-gün düzeltmeyle düzeltemezsiniz (aynı gün)",
                                    "referans gün hâlâ açık — cross-gün düzeltme yalnız kapalı gün içindir"};

// Rounded to kuruş; only an amount too large for a double to round is refused here, the commands' own
// limits come after their sign checks.
Result<double> rounded_lira(double amount) {
  return checked_lira(amount, std::numeric_limits<double>::max());
}

// The order decides which text the user sees. Today's own day is open as well, so it must be told
// apart by id first; otherwise it would be refused as a reference day that is still open.
Result<CrossDayDays> days_of(db::Db& db, std::int64_t ref_day_id, const DayTexts& texts) {
  auto today = TRY(day_current(db));
  if (!today) return fail(std::string(texts.no_open_day));
  DaySession closed = TRY(day_get(db, ref_day_id));
  if (closed.id == today->id) return fail(std::string(texts.same_day));
  if (!closed.closed_at) return fail(std::string(texts.still_open));
  return CrossDayDays{std::move(*today), std::move(closed)};
}

// For day 12 with the note "fazla", `what` being "iadesi", this gives "Z-12 gün iadesi: fazla";
// without a note it ends after "iadesi". The same text goes into the booked rows and the audit
// row.
std::string booking_text(std::string_view what, std::int64_t z_no, const std::optional<std::string>& note) {
  if (!note) return fmt::format("Z-{} gün {}", z_no, what);
  return fmt::format("Z-{} gün {}: {}", z_no, what, *note);
}

std::string closed_day_text(const DaySession& closed) {
  return fmt::format("Z-{} (gün {})", closed.z_no, closed.id);
}

// What the closed day took of the refund's kind, less what it paid back that way itself, and how that kind
// reads in a refusal.
struct TakenOfKind {
  double amount = 0;
  std::string_view what;
};

// Sales are taken net of the day's own refunds: cash_revenue 1000 and refund_cash 50 give 950.
// Tips are taken as the report has them. Cash and card are kept apart, so one cannot cover a
// refund of the other.
TakenOfKind taken_of_kind(const EndOfDayReport& z, const CrossDayRefund& refund) {
  if (refund.is_tip) {
    if (refund.is_cash) return {z.tip_cash, "nakit bahşişinden"};
    return {z.tip_card, "kart bahşişinden"};
  }
  if (refund.is_cash) return {z.cash_revenue - z.refund_cash, "nakit satışından"};
  return {z.card_revenue - z.refund_card, "kart satışından"};
}

// No open shift is a valid answer, not a refusal; the booking then carries no shift.
Result<std::optional<std::int64_t>> open_shift_id(db::Db& db) {
  auto shift = TRY(shift_current(db));
  if (!shift) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(shift->id);
}

}  // namespace

Result<CrossDayRefund> cross_day_refund_input(std::int64_t ref_day_id, std::string_view item_name, double amount,
                                              bool is_cash, const std::optional<std::string>& note, bool is_tip) {
  std::string_view name = trim_ws(item_name);
  if (name.empty()) return fail("iade kalemi adı boş olamaz");
  double lira = TRY(rounded_lira(amount));
  // The sign comes before the limit, so -2000000 is refused as not positive rather than as too
  // large.
  if (!(lira > 0.0)) return fail("iade tutarı pozitif olmalı");
  if (lira >= kCrossDayLimitLira) return fail("iade tutarı çok büyük");
  return CrossDayRefund{ref_day_id, std::string(name), lira, is_cash, trimmed_nonblank(note), is_tip};
}

Result<CrossDayDays> cross_day_refund_days(db::Db& db, std::int64_t ref_day_id) {
  return days_of(db, ref_day_id, kRefundTexts);
}

namespace {

// What the refunds of the orders the closed day sold, or of the checks it wrote off with what they had
// collected, gave back of the refund's kind since the day closed, wherever they were booked: the day's Z holds
// only those made while it was open.
Result<double> order_refunds_since_close(db::Db& db, const CrossDayRefund& refund, const DaySession& closed) {
  // Tips are left out because this sum is set against sales alone, and a day without a closing
  // time has no "since" to count from.
  if (refund.is_tip || !closed.closed_at) return 0.0;
  // The text does not depend on the arguments, so it is built once. A refund made at the very
  // moment of closing counts here, as the bound is >= ?2. An order found by both halves of the
  // UNION ALL still has its refunds summed once, since IN only tests membership. In SQLite the
  // CROSS JOIN also fixes the join order: sessions first, then their orders.
  static const std::string sql = fmt::format(
      "SELECT COALESCE(SUM(amount_cents), 0) FROM refunds WHERE created_at >= ?2 AND method = ?3 AND "
      "order_local_id IN ({} UNION ALL SELECT n.local_id FROM sessions s CROSS JOIN orders n ON "
      "n.session_local_id = s.local_id WHERE s.status = 'written_off' AND s.closed_at >= ?1 AND s.closed_at < ?2)",
      sold_order_ids(SpanEnd::excluded));
  // The refunds table names its methods "nakit" and "kart" and holds whole cents, unlike
  // cross_day_refunds, which has an is_cash flag and lira amounts; hence the conversion below.
  auto cents =
      TRY(db.query_value<std::int64_t>(sql, closed.opened_at, *closed.closed_at, refund.is_cash ? "nakit" : "kart"));
  return kurus_to_lira(cents.value_or(0));
}

}  // namespace

Result<ClosedDayLeft> closed_day_left(db::Db& db, const DaySession& closed, bool is_cash, bool is_tip) {
  // Not a refund to be booked: it carries the day and the two flags that the helpers read, and its
  // other fields keep their defaults.
  CrossDayRefund kind;
  kind.ref_day_id = closed.id;
  kind.is_cash = is_cash;
  kind.is_tip = is_tip;
  const EndOfDayReport z = TRY(z_report_get(db, closed));
  const TakenOfKind taken = taken_of_kind(z, kind);
  auto given = TRY(db.query_value<double>(
      "SELECT COALESCE(SUM(amount), 0) FROM cross_day_refunds WHERE ref_day_id = ?1 AND is_cash = ?2 AND is_tip = ?3",
      closed.id, is_cash ? 1 : 0, is_tip ? 1 : 0));
  const double since = TRY(order_refunds_since_close(db, kind, closed));
  // With 950 taken, 200 given back by cross-day refunds and 100 by order refunds since the close,
  // 650 is left. If more went back than was taken, the answer is 0 rather than a negative sum.
  // Rounding comes last and removes the residue of the subtractions.
  return ClosedDayLeft{std::max(0.0, round2(taken.amount - given.value_or(0.0) - since)), std::string(taken.what)};
}

Result<std::optional<DaySession>> order_closed_sale_day(db::Db& db, std::int64_t order_local_id) {
  // The CASE asks whether the order has a session row, not whether that session has a closing
  // time. An order on a check still open therefore does not fall back to its own paid_at. A
  // counter order uses paid_at, or created_at when it has none.
  auto sold = TRY(db.query_value<std::string>(
      "SELECT CASE WHEN s.local_id IS NULL THEN COALESCE(o.paid_at, o.created_at) ELSE s.closed_at END FROM orders o "
      "LEFT JOIN sessions s ON s.local_id = o.session_local_id WHERE o.local_id = ?1",
      order_local_id));
  if (!sold) return std::optional<DaySession>();
  // A day's window includes its opening and excludes its closing moment, so a sale at exactly
  // closed_at is not counted in that day. Should windows overlap, the day with the highest id is
  // taken.
  auto day = TRY(db.query_value<std::int64_t>(
      "SELECT id FROM day_sessions WHERE closed_at IS NOT NULL AND opened_at <= ?1 AND closed_at > ?1 "
      "ORDER BY id DESC LIMIT 1",
      *sold));
  if (!day) return std::optional<DaySession>();
  return std::optional<DaySession>(TRY(day_get(db, *day)));
}

Status cross_day_refund_bounded(db::Db& db, const CrossDayRefund& refund, const CrossDayDays& days) {
  const ClosedDayLeft left = TRY(closed_day_left(db, days.closed, refund.is_cash, refund.is_tip));
  // Half a kuruş of tolerance keeps floating-point residue from refusing an exact match: with
  // 100.00 left, 100.00 passes and 100.01 is refused.
  if (refund.amount > left.amount + 0.005) {
    return fail("iade tutarı ({:.2f} TL), Z-{} gününün {} kalanı ({:.2f} TL) aşıyor", refund.amount, days.closed.z_no,
                left.what, left.amount);
  }
  // A card refund takes nothing from the drawer, so the second bound does not concern it.
  if (!refund.is_cash) return {};
  // What the drawer should hold now: today's opening float together with the cash recorded since
  // the day opened. A day with plenty left to refund can still be refused here when today's drawer
  // is short.
  const double drawer = TRY(drawer_cash_since(db, days.today.opened_at)).expected(days.today.opening_float);
  if (refund.amount > drawer + 0.005) {
    // The clamp affects the message alone: a drawer already below zero is shown as 0.00.
    return fail("kasada bu iade için yeterli nakit yok ({:.2f} TL) — iade kasayı eksiye düşürür",
                std::max(drawer, 0.0));
  }
  return {};
}

Result<std::int64_t> cross_day_refund_book(db::Db& db, const CrossDayRefund& refund, const CrossDayDays& days,
                                           std::optional<std::int64_t> approver) {
  std::optional<std::int64_t> staff = active_staff_id_get(db);
  std::string text = booking_text("iadesi", days.closed.z_no, refund.note);
  // The refund row has no shift column in its INSERT; the shift is needed for the cash movement,
  // so a card refund does not look it up.
  std::optional<std::int64_t> shift;
  if (refund.is_cash) shift = TRY(open_shift_id(db));
  // Taken once, so that the refund and its movement carry the same time.
  std::string now = now_store();

  std::int64_t id = 0;
  {
    // Both rows stand or fall together: a cash refund without its movement would leave the money
    // taken out missing from the drawer's records. The block ends the transaction's life before
    // the audit row is written.
    auto tx = TRY(db.begin());
    TRY(
        db.run("INSERT INTO cross_day_refunds(ref_day_id, day_session_id, item_name, amount, is_cash, note, staff_id, "
               "approved_by, created_at, is_tip) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
               refund.ref_day_id, days.today.id, refund.item_name, refund.amount, refund.is_cash ? 1 : 0, text, staff,
               approver, now, refund.is_tip ? 1 : 0));
    // Has to be read before the movement is inserted, which would replace it with the movement's
    // own id.
    id = db.last_insert_rowid();
    if (refund.is_cash) {
      TRY(db.run(
          "INSERT INTO cash_movements(kind, amount, reason, note, staff_id, day_session_id, shift_id, created_at) "
          "VALUES('paid_out', ?1, 'cross_day_refund', ?2, ?3, ?4, ?5, ?6)",
          refund.amount, text, staff, days.today.id, shift, now));
    }
    TRY(tx.commit());
  }

  // The booking stands whatever happens to its audit row.
  auto audited = audit_log_insert(
      db, "cross_day_sale_refund", refund.item_name, refund.ref_day_id, closed_day_text(days.closed),
      fmt::format("-{:.2f} TL iade → bugün ({})", refund.amount, refund.is_cash ? "nakit" : "kart"), text, approver);
  // Returning this failure would tell the caller that nothing was booked, and a retry would book
  // the refund a second time, as no idempotency key guards it.
  if (!audited) log::warn(kLogTarget, "cross_day_sale_refund audit_log yazılamadı: {}", audited.error().chain());
  return id;
}

Result<CrossDayCorrection> cross_day_correction_input(std::int64_t ref_day_id, double amount_signed,
                                                      const std::optional<std::string>& note) {
  double lira = TRY(rounded_lira(amount_signed));
  // Works on the rounded amount, so 0.004 and -0.004 are both refused; a negative zero compares
  // equal to 0.0 as well.
  if (lira == 0.0) return fail("düzeltme tutarı sıfır olamaz");
  if (std::fabs(lira) >= kCrossDayLimitLira) return fail("düzeltme tutarı çok büyük");
  return CrossDayCorrection{ref_day_id, lira, trimmed_nonblank(note)};
}

Result<CrossDayDays> cross_day_correction_days(db::Db& db, std::int64_t ref_day_id) {
  // Comes before the days are read, so a missing login is reported first.
  TRY(ensure_cashier_logged_in(db));
  return days_of(db, ref_day_id, kCorrectionTexts);
}

Result<std::int64_t> cross_day_correction_book(db::Db& db, const CrossDayCorrection& correction,
                                               const CrossDayDays& days, std::optional<std::int64_t> approver) {
  // The signed amount is split into kind and size, because movements hold positive amounts: -25.00
  // becomes paid_out with 25.00, and 25.00 becomes paid_in.
  bool into_drawer = correction.amount_signed > 0.0;
  double amount = std::fabs(correction.amount_signed);
  std::optional<std::int64_t> staff = active_staff_id_get(db);
  std::optional<std::int64_t> shift = TRY(open_shift_id(db));
  std::string text = booking_text("düzeltmesi", days.closed.z_no, correction.note);

  TRY(
      db.run("INSERT INTO cash_movements(kind, amount, reason, note, staff_id, day_session_id, shift_id, created_at) "
             "VALUES(?1, ?2, 'cross_day_correction', ?3, ?4, ?5, ?6, ?7)",
             into_drawer ? kCashPaidIn : kCashPaidOut, amount, text, staff, days.today.id, shift, now_store()));
  // Read before the audit insert, which may move the connection's last row id on.
  std::int64_t id = db.last_insert_rowid();

  auto audited = audit_log_insert(db, "cross_day_cash_correction", std::nullopt, correction.ref_day_id,
                                  closed_day_text(days.closed),
                                  fmt::format("{}{:.2f} TL → bugün", into_drawer ? "+" : "-", amount), text, approver);
  if (!audited) log::warn(kLogTarget, "cross_day_cash_correction audit_log yazılamadı: {}", audited.error().chain());
  return id;
}

}  // namespace morvika::pos
