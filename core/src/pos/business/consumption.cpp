/*
 * Totals order lines per business and item name in SQL, then adds each business's code and name
 * from a second lookup. The query binds whatever source it receives, so a caller that must stay
 * within the two channels runs check_consumption_source first; any other text would report the
 * orders carrying that source.
 */
#include "pos/business/consumption.hpp"

#include "pos/business/report_window.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"

namespace morvika::pos {

Status check_consumption_source(std::string_view source) {
  if (source == "personel" || source == "bedelsiz") return {};
  return fail("gecersiz kanal (yalniz 'personel' veya 'bedelsiz')");
}

Result<std::vector<BusinessConsumptionRow>> business_consumption(db::Db& db, const std::string& from,
                                                                 const std::optional<std::string>& to,
                                                                 const std::string& source) {
  // A null ?2 switches the upper bound off. Grouping on the name snapshot means an item sold under
  // two names gives its business two rows.
  auto st =
      TRY(db.query("SELECT oi.business_id, oi.name_snapshot, COALESCE(SUM(oi.qty), 0), COALESCE(SUM(oi.line_total), 0) "
                   "FROM order_items oi JOIN orders o ON o.local_id = oi.order_local_id "
                   "WHERE o.source = ?3 AND o.status != 'void' AND oi.status != 'void' "
                   "AND o.created_at >= ?1 AND (?2 IS NULL OR o.created_at <= ?2) "
                   "GROUP BY oi.business_id, oi.name_snapshot ORDER BY oi.business_id, SUM(oi.line_total) DESC",
                   from, to, source));
  std::vector<BusinessConsumptionRow> rows;
  while (TRY(st.step())) {
    BusinessConsumptionRow r;
    r.business_id = TRY(columns::i64(st, 0));
    r.name = TRY(columns::text(st, 1));
    r.qty = TRY(columns::i64(st, 2));
    // The sum is converted, not each line, so a row is rounded once.
    r.amount_cents = lira_to_kurus(TRY(columns::f64(st, 3)));
    rows.push_back(std::move(r));
  }
  for (BusinessConsumptionRow& r : rows) {
    ReportBusiness b = business_report_identity(db, r.business_id);
    r.business_code = std::move(b.short_code);
    r.business_name = std::move(b.name);
  }
  return rows;
}

}  // namespace morvika::pos
