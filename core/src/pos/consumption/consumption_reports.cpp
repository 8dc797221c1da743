/*
 * Answers two questions about consumption orders: what each beneficiary took over a span of days,
 * summed in SQL, and which orders of one source a single day holds, each loaded through order_get.
 * Both leave void orders out and hand the first database error up through TRY.
 */
#include "pos/consumption/consumption.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/store/columns.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"

namespace morvika::pos {

Result<std::vector<StaffMealTotal>> staff_meal_totals(db::Db& db, std::string_view from_day, std::string_view to_day) {
  // The join gives one row per order line, so an order of three lines counts once only through
  // DISTINCT. Orders without a beneficiary share id 0, and both day bounds are included.
  auto st = TRY(db.query(
      "SELECT COALESCE(o.beneficiary_staff_id, 0), st.name, COUNT(DISTINCT o.local_id), SUM(oi.line_total) "
      "FROM orders o JOIN order_items oi ON oi.order_local_id = o.local_id "
      "LEFT JOIN staff st ON st.id = o.beneficiary_staff_id "
      "WHERE o.source = 'personel' AND o.status != 'void' AND oi.status != 'void' AND o.day >= ?1 AND o.day <= ?2 "
      "GROUP BY COALESCE(o.beneficiary_staff_id, 0), st.name ORDER BY SUM(oi.line_total) DESC",
      from_day, to_day));
  std::vector<StaffMealTotal> out;
  while (TRY(st.step())) {
    StaffMealTotal t;
    t.staff_id = TRY(columns::i64(st, 0));
    t.name = TRY(columns::opt_text(st, 1));
    t.count = TRY(columns::i64(st, 2));
    t.total = round2(TRY(columns::f64(st, 3)));
    out.push_back(std::move(t));
  }
  return out;
}

Result<std::vector<Order>> consumption_orders_for_day(db::Db& db, std::string_view day, std::string_view source) {
  if (source != kSourcePersonnel && source != kSourceComplimentary) {
    return fail("gecersiz kaynak: {}", quote_for_log(source));
  }
  // The ids are collected first and the statement ends with its block, so this cursor is gone
  // before order_get runs.
  std::vector<std::int64_t> ids;
  {
    auto st = TRY(db.query(
        "SELECT local_id FROM orders WHERE day = ?1 AND source = ?2 AND status != 'void' ORDER BY local_id DESC", day,
        source));
    while (TRY(st.step())) ids.push_back(TRY(columns::i64(st, 0)));
  }
  std::vector<Order> out;
  out.reserve(ids.size());
  for (std::int64_t id : ids) out.push_back(TRY(order_get(db, id)));
  return out;
}

}  // namespace morvika::pos
