// The sections read from checks, their payments and the stock ledger.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "pos/day/business_day.hpp"
#include "pos/reports/sections.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// Checks chosen by their business day, or, when they carry none, by when they were closed: the checks a
// failed settlement stamp would otherwise drop from the day. Parameters ?1..?4: first day, last day, window
// start, window end. The unary + keeps "settled_day IS NULL" off the settled-day index (whose NULL entries
// reach back through the whole history), so that the closing-time index finds those checks in the window.
constexpr std::string_view kSettledOrClosedInWindow =
    "((settled_day >= ?1 AND settled_day <= ?2) OR (+settled_day IS NULL AND closed_at >= ?3 AND closed_at < ?4))";

// A closed check that sold something: a live line on a live order. A check whose every order was voided and
// that closed with nothing due printed no receipt and sat nobody worth counting.
constexpr std::string_view kSoldSomething =
    "EXISTS (SELECT 1 FROM orders o JOIN order_items oi ON oi.order_local_id = o.local_id "
    "WHERE o.session_local_id = sessions.local_id AND o.status != 'void' AND oi.status != 'void')";

double half_away(double v, double scale) {
  return std::round(v * scale) / scale;
}

// Reads the count and the sum, in that order, for both the day and the window query. An aggregate
// without GROUP BY gives one row even when no check matches, so an empty selection comes out as 0
// and 0.
Result<UnfiscalizedChecks> read_unfiscalized(db::Statement& st) {
  UnfiscalizedChecks out;
  if (TRY(st.step())) {
    out.count = TRY(columns::i64(st, 0));
    out.total = round2(TRY(columns::f64(st, 1)));
  }
  return out;
}

// The columns follow kTipSums by position, so a change there must be made here too. The total
// takes in tips of every method, which means one outside the four named methods shows in the total
// and in no part.
Result<TipTotals> read_tip_totals(db::Statement& st) {
  TipTotals out;
  if (TRY(st.step())) {
    out.total = round2(TRY(columns::f64(st, 0)));
    out.cash = round2(TRY(columns::f64(st, 1)));
    out.card = round2(TRY(columns::f64(st, 2)));
    out.meal_card = round2(TRY(columns::f64(st, 3)));
    out.account = round2(TRY(columns::f64(st, 4)));
  }
  return out;
}

// The text stops after the table name with a trailing space, so that each caller can append its
// own WHERE. SUM over no rows is NULL in SQL, which COALESCE turns into 0.
constexpr std::string_view kTipSums =
    "SELECT COALESCE(SUM(tip_amount), 0), "
    "COALESCE(SUM(CASE WHEN method = 'nakit' THEN tip_amount ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN method = 'kart' THEN tip_amount ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN method = 'meal_card' THEN tip_amount ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN method = 'account' THEN tip_amount ELSE 0 END), 0) FROM session_payments ";

// Rows arrive grouped per stock item and already sorted by quantity, and the list keeps that
// order.
Result<WasteSection> read_waste(db::Statement& st) {
  WasteSection out;
  double cost = 0;
  while (TRY(st.step())) {
    WasteEntry e;
    e.stock_item_id = TRY(columns::i64(st, 0));
    e.name = TRY(columns::text(st, 1));
    e.unit = TRY(columns::text(st, 2));
    auto unit_cost_cents = TRY(columns::i64(st, 3));
    double qty = TRY(columns::f64(st, 4));
    e.qty = round2(qty);
    // From the unrounded quantity: 0.333 kg at 10.00 costs 3.33, not 3.30.
    e.cost = round2(static_cast<double>(unit_cost_cents) * qty / 100.0);
    // The section's cost adds the rounded line costs, so it equals the sum of the lines shown; the
    // last round2 only clears floating-point residue.
    cost += e.cost;
    out.items.push_back(std::move(e));
  }
  out.cost = round2(cost);
  return out;
}

