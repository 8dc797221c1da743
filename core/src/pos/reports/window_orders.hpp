// Which orders have sold something in a span of time or of business days: the one rule every report of
// sales follows (the Z and the day report with their VAT, the drawer sums of a shift and a close, the staff,
// hourly, product, method, filtered and business reports), so that each day's figures in any of them are
// that day's Z.
//
// - An order on no check sells when its money comes in: at once when paid at the sale, at its collection
//   when paid later (its paid_at, and the business day of the collection); a pay-later order still owed has
//   sold nothing yet and is in no report.
// - A check's orders sell with the check: in the window in which it was closed, or on the business day its
//   close was made in; an open check's orders are in none yet (whatever it was paid ahead), a written-off
//   check's in none.
//
// Each form is a selection of order ids, written so that every part of it is served by an index (the
// paid_at and created_at indexes, the day index, the checks' closing-time index, the settled-day index) and
// a report reads its own period, not the history. The checks' part is fixed to go from the period's checks
// to their orders (CROSS JOIN): left to itself, the planner may walk every order ever taken to find the few
// checks, as it does on a till whose checks have no statistics yet.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "pos/payments/payment_rows.hpp"

namespace morvika::pos {

// An order (the selections' own orders row, `n`, which keeps clear of the `o` of the query around them) that
// has sold something: a pay-later order not yet collected has not, its lines and its count go with its money.
inline constexpr std::string_view kPaidOrderRow = "(n.payment_status IS NULL OR n.payment_status != 'unpaid')";

// Where a span of time ends: a business day's window [?1, ?2) runs from its opening up to its close; a report
// period [?1, ?2] (a business day's opening to its closing, or a from/to pair) holds its last instant. ?2 is
// NULL while the span is still open.
enum class SpanEnd { excluded, included };

// The checks `s` of the span ?1 to ?2 that sold: those closed in it.
inline std::string closed_check_in_span(SpanEnd end) {
  return fmt::format("s.status = 'closed' AND s.closed_at >= ?1 AND (?2 IS NULL OR s.closed_at {} ?2)",
                     end == SpanEnd::excluded ? "<" : "<=");
}

// The orders that sold in the span ?1 to ?2.
inline std::string sold_order_ids(SpanEnd end) {
  return fmt::format(
      "SELECT n.local_id FROM orders n WHERE ((n.paid_at >= ?1 AND (?2 IS NULL OR n.paid_at {0} ?2))"
      " OR (+n.paid_at IS NULL AND n.created_at >= ?1 AND (?2 IS NULL OR n.created_at {0} ?2)))"
      " AND {1}"
      " AND NOT EXISTS (SELECT 1 FROM sessions c WHERE c.local_id = n.session_local_id)"
      " UNION ALL SELECT n.local_id FROM sessions s CROSS JOIN orders n ON n.session_local_id = s.local_id"
      " WHERE {2}",
      end == SpanEnd::excluded ? "<" : "<=", kPaidOrderRow, closed_check_in_span(end));
}

// The checks that sold in the span ?1 to ?2, as sold_order_ids takes their orders.
inline std::string sold_check_ids(SpanEnd end) {
  return fmt::format("SELECT s.local_id FROM sessions s WHERE {}", closed_check_in_span(end));
}

// The checks `s` of the business days `first` to `last` (the parameters holding the day keys, both included):
// those closed on one of them, by the business day their close stamped (the day whose Z window holds the
// close, so a check carried over open past a day close with a payment taken before it sells on the day it
// is closed, as it does on the Zs). A check closed before closes stamped their day goes by its first settled
// payment that stands. Open, merged and written-off checks are on no day. The part after FROM and the
// condition.
struct DayChecks {
  std::string from;
  std::string where;
};
inline DayChecks day_checks(std::string_view first, std::string_view last) {
  return {fmt::format("(SELECT z.local_id AS session_local_id FROM sessions z WHERE z.settled_day >= {0} AND "
                      "z.settled_day <= {1} AND z.status = 'closed' UNION SELECT p.session_local_id FROM "
                      "session_payments p WHERE p.settled_day >= {0} AND p.settled_day <= {1} AND {2} AND EXISTS "
                      "(SELECT 1 FROM sessions y WHERE y.local_id = p.session_local_id AND y.settled_day IS NULL)) d "
                      "CROSS JOIN sessions s ON s.local_id = d.session_local_id",
                      first, last, standing_payment("p")),
          fmt::format("s.status = 'closed' AND (s.settled_day IS NOT NULL OR NOT EXISTS (SELECT 1 FROM "
                      "session_payments e WHERE e.session_local_id = s.local_id AND e.settled_day < {0} AND {1}))",
                      first, standing_payment("e"))};
}

// The orders of the business days `first` to `last` (the parameters holding the day keys, both included), as
// the day report counts them: an order on no check by its `day` (which a collection moves to the day of the
// collection), a check's by the day of its close (day_checks).
inline std::string day_order_ids(std::string_view first = "?1", std::string_view last = "?2") {
  const DayChecks checks = day_checks(first, last);
  return fmt::format(
      "SELECT n.local_id FROM orders n WHERE n.day >= {0} AND n.day <= {1}"
      " AND {2}"
      " AND NOT EXISTS (SELECT 1 FROM sessions c WHERE c.local_id = n.session_local_id)"
      " UNION ALL SELECT n.local_id FROM {3} CROSS JOIN orders n ON n.session_local_id = s.local_id WHERE {4}",
      first, last, kPaidOrderRow, checks.from, checks.where);
}

// The checks of the business days `first` to `last`, as day_order_ids takes their orders.
inline std::string day_check_ids(std::string_view first = "?1", std::string_view last = "?2") {
  const DayChecks checks = day_checks(first, last);
  return fmt::format("SELECT s.local_id FROM {} WHERE {}", checks.from, checks.where);
}

// The instant an order of `o` counted at: a check's orders when the check was closed (paid), a pay-later
// order at its collection, any other when it was taken.
inline constexpr std::string_view kSaleTime =
    "COALESCE((SELECT c.closed_at FROM sessions c WHERE c.local_id = o.session_local_id), o.paid_at, o.created_at)";

// The method a line `oi` of an order `o` was paid by: the line's own in a split by lines, else the order's
// (a pay-later order's is the one it was collected by); a check's orders carry none of their own and take
// the check's standing payments', "parcali" when it was paid by several.
inline const std::string& sale_line_method_sql() {
  static const std::string sql = fmt::format(
      "CASE WHEN oi.pay_method IS NOT NULL AND oi.pay_method != '' THEN oi.pay_method "
      "WHEN o.payment_method IS NOT NULL THEN o.payment_method "
      "ELSE COALESCE((SELECT CASE WHEN COUNT(DISTINCT p.method) > 1 THEN 'parcali' ELSE MIN(p.method) END "
      "FROM session_payments p WHERE p.session_local_id = o.session_local_id AND {}), 'bilinmiyor') END",
      standing_payment("p"));
  return sql;
}

// A check's cash rounding, which none of its orders carries, as a part of what the check's first live order
// of `o` sold for (0 for any other order).
inline constexpr std::string_view kCheckRoundingOfOrder =
    "COALESCE((SELECT c.cash_rounding_diff FROM sessions c WHERE c.local_id = o.session_local_id"
    " AND o.local_id = (SELECT MIN(f.local_id) FROM orders f WHERE f.session_local_id = c.local_id"
    " AND f.status != 'void')), 0)";

// The cash rounding an order of `o` took: a counter order paid in cash holds its own in its total (what it
// took beyond its subtotal less its discount), a check's goes with its first live order (kCheckRoundingOfOrder).
inline const std::string& order_rounding_sql() {
  static const std::string sql = fmt::format(
      "({} + CASE WHEN o.payment_method = 'nakit' AND NOT EXISTS (SELECT 1 FROM sessions r WHERE r.local_id = "
      "o.session_local_id) THEN o.total - (o.subtotal - COALESCE(o.discount_applied, 0)) ELSE 0 END)",
      kCheckRoundingOfOrder);
  return sql;
}

// What an order of `o` sold for: its total (a counter order's holds its own cash rounding) and the cash
// rounding of the check it opens. So the orders of a check add up to what was paid for it, and every figure
// credited by order (staff, hour) adds up to the period's takings; a figure built from lines gets there from
// its lines less the order's discount and the rest of this amount.
inline const std::string& sale_amount_sql() {
  static const std::string sql = fmt::format("(o.total + {})", kCheckRoundingOfOrder);
  return sql;
}

}  // namespace morvika::pos
