/*
 * Lets SQL group the window's order lines by product, business and payment method, then labels the
 * rows in a second pass; a failed query or column read fails the whole report, a failed business
 * lookup does not.
 */
#include "pos/business/payment_breakdown.hpp"

#include <fmt/format.h>

#include "pos/business/report_window.hpp"
#include "pos/reports/window_orders.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"

namespace morvika::pos {

// Order discounts are not taken off: lines of 60 and 40 lira on an order with a 10 lira discount
// add 100 lira here.
Result<std::vector<BusinessPaymentBreakdownRow>> business_payment_breakdown(db::Db& db, const std::string& from,
                                                                            const std::optional<std::string>& to,
                                                                            std::optional<std::int64_t> business_id) {
  // Each line under the method it was paid by (sale_line_method_sql).
  static const std::string sql = fmt::format(
      "SELECT oi.menu_item_id, oi.name_snapshot, oi.business_id, {} AS method, "
      "COALESCE(SUM(oi.qty), 0), COALESCE(SUM(oi.line_total), 0.0) "
      "FROM order_items oi JOIN orders o ON o.local_id = oi.order_local_id "
      "WHERE o.local_id IN ({}) AND o.status != 'void' AND oi.status != 'void' "
      "AND o.source NOT IN ('personel', 'bedelsiz') AND (?3 IS NULL OR oi.business_id = ?3) "
      "GROUP BY oi.menu_item_id, oi.name_snapshot, oi.business_id, method "
      "ORDER BY oi.business_id, SUM(oi.line_total) DESC",
      sale_line_method_sql(), sold_order_ids(SpanEnd::included));
  // Without a business_id, ?3 is NULL and the business filter lets every line through.
  auto st = TRY(db.query(sql, from, to, business_id));
  std::vector<BusinessPaymentBreakdownRow> rows;
  while (TRY(st.step())) {
    BusinessPaymentBreakdownRow r;
    // Lines without a menu item still merge by name, since GROUP BY treats NULLs as equal.
    r.menu_item_id = TRY(columns::opt_i64(st, 0));
    r.name = TRY(columns::text(st, 1));
    r.business_id = TRY(columns::i64(st, 2));
    r.method = TRY(columns::text(st, 3));
    r.qty = TRY(columns::i64(st, 4));
    r.revenue_cents = lira_to_kurus(TRY(columns::f64(st, 5)));
    rows.push_back(std::move(r));
  }
  // One registry lookup per row, even when rows share a business; the query's order is kept.
  for (BusinessPaymentBreakdownRow& r : rows) {
    ReportBusiness b = business_report_identity(db, r.business_id);
    r.business_code = std::move(b.short_code);
    r.business_name = std::move(b.name);
  }
  return rows;
}

}  // namespace morvika::pos