// Movements that take stock out carry a negative delta, so the sign is turned: deltas of -2 and
// -0.5 give a quantity of 2.5. A positive waste movement lowers the figure, and HAVING drops an
// item that ends at zero or below. Equal quantities are ordered by item id. The window text must
// use the alias m.
std::string waste_sql(std::string_view window) {
  return fmt::format(
      "SELECT i.local_id, i.name, i.unit, i.unit_cost_cents, COALESCE(SUM(-m.delta), 0) AS qty "
      "FROM stock_movements m JOIN stock_items i ON i.local_id = m.stock_item_id "
      "WHERE m.reason = 'waste' AND {} GROUP BY i.local_id HAVING qty > 0 ORDER BY qty DESC, 1",
      window);
}

// The amount is the check's total less all its payments, whenever they were taken: 300 with 120
// paid leaves 180, and 300 with 350 paid gives 0 through the two-argument MAX. The LEFT JOIN keeps
// checks whose staff member is absent. The where text must use the alias s, and local_id settles
// equal closing times.
std::string write_offs_sql(std::string_view where) {
  return fmt::format(
      "SELECT s.table_no, "
      "MAX(0, COALESCE(s.total, 0) - COALESCE((SELECT SUM(p.amount) FROM session_payments p "
      "WHERE p.session_local_id = s.local_id), 0)), "
      "COALESCE(s.write_off_reason, ''), s.closed_by_staff_id, st.name, s.closed_at "
      "FROM sessions s LEFT JOIN staff st ON st.id = s.closed_by_staff_id "
      "WHERE s.status = 'written_off' AND {} ORDER BY s.closed_at DESC, s.local_id DESC",
      where);
}

// Each amount is rounded before it is added, so the total agrees with the entries as listed. The
// count is taken from the list itself and cannot differ from it.
Result<WriteOffSection> read_write_offs(db::Statement& st) {
  WriteOffSection out;
  double total = 0;
  while (TRY(st.step())) {
    WriteOffEntry e;
    e.table_no = TRY(columns::text(st, 0));
    e.amount = round2(TRY(columns::f64(st, 1)));
    e.reason = TRY(columns::text(st, 2));
    e.staff_id = TRY(columns::opt_i64(st, 3));
    e.staff_name = TRY(columns::opt_text(st, 4));
    e.closed_at = TRY(columns::opt_text(st, 5));
    total += e.amount;
    out.entries.push_back(std::move(e));
  }
  out.total = round2(total);
  out.count = static_cast<std::int64_t>(out.entries.size());
  return out;
}

// Both seating queries must select opened_at, closed_at and guest_count in this order. Row order
// does not matter, as seating_stats only adds and counts.
Result<std::vector<SeatingRow>> read_seating_rows(db::Statement& st) {
  std::vector<SeatingRow> rows;
  while (TRY(st.step())) {
    rows.push_back({.opened_at = TRY(columns::text(st, 0)),
                    .closed_at = TRY(columns::opt_text(st, 1)),
                    .guest_count = TRY(columns::i64(st, 2))});
  }
  return rows;
}

// The LEFT JOIN keeps a payment whose check no longer exists, and COALESCE gives it "-" for the
// table, as it does for a check with no table number. The id orders payments taken at the same
// moment. The where text must use the alias p.
std::string unverified_sql(std::string_view where) {
  return fmt::format(
      "SELECT COALESCE(s.table_no, '-'), p.method, p.amount, p.created_at "
      "FROM session_payments p LEFT JOIN sessions s ON s.local_id = p.session_local_id "
      "WHERE p.needs_verify = 1 AND {} ORDER BY p.created_at ASC, p.id ASC",
      where);
}

// Amounts go out as stored and only their total is rounded, unlike the write-offs, where each
// entry is rounded first.
Result<UnverifiedSection> read_unverified(db::Statement& st) {
  UnverifiedSection out;
  double total = 0;
  while (TRY(st.step())) {
    UnverifiedPayment p;
    p.table_no = TRY(columns::text(st, 0));
    p.method = TRY(columns::text(st, 1));
    p.amount = TRY(columns::f64(st, 2));
    p.created_at = TRY(columns::text(st, 3));
    total += p.amount;
    out.payments.push_back(std::move(p));
  }
  out.total = round2(total);
  return out;
}

