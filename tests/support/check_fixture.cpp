/*
 * Writes settlement and amendment rows with parameterised SQL and reads back what was paid,
 * passing inserts and queries through must with a label that names the helper. The inserts chain
 * by id: insert_check's result goes into CheckOrderRow::session_id, and insert_order_row's result
 * is what order_item_id takes. Columns a caller cannot choose, such as the table's status or the
 * order number, get fixed values.
 */
#include "support/check_fixture.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "support/must.hpp"

namespace morvika::testing {

void insert_table(db::Db& db, const TableRow& t) {
  must(db.run("INSERT INTO tables(id, table_no, status, updated_at, online_paid, payment_lock, payment_lock_since) "
              "VALUES(?1, ?2, 'occupied', '2025-03-07T08:00:00+00:00', ?3, ?4, ?5)",
              t.id, t.table_no, t.online_paid, t.payment_lock ? 1 : 0, t.payment_lock_since),
       "insert_table");
}

std::int64_t insert_check(db::Db& db, std::int64_t table_id, std::string_view table_no, std::string_view status) {
  must(db.run("INSERT INTO sessions(table_id, table_no, status, opened_at) "
              "VALUES(?1, ?2, ?3, '2025-03-07T08:00:00+00:00')",
              table_id, table_no, status),
       "insert_check");
  return db.last_insert_rowid();
}

std::int64_t insert_order_row(db::Db& db, const CheckOrderRow& o) {
  // Void lines are still stored below with their own line_total but do not count here: 2 × 10 plus
  // a void 1 × 5 gives subtotal 20, and a discount of 3 makes the total 17.
  double subtotal = 0;
  for (const auto& i : o.items) {
    if (i.status != "void") subtotal += static_cast<double>(i.qty) * i.unit_price;
  }
  must(db.run("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, status, source, "
              "subtotal, total, created_at, uid, payment_status, day, queue_no, paid_at, discount_applied) "
              "VALUES(?1, 0, 1, 'POS-0001', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
              o.session_id, o.status, o.source, subtotal, subtotal - o.discount_applied, o.created_at, o.uid,
              o.payment_status, o.day, o.queue_no, o.paid_at, o.discount_applied),
       "insert_order_row");
  // Taken before the loop, because each order_items insert moves the connection's last rowid.
  std::int64_t order_id = db.last_insert_rowid();
  for (const auto& i : o.items) {
    must(db.run("INSERT INTO order_items(order_local_id, menu_item_id, name_snapshot, qty, unit_price, line_total, "
                "status, business_id, vat_rate) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                order_id, i.menu_item_id, i.name, i.qty, i.unit_price, static_cast<double>(i.qty) * i.unit_price,
                i.status, i.business_id, i.vat_rate),
         "insert_order_row item");
  }
  return order_id;
}

std::int64_t order_item_id(db::Db& db, std::int64_t order_id, int n) {
  // OFFSET does the counting: with local ids 7, 8 and 9, n = 2 skips two and gives 9. SQLite
  // treats a negative OFFSET as 0.
  auto id = must(db.query_value<std::int64_t>(
                     "SELECT local_id FROM order_items WHERE order_local_id = ?1 ORDER BY local_id LIMIT 1 OFFSET ?2",
                     order_id, n),
                 "order_item_id");
  // An n past the last line finds no row.
  if (!id) throw std::runtime_error("order_item_id: no such line");
  return *id;
}

std::vector<std::string> payment_rows(db::Db& db, std::int64_t check_id) {
  auto st = must(db.query("SELECT method, amount, tip_amount, meal_card_provider FROM session_payments "
                          "WHERE session_local_id = ?1 ORDER BY id",
                          check_id),
                 "payment_rows");
  std::vector<std::string> out;
  while (must(st.step(), "payment_rows")) {
    std::string row = fmt::format("{} {} tip{}", st.get_text(0), st.get_double(1), st.get_double(2));
    if (!st.is_null(3)) row += " " + st.get_text(3);
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace morvika::testing
