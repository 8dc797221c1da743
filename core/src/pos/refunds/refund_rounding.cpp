/*
 * Sums the cash rounding that a set of refunds handed back. Both entry points only choose refunds,
 * by business day or by creation time, and pass the unstepped statement to one shared helper. The
 * helper judges each refund against the order's whole refund history, so earlier refunds outside
 * the chosen range still count towards the total.
 */
#include "pos/refunds/refund_rounding.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "pos/refunds/takings.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

// The rounding the refunds of the statement's rows (local id, order) gave back: an order's rounding goes
// back with the refund after which nothing of what the order took is left.
Result<double> rounding_paid_back(db::Db& db, db::Statement& refunds) {
  std::vector<std::pair<std::int64_t, std::int64_t>> rows;
  while (TRY(refunds.step())) rows.emplace_back(TRY(columns::i64(refunds, 0)), TRY(columns::i64(refunds, 1)));
  std::int64_t paid_back = 0;
  for (const auto& [refund, order] : rows) {
    const OrderTakings took = TRY(order_takings(db, order));
    if (took.rounding == 0) continue;
    const std::int64_t charged = i64_add_saturating(took.till, took.account);
    // The CASE yields NULL for an order's first refund, so COALESCE makes `before` 0.
    auto st = TRY(db.query(
        "SELECT COALESCE(SUM(CASE WHEN local_id < ?2 THEN amount_cents END), 0), COALESCE(SUM(amount_cents), 0) "
        "FROM refunds WHERE order_local_id = ?1 AND local_id <= ?2",
        order, refund));
    if (!TRY(st.step())) continue;
    const std::int64_t before = TRY(columns::i64(st, 0));
    const std::int64_t through = TRY(columns::i64(st, 1));
    // Only the refund that crosses `charged` counts: with 10000 taken, refunds of 4000 and 6000
    // give 0 to 4000, then 4000 to 10000, so the second one carries the rounding. A later refund
    // starts at 10000 and adds nothing. An order that took 0 never matches.
    if (before < charged && through >= charged) paid_back = i64_add_saturating(paid_back, took.rounding);
  }
  return kurus_to_lira(paid_back);
}

}  // namespace

Result<double> cash_rounding_paid_back_for_days(db::Db& db, std::string_view first_day, std::string_view last_day) {
  auto st = TRY(db.query("SELECT local_id, order_local_id FROM refunds WHERE day >= ?1 AND day <= ?2 ORDER BY local_id",
                         first_day, last_day));
  return rounding_paid_back(db, st);
}

// Unlike the day range, which includes its last day, this window excludes `end`, so adjoining
// windows don't count a refund twice.
Result<double> cash_rounding_paid_back_in_range(db::Db& db, std::string_view start,
                                                std::optional<std::string_view> end) {
  auto st = TRY(db.query(
      "SELECT local_id, order_local_id FROM refunds WHERE created_at >= ?1 AND (?2 IS NULL OR created_at < ?2) "
      "ORDER BY local_id",
      start, end));
  return rounding_paid_back(db, st);
}

}  // namespace morvika::pos