// Checks closed in a window [?1, ?2), ?2 NULL while the day is open: a business day's own checks, even when
// another day was opened and closed on the same date.
constexpr std::string_view kClosedInWindow = "closed_at >= ?1 AND (?2 IS NULL OR closed_at < ?2)";

}  // namespace

// The day keys bind to ?1 and ?2 and the UTC bounds to ?3 and ?4, the numbering
// kSettledOrClosedInWindow expects. Bounds that cannot be worked out return their error before any
// query runs.
Result<UnfiscalizedChecks> unfiscalized_checks(db::Db& db, std::string_view first_day, std::string_view last_day) {
  auto [start, end] = TRY(day_utc_bounds_checked(first_day, last_day));
  // The text is built once, on the first call, and reused. That holds because it is made of
  // constants alone; what varies between calls is bound as parameters.
  static const std::string sql = fmt::format(
      "SELECT COUNT(*), COALESCE(SUM(total), 0) FROM sessions "
      "WHERE status = 'closed' AND fiscal_receipt_no IS NULL AND {} AND {}",
      kSettledOrClosedInWindow, kSoldSomething);
  auto st = TRY(db.query(sql, first_day, last_day, start, end));
  return read_unfiscalized(st);
}

// Closing time alone decides here, so the settled day plays no part and no day bounds are needed.
// A missing end binds NULL, which lifts the upper limit.
Result<UnfiscalizedChecks> unfiscalized_checks_in_range(db::Db& db, std::string_view start,
                                                        std::optional<std::string_view> end) {
  static const std::string sql = fmt::format(
      "SELECT COUNT(*), COALESCE(SUM(total), 0) FROM sessions WHERE status = 'closed' AND fiscal_receipt_no IS NULL "
      "AND {} AND {}",
      kClosedInWindow, kSoldSomething);
  auto st = TRY(db.query(sql, start, end));
  return read_unfiscalized(st);
}

// Goes by the payment's own settled day, not by its check's, so a tip counts on the day of the
// payment that carried it even if the check closes later.
Result<TipTotals> tip_totals(db::Db& db, std::string_view first_day, std::string_view last_day) {
  static const std::string sql = fmt::format("{}WHERE settled_day >= ?1 AND settled_day <= ?2", kTipSums);
  auto st = TRY(db.query(sql, first_day, last_day));
  return read_tip_totals(st);
}

// The same sums as tip_totals, with the payment's creation time in place of its settled day.
Result<TipTotals> tip_totals_in_range(db::Db& db, std::string_view start, std::optional<std::string_view> end) {
  static const std::string sql =
      fmt::format("{}WHERE created_at >= ?1 AND (?2 IS NULL OR created_at < ?2)", kTipSums);
  auto st = TRY(db.query(sql, start, end));
  return read_tip_totals(st);
}

Result<WasteSection> waste_in_range(db::Db& db, std::string_view start, std::optional<std::string_view> end) {
  // A closed window gives both bounds, so that the index search ends with the window rather than with the
  // ledger; only an open one runs to its end.
  static const std::string closed = waste_sql("m.created_at >= ?1 AND m.created_at < ?2");
  static const std::string open = waste_sql("m.created_at >= ?1");
  // The closed text takes two parameters and the open one takes one, so the presence of an end
  // must choose both the statement and its arguments.
  auto st = end ? TRY(db.query(closed, start, *end)) : TRY(db.query(open, start));
  return read_waste(st);
}

// Both keys are inclusive, so passing one day twice reads that single day. Keys are compared as
// text, which needs a format that sorts by date.
Result<WriteOffSection> write_offs_for_days(db::Db& db, std::string_view first_day, std::string_view last_day) {
  static const std::string sql = write_offs_sql("s.settled_day >= ?1 AND s.settled_day <= ?2");
  auto st = TRY(db.query(sql, first_day, last_day));
  return read_write_offs(st);
}

