#include "pos/business/product_sales.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pos/business/report_window.hpp"
#include "pos/reports/window_orders.hpp"
#include "pos/sessions/remote_orders.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"

namespace morvika::pos {

Result<std::vector<BusinessProductRow>> business_product_sales(db::Db& db, const std::string& from,
                                                               const std::optional<std::string>& to,
                                                               std::optional<std::int64_t> business_id) {
  // The unit price divides as a real number: a line total stored as a whole number must not be divided as
  // an integer. The checks' QR lines are sold beside their orders' lines, each under the menu item its uid
  // names here.
  static const std::string sql = fmt::format(
      "SELECT item, name, business, COALESCE(SUM(qty), 0), COALESCE(SUM(line_total), 0.0), "
      "COALESCE(SUM(cost), 0), MIN(CASE WHEN qty > 0 THEN CAST(line_total AS REAL) / qty END), "
      "MAX(CASE WHEN qty > 0 THEN CAST(line_total AS REAL) / qty END) FROM ("
      "SELECT oi.menu_item_id AS item, oi.name_snapshot AS name, oi.business_id AS business, oi.qty AS qty, "
      "oi.line_total AS line_total, oi.cost_cents AS cost "
      "FROM order_items oi JOIN orders o ON o.local_id = oi.order_local_id "
      "WHERE o.local_id IN ({0}) AND o.status != 'void' AND oi.status != 'void' "
      "AND o.source NOT IN ('personel', 'bedelsiz') AND (?3 IS NULL OR oi.business_id = ?3) "
      "UNION ALL SELECT (SELECT m.id FROM menu_items m WHERE m.uid = r.menu_item_uid AND m.uid IS NOT NULL "
      "ORDER BY m.deleted, m.id LIMIT 1), r.name_snapshot, {2}, r.qty, r.line_total, 0 "
      "FROM session_remote_items r WHERE r.session_local_id IN ({1}) AND (?3 IS NULL OR {2} = ?3)) "
      "GROUP BY item, name, business",
      sold_order_ids(SpanEnd::included), sold_check_ids(SpanEnd::included), kKeptLineBusiness);
  auto st = TRY(db.query(sql, from, to, business_id));
  std::vector<BusinessProductRow> rows;
  while (TRY(st.step())) {
    BusinessProductRow r;
    r.menu_item_id = TRY(columns::opt_i64(st, 0));
    r.name = TRY(columns::text(st, 1));
    r.business_id = TRY(columns::i64(st, 2));
    r.qty = TRY(columns::i64(st, 3));
    r.revenue_cents = lira_to_kurus(TRY(columns::f64(st, 4)));
    r.cost_cents = TRY(columns::i64(st, 5));
    r.profit_cents = kurus_sub_saturating(r.revenue_cents, r.cost_cents);
    r.cost_unknown = r.cost_cents == 0;
    r.unit_min_cents = lira_to_kurus(TRY(columns::opt_f64(st, 6)).value_or(0.0));
    r.unit_max_cents = lira_to_kurus(TRY(columns::opt_f64(st, 7)).value_or(0.0));
    rows.push_back(std::move(r));
  }

  auto codes = TRY(business_report_codes(db));
  for (BusinessProductRow& r : rows) r.business_code = business_report_code(codes, r.business_id);

  // A product whose cost was never entered would otherwise top the list with its whole revenue as profit.
  std::stable_sort(rows.begin(), rows.end(), [](const BusinessProductRow& a, const BusinessProductRow& b) {
    if (a.cost_unknown != b.cost_unknown) return !a.cost_unknown;
    return a.profit_cents > b.profit_cents;
  });
  return rows;
}

}  // namespace morvika::pos
