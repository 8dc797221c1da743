/*
 * Compares the price stored on each sold order line with the menu item's present price in a single
 * query, then turns the grouped rows into report items.
 */
#include "pos/reports/stale_prices.hpp"

#include "pos/day/business_day.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"

namespace morvika::pos {

Result<std::vector<StalePriceItem>> stale_price_items(db::Db& db, std::string_view day) {
  auto [start, end] = TRY(day_utc_bounds(day));
  // The tolerance keeps floating-point noise out: 95 against 100 is listed, 10.004 against 10 is
  // not.
  auto st =
      TRY(db.query("SELECT oi.name_snapshot, oi.unit_price, mi.price, SUM(oi.qty) AS qty FROM order_items oi "
                   "JOIN orders o ON o.local_id = oi.order_local_id JOIN menu_items mi ON mi.id = oi.menu_item_id "
                   "WHERE o.created_at >= ?1 AND o.created_at < ?2 AND o.status != 'void' AND oi.status != 'void' "
                   "AND oi.menu_item_id IS NOT NULL AND ABS(oi.unit_price - mi.price) > 0.005 "
                   "GROUP BY oi.name_snapshot, oi.unit_price, mi.price "
                   "ORDER BY ABS(oi.unit_price - mi.price) DESC, oi.name_snapshot",
                   start, end));
  std::vector<StalePriceItem> items;
  while (TRY(st.step())) {
    StalePriceItem item;
    item.name = TRY(columns::text(st, 0));
    // Grouping used the unrounded prices, so sales at 12.001 and 12.002 stay two items that both
    // show 12.00.
    item.sold_price = round2(TRY(columns::f64(st, 1)));
    item.current_price = round2(TRY(columns::f64(st, 2)));
    item.qty = TRY(columns::i64(st, 3));
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace morvika::pos