namespace {

// Grouped on "+p.session_local_id" so that the planner does not walk every payment ever taken in check order
// to save a sort: the window's index must bound the search, or a year of history costs every close.
std::string write_off_takings_sql(std::string_view where) {
  // The inner join keeps only payments whose check exists and is written off at the time of the
  // query. The grouping does not promise an order, so ORDER BY states the ascending check ids. The
  // where text must use the alias p.
  return fmt::format(
      "SELECT p.session_local_id, COALESCE(SUM(p.amount), 0) FROM session_payments p JOIN sessions s ON "
      "s.local_id = p.session_local_id WHERE s.status = 'written_off' AND {} GROUP BY +p.session_local_id "
      "ORDER BY p.session_local_id",
      where);
}

// Amounts stay unrounded here so that write_off_takings_total can round once, over the whole sum.
Result<std::vector<WriteOffTaking>> read_write_off_takings(db::Statement& st) {
  std::vector<WriteOffTaking> out;
  while (TRY(st.step())) out.push_back({TRY(columns::i64(st, 0)), TRY(columns::f64(st, 1))});
  return out;
}

}  // namespace

// Selects by the day of the payment, not of the write-off: 50 paid on Monday on a check written
// off on Tuesday belongs to Monday's takings.
Result<std::vector<WriteOffTaking>> write_off_takings_for_days(db::Db& db, std::string_view first_day,
                                                               std::string_view last_day) {
  static const std::string sql = write_off_takings_sql("p.settled_day >= ?1 AND p.settled_day <= ?2");
  auto st = TRY(db.query(sql, first_day, last_day));
  return read_write_off_takings(st);
}

// Follows the payment's creation time, so the write-off itself may lie outside the window.
Result<std::vector<WriteOffTaking>> write_off_takings_in_range(db::Db& db, std::string_view start,
                                                               std::optional<std::string_view> end) {
  static const std::string sql = write_off_takings_sql("p.created_at >= ?1 AND (?2 IS NULL OR p.created_at < ?2)");
  auto st = TRY(db.query(sql, start, end));
  return read_write_off_takings(st);
}

// Rounds after adding, since rounding each part could shift the sum: three amounts of 1.004 give
// 3.01 this way and 3.00 if rounded singly. Adding 0.0 clears a negative zero.
double write_off_takings_total(const std::vector<WriteOffTaking>& takings) {
  double total = 0;
  for (const WriteOffTaking& t : takings) total += t.amount;
  return round2(total) + 0.0;
}

// Shares its text and reader with write_offs_for_days, but selects by the check's closed_at.
Result<WriteOffSection> write_offs_in_range(db::Db& db, std::string_view start, std::optional<std::string_view> end) {
  static const std::string sql = write_offs_sql("s.closed_at >= ?1 AND (?2 IS NULL OR s.closed_at < ?2)");
  auto st = TRY(db.query(sql, start, end));
  return read_write_offs(st);
}

// Two checks of 40 and 65 minutes on four tables give an average of 52.5 and a turnover of 2 / 4 =
// 0.5.
SeatingStats seating_stats(const std::vector<SeatingRow>& rows, std::int64_t table_count) {
  SeatingStats out;
  double minutes = 0;
  std::int64_t timed = 0;
  for (const auto& row : rows) {
    // Guests are added before the closing time is looked at, so a row without one still adds its
    // guests but is not counted as a closed check.
    out.total_guests += row.guest_count;
    if (!row.closed_at) continue;
    ++out.closed_sessions;
    auto opened = parse_rfc3339(row.opened_at);
    auto closed = parse_rfc3339(*row.closed_at);
    if (!opened || !closed) continue;
    using std::chrono::floor;
    using std::chrono::seconds;
    // Both times are cut to whole seconds before they are subtracted: 12:00:00.9 to 12:01:00.1
    // counts as 60 seconds.
    auto duration = (floor<seconds>(*closed) - floor<seconds>(*opened)).count();
    if (duration < 0) continue;
    minutes += static_cast<double>(duration) / 60.0;
    ++timed;
  }
  // Divides by the rows that gave a usable duration, not by all closed checks, so an unreadable
  // time does not pull the average down. With none, the field keeps its default and no division by
  // zero occurs.
  if (timed > 0) out.avg_seating_min = half_away(minutes / static_cast<double>(timed), 10);
  if (table_count > 0) {
    out.turnover_per_table =
        half_away(static_cast<double>(out.closed_sessions) / static_cast<double>(table_count), 100);
  }
  return out;
}

