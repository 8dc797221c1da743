/*
 * Sums orders per staff member in SQL and copies each result row into a record, rounding money
 * once it is summed. Both order reports build their statement from the same sale_amount_sql() and
 * day_order_ids(), so they share one idea of what a sale is and when it counts; the audit list is
 * a plain join. Results are read by position, so a changed SELECT list needs the matching change
 * in the reads below it.
 */
#include "pos/staff/staff_reports.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pos/day/business_day.hpp"
#include "pos/reports/window_orders.hpp"
#include "util/money.hpp"

namespace morvika::pos {

Result<std::vector<StaffSalesRow>> staff_sales(db::Db& db, std::string_view day) {
  // The orders the day's report counts, each once and credited to whoever took it: a pay-later order on
  // the day it was collected, not while it is owed; a check's cash rounding with its first order.
  static const std::string sql = fmt::format(
      "SELECT o.staff_id, COALESCE(s.name, ''), COUNT(*), COALESCE(SUM({0}), 0) AS sold FROM orders o "
      "LEFT JOIN staff s ON s.id = o.staff_id WHERE o.local_id IN ({1}) AND o.status != 'void' "
      "AND o.source != 'personel' AND o.source != 'bedelsiz' GROUP BY o.staff_id "
      "ORDER BY sold DESC, o.staff_id",
      sale_amount_sql(), day_order_ids());
  // The day is bound as both ends of a one-day range: the shared day_order_ids() text takes the
  // same ?1 and ?2 that staff_audit_report fills with two days.
  auto st = TRY(db.query(sql, day, day));
  std::vector<StaffSalesRow> out;
  while (TRY(st.step())) {
    auto [id, name, count, revenue] = st.row<std::optional<std::int64_t>, std::string, std::int64_t, double>();
    // An id that matches no member arrives with an empty name and gets this label too, but keeps
    // its id and its own row, because the grouping is by the order's staff_id.
    if (!id || name.empty()) name = "Damgasız";
    // Rounding after the sum removes floating-point residue: 0.1 + 0.2 comes out as 0.3.
    out.push_back({id, std::move(name), count, round2(revenue)});
  }
  return out;
}

Result<std::vector<StaffAuditRow>> staff_audit_report(db::Db& db, std::string_view from_day, std::string_view to_day) {
  // A bad day key ends the report here, before any query. The bounds serve only orders without a
  // day stamp, and `end` itself lies outside the window.
  auto [start, end] = TRY(day_utc_bounds_checked(from_day, to_day));
  // Voids and free orders are the days' own (`taken`); sales and their discounts are the orders the days'
  // reports count (`sold`), so that a pay-later order is in none while it is owed and in the day it was
  // collected once paid. A check's cash rounding is sold with its first order.
  static const std::string sql = fmt::format(
      "WITH sold AS ({1}), scope AS ( SELECT o.local_id, o.staff_id, o.status, o.source, o.total, {0} AS sale_amount, "
      "CASE WHEN "
      "o.discount_type = 'kampanya' THEN 0 ELSE COALESCE(o.discount_applied, 0) END AS disc, (o.day BETWEEN ?1 AND ?2) "
      "OR (o.day IS NULL AND o.created_at >= ?3 AND o.created_at < ?4) AS taken, o.local_id IN (SELECT local_id FROM "
      "sold) AS is_sold FROM orders o WHERE (o.day BETWEEN ?1 AND ?2) OR (o.day IS NULL AND o.created_at >= ?3 AND "
      "o.created_at < ?4) OR o.local_id IN (SELECT local_id FROM sold) ) SELECT s.id, COALESCE(s.name, 'Bilinmiyor'), "
      "COALESCE(SUM(CASE WHEN sc.taken AND sc.status = 'void' THEN 1 ELSE 0 END), 0), COALESCE(SUM(CASE WHEN sc.taken "
      "AND sc.status = 'void' THEN sc.total ELSE 0 END), 0), COALESCE(SUM(CASE WHEN sc.taken AND sc.source IN "
      "('bedelsiz','personel') AND sc.status != 'void' THEN 1 ELSE 0 END), 0), COALESCE(SUM(CASE WHEN sc.taken AND "
      "sc.source IN ('bedelsiz','personel') AND sc.status != 'void' THEN sc.total ELSE 0 END), 0), COALESCE(SUM(CASE "
      "WHEN sc.status != 'void' AND (sc.is_sold OR (sc.taken AND sc.source IN ('bedelsiz','personel'))) THEN sc.disc "
      "ELSE 0 END), 0), COALESCE(SUM(CASE WHEN sc.is_sold AND sc.status != 'void' AND sc.source NOT IN "
      "('bedelsiz','personel') THEN sc.sale_amount ELSE 0 END), 0) FROM scope sc LEFT JOIN staff s ON s.id = "
      "sc.staff_id GROUP BY s.id, s.name ORDER BY 4 DESC, 6 DESC",
      sale_amount_sql(), day_order_ids());
  // Each order in scope adds to the columns its flags allow. A void of 80 taken in the range adds
  // 1 and 80 to the voids and nothing to sales or discounts; a "bedelsiz" order of 50 adds 1 and
  // 50 to the free orders and nothing to sales.
  auto st = TRY(db.query(sql, from_day, to_day, start, end));
  std::vector<StaffAuditRow> out;
  while (TRY(st.step())) {
    StaffAuditRow r;
    // This is the joined member's id, not the order's, so orders with an unknown id fall into the
    // same group as those with none. The reads count columns from 0, while ORDER BY 4 and 6 count
    // from 1 and mean the void and free-order totals.
    r.staff_id = st.get<std::optional<std::int64_t>>(0);
    r.staff_name = st.get<std::string>(1);
    r.void_count = st.get<std::int64_t>(2);
    r.void_total = round2(st.get<double>(3));
    r.comp_count = st.get<std::int64_t>(4);
    r.comp_total = round2(st.get<double>(5));
    r.discount_total = round2(st.get<double>(6));
    r.sales_total = round2(st.get<double>(7));
    out.push_back(std::move(r));
  }
  return out;
}

std::int64_t audit_log_limit(std::optional<std::int64_t> requested) {
  if (!requested) return 100;
  // 0 and -5 become 1, and 10000 becomes 500. The lower bound matters because SQLite takes a
  // negative LIMIT as no limit.
  return std::clamp<std::int64_t>(*requested, 1, 500);
}

// Binds `limit` as given; audit_log_limit is what holds it in range. The left joins keep entries
// that have no cashier or no approver.
Result<std::vector<AuditLogRow>> audit_log_list(db::Db& db, std::int64_t limit) {
  auto st = TRY(db.query(
      "SELECT a.local_id, a.action, a.ref, a.old_value, a.new_value, a.reason, a.staff_id, s1.name, a.approved_by, "
      "s2.name, a.created_at FROM pos_audit_log a LEFT JOIN staff s1 ON s1.id = a.staff_id LEFT JOIN staff s2 ON s2.id "
      "= a.approved_by ORDER BY a.local_id DESC LIMIT ?1",
      limit));
  std::vector<AuditLogRow> out;
  while (TRY(st.step())) {
    AuditLogRow r;
    r.local_id = st.get<std::int64_t>(0);
    r.action = st.get<std::string>(1);
    r.reference = st.get<std::optional<std::string>>(2);
    r.old_value = st.get<std::optional<std::string>>(3);
    r.new_value = st.get<std::optional<std::string>>(4);
    r.reason = st.get<std::optional<std::string>>(5);
    r.staff_id = st.get<std::optional<std::int64_t>>(6);
    r.staff_name = st.get<std::optional<std::string>>(7);
    r.approved_by = st.get<std::optional<std::int64_t>>(8);
    r.approver_name = st.get<std::optional<std::string>>(9);
    r.created_at = st.get<std::string>(10);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace morvika::pos
