/*
 * Finds how many units of each included item a check's box menus pay for, and what those units are
 * worth. The box menus on the check and their definitions are first turned into a coverage per
 * item, the units sold are then split into included and extra, and the allowance prices only the
 * included ones. The allowance is built on the consumption rows, so both give the same count of
 * covered units.
 */
#include "pos/sessions/bundles.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "util/money.hpp"

namespace morvika::pos {
namespace {

// How many units of an included item the check's box menus cover; none = no limit.
using Coverage = std::optional<std::int64_t>;

Result<std::map<std::int64_t, Coverage>> coverage_of_check(db::Db& db, std::int64_t check_id) {
  std::vector<std::pair<std::int64_t, std::int64_t>> boxes;
  {
    // Box menus are picked with IN rather than a join: one with three definitions would join to
    // three rows per line and triple its quantity.
    auto st = TRY(db.query(
        "SELECT oi.menu_item_id, COALESCE(SUM(oi.qty), 0) FROM order_items oi JOIN orders o ON o.local_id = "
        "oi.order_local_id WHERE o.session_local_id = ?1 AND o.status != 'void' AND oi.menu_item_id IS NOT NULL AND "
        "oi.menu_item_id IN (SELECT DISTINCT bundle_item_id FROM menu_item_bundles WHERE deleted = 0) GROUP BY "
        "oi.menu_item_id",
        check_id));
    while (TRY(st.step())) boxes.emplace_back(st.get<std::int64_t>(0), st.get<std::int64_t>(1));
  }

  std::map<std::int64_t, Coverage> coverage;
  for (auto [box_item, box_qty] : boxes) {
    auto st = TRY(
        db.query("SELECT included_item_id, qty_limit FROM menu_item_bundles WHERE bundle_item_id = ?1 AND deleted = 0",
                 box_item));
    while (TRY(st.step())) {
      auto included = st.get<std::int64_t>(0);
      auto limit = st.get<std::optional<std::int64_t>>(1);
      // A new item has to start at 0, because an empty Coverage means no limit.
      auto [entry, _] = coverage.try_emplace(included, std::int64_t{0});
      // Once the entry is empty it stays so, whatever the order of the definitions. Two units of a
      // box with limit 3 and one unit of another with limit 1 cover 2 * 3 + 1 = 7.
      if (entry->second && limit) {
        entry->second = i64_add_saturating(*entry->second, i64_mul_saturating(*limit, box_qty));
      } else {
        entry->second = std::nullopt;
      }
    }
  }
  return coverage;
}

}  // namespace

Result<std::vector<BundleConsumptionRow>> session_bundle_consumption(db::Db& db, std::int64_t check_id) {
  // Counter sales are stored on check 0, which names no check: taken as one, every counter sale ever made
  // would share one box-menu allowance, and reading them all grows with the history.
  if (check_id <= 0) return std::vector<BundleConsumptionRow>{};
  auto coverage = TRY(coverage_of_check(db, check_id));
  std::vector<BundleConsumptionRow> rows;
  // The map is ordered by item id, which is the order of the answer.
  for (const auto& [item, limit] : coverage) {
    auto sold = db.query_value<std::int64_t>(
        "SELECT COALESCE(SUM(oi.qty), 0) FROM order_items oi JOIN orders o ON o.local_id = oi.order_local_id WHERE "
        "o.session_local_id = ?1 AND o.status != 'void' AND oi.menu_item_id = ?2",
        check_id, item);
    // Tested in turn: the read failed, it gave no value, or no unit is sold.
    if (!sold || !*sold || **sold <= 0) continue;

    BundleConsumptionRow row;
    row.included_item_id = item;
    row.sold_qty = **sold;
    auto name = db.query_value<std::string>("SELECT name FROM menu_items WHERE id = ?1", item);
    if (name && *name) row.name = std::move(**name);
    row.limit = limit;
    // With 5 sold and a limit of 3, 3 are included and 2 extra; with a limit of 6, all 5 are
    // included. A negative limit counts as 0, so included_qty does not go below zero.
    row.included_qty = limit ? std::min(row.sold_qty, std::max<std::int64_t>(*limit, 0)) : row.sold_qty;
    row.extra_qty = row.sold_qty - row.included_qty;
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<double> session_bundle_allowance(db::Db& db, std::int64_t check_id) {
  auto rows = TRY(session_bundle_consumption(db, check_id));
  double allowance = 0;
  for (const auto& row : rows) {
    if (row.included_qty <= 0) continue;
    auto st = db.query(
        "SELECT COALESCE(SUM(oi.line_total), 0), COALESCE(SUM(oi.qty), 0) FROM order_items oi JOIN orders o ON "
        "o.local_id = oi.order_local_id WHERE o.session_local_id = ?1 AND o.status != 'void' AND oi.menu_item_id = ?2",
        check_id, row.included_item_id);
    if (!st) continue;
    auto found = st->step();
    if (!found || !*found) continue;
    double value = st->get<double>(0);
    auto qty = st->get<std::int64_t>(1);
    // Two units for 100 and one for 65 average 55, so 2 covered units add 110. The test on qty
    // keeps the division from a zero quantity.
    if (qty > 0) allowance += static_cast<double>(row.included_qty) * (value / static_cast<double>(qty));
  }
  // Rounded once over the whole sum, so that fractions of single items do not add up to a kuruş.
  return round2(allowance);
}

}  // namespace morvika::pos