// Two layers fall back to 0, a failed query and an empty value. The seating figures are then still
// returned, with the turnover left at its default.
std::int64_t table_count_or_zero(db::Db& db) {
  auto n = db.query_value<std::int64_t>("SELECT COUNT(*) FROM tables");
  return n ? n->value_or(0) : 0;
}

// Uses its own condition instead of kSettledOrClosedInWindow because it binds one day key, which
// moves the window bounds to ?2 and ?3.
Result<SeatingStats> seating_for_day(db::Db& db, std::string_view day) {
  auto [start, end] = TRY(day_utc_bounds_checked(day, day));
  static const std::string sql = fmt::format(
      "SELECT opened_at, closed_at, guest_count FROM sessions "
      "WHERE status = 'closed' AND closed_at IS NOT NULL "
      "AND (settled_day = ?1 OR (+settled_day IS NULL AND closed_at >= ?2 AND closed_at < ?3)) AND {}",
      kSoldSomething);
  auto st = TRY(db.query(sql, day, start, end));
  return seating_stats(TRY(read_seating_rows(st)), table_count_or_zero(db));
}

// The lower bound on closed_at already rejects a NULL closing time, so no separate test is needed.
Result<SeatingStats> seating_in_range(db::Db& db, std::string_view start, std::optional<std::string_view> end) {
  static const std::string sql =
      fmt::format("SELECT opened_at, closed_at, guest_count FROM sessions WHERE status = 'closed' AND {} AND {}",
                  kClosedInWindow, kSoldSomething);
  auto st = TRY(db.query(sql, start, end));
  return seating_stats(TRY(read_seating_rows(st)), table_count_or_zero(db));
}

// The settled day tested is the payment's, so the join to the check serves only to show its table.
Result<UnverifiedSection> unverified_payments_for_days(db::Db& db, std::string_view first_day,
                                                       std::string_view last_day) {
  static const std::string sql = unverified_sql("p.settled_day >= ?1 AND p.settled_day <= ?2");
  auto st = TRY(db.query(sql, first_day, last_day));
  return read_unverified(st);
}

// Differs from the day form only in testing the payment's created_at, with no upper limit when the
// end is missing.
Result<UnverifiedSection> unverified_payments_in_range(db::Db& db, std::string_view start,
                                                       std::optional<std::string_view> end) {
  static const std::string sql = unverified_sql("p.created_at >= ?1 AND (?2 IS NULL OR p.created_at < ?2)");
  auto st = TRY(db.query(sql, start, end));
  return read_unverified(st);
}

namespace {

// The cash rounding of the counter orders among `orders` (a selection of sold order ids): a counter order paid
// in cash holds its rounding in its total, above what its lines came to after its discount. The refunds
// count it back the same way (refund_rounding.hpp), so the two agree on what the rounding was.
std::string counter_rounding_sql(std::string_view orders) {
  // A subtotal of 110.00 with a discount of 6.60 leaves 103.40; a total of 103.50 then gives a
  // rounding of +0.10, and a total rounded down gives a negative one. ROUND to whole hundredths on
  // each order removes floating-point noise before it can build up in the sum.
  return fmt::format(
      "SELECT COALESCE(SUM(ROUND((o.total - (o.subtotal - COALESCE(o.discount_applied, 0))) * 100) / 100.0), 0) "
      "FROM orders o WHERE o.local_id IN ({}) AND o.queue_no IS NOT NULL AND o.status != 'void' "
      "AND o.payment_method = 'nakit' AND o.source != 'personel' AND o.source != 'bedelsiz'",
      orders);
}

}  // namespace

// Rounding sits in two places: checks store theirs in cash_rounding_diff, while for counter orders
// it is worked out from the order's figures. Both are read over the same days and added, then
// rounded once.
Result<double> cash_rounding_diff_for_days(db::Db& db, std::string_view first_day, std::string_view last_day) {
  auto checks =
      TRY(db.query_value<double>("SELECT COALESCE(SUM(cash_rounding_diff), 0) FROM sessions "
                                 "WHERE status = 'closed' AND settled_day >= ?1 AND settled_day <= ?2",
                                 first_day, last_day));
  static const std::string counter_sql = counter_rounding_sql(day_order_ids("?1", "?2"));
  auto counter = TRY(db.query_value<double>(counter_sql, first_day, last_day));
  return round2(checks.value_or(0) + counter.value_or(0));
}

// The checks go by closing time and the counter orders by sold_order_ids with an excluded end, so
// both halves cover the same half-open window.
Result<double> cash_rounding_diff_in_range(db::Db& db, std::string_view start, std::optional<std::string_view> end) {
  static const std::string sql = fmt::format(
      "SELECT COALESCE(SUM(cash_rounding_diff), 0) FROM sessions WHERE status = 'closed' AND {}", kClosedInWindow);
  auto checks = TRY(db.query_value<double>(sql, start, end));
  static const std::string counter_sql = counter_rounding_sql(sold_order_ids(SpanEnd::excluded));
  auto counter = TRY(db.query_value<double>(counter_sql, start, end));
  return round2(checks.value_or(0) + counter.value_or(0));
}

namespace {

// Runs both statements with the same two parameters, so each text must use ?1 and ?2 with the same
// meaning. The second is optional because an open window has no end.
Result<DiscountSection> discounts_of(db::Db& db, std::string_view counter_sql, std::string_view check_sql,
                                     std::string_view first, std::optional<std::string_view> second) {
  DiscountSection d;
  auto counter = TRY(db.query_value<double>(counter_sql, first, second));
  auto st = TRY(db.query(check_sql, first, second));
  double checks = 0;
  if (TRY(st.step())) {
    checks = TRY(columns::f64(st, 0));
    d.service_charge = round2(TRY(columns::f64(st, 1)));
  }
  // The check part is added unrounded, so the discount is rounded once over both sources.
  d.discount = round2(counter.value_or(0) + checks);
  return d;
}

// The inner COALESCE handles an order without a discount, the outer one a selection without
// orders. Voided orders and the sources personel and bedelsiz are left out, as they are on the
// check side.
std::string counter_discount_sql(std::string_view orders) {
  return fmt::format(
      "SELECT COALESCE(SUM(COALESCE(o.discount_applied, 0)), 0) FROM orders o WHERE o.local_id IN ({}) "
      "AND o.queue_no IS NOT NULL AND o.status != 'void' AND o.source != 'personel' AND o.source != 'bedelsiz'",
      orders);
}

// A check's subtotal is what its live orders came to after their discounts and its menu allowances, so the
// orders' subtotals (their lines) less it is all the check gave off.
std::string check_discount_sql(std::string_view checks) {
  // Orders with lines of 200 and 100 on a check whose subtotal is 270 give 300 - 270 = 30. The
  // inner COALESCE makes a check with no counted orders start from 0 rather than NULL, which SUM
  // would skip.
  return fmt::format(
      "SELECT COALESCE(SUM((SELECT COALESCE(SUM(x.subtotal), 0) FROM orders x WHERE x.session_local_id = s.local_id "
      "AND x.status != 'void' AND x.source != 'personel' AND x.source != 'bedelsiz') - s.subtotal), 0), "
      "COALESCE(SUM(s.service_charge), 0) FROM sessions s WHERE s.local_id IN ({})",
      checks);
}

}  // namespace

// Orders and checks are selected by the same pair of day keys, so the two parts describe the same
// sales.
Result<DiscountSection> discounts_for_days(db::Db& db, std::string_view first_day, std::string_view last_day) {
  static const std::string counter = counter_discount_sql(day_order_ids("?1", "?2"));
  static const std::string checks = check_discount_sql(day_check_ids("?1", "?2"));
  return discounts_of(db, counter, checks, first_day, last_day);
}

// SpanEnd::excluded is passed for both selections, so a sale exactly at the end falls to the next
// window for orders and checks alike.
Result<DiscountSection> discounts_in_range(db::Db& db, std::string_view start, std::optional<std::string_view> end) {
  static const std::string counter = counter_discount_sql(sold_order_ids(SpanEnd::excluded));
  static const std::string checks = check_discount_sql(sold_check_ids(SpanEnd::excluded));
  return discounts_of(db, counter, checks, start, end);
}

}  // namespace morvika::pos
