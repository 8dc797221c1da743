/*
 * Writes an order with its lines, a refund or a table check straight into the database and hands
 * back the new row's id. Those ids link the rows: a refund names its order by the id insert_sale
 * returned, so the sale comes first. Amounts a sale leaves open are worked out from its lines. A
 * failed statement throws with the name of its step, and no transaction is opened here, so rows
 * written before the failure are not undone by this code.
 */
#include "support/sale_fixture.hpp"

#include <stdexcept>

namespace morvika::testing {
namespace {

void check(const Status& done, const char* what) {
  if (!done) throw std::runtime_error(std::string(what) + ": " + done.error().chain());
}

}  // namespace

std::int64_t insert_sale(db::Db& db, const Sale& sale) {
  double subtotal = 0;
  for (const SaleLine& line : sale.lines) {
    // Void lines are still stored below but add nothing here: lines of 30 and 20, the second void,
    // give a subtotal of 30, and a discount of 5 then makes the total 25.
    if (line.status != "void") subtotal += line.line_total;
  }
  subtotal = sale.subtotal.value_or(subtotal);
  double total = sale.total.value_or(subtotal - sale.discount_applied);
  check(db.run("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, status, source, "
               "subtotal, total, discount_applied, created_at, payment_status, paid_at, payment_method, cash_amount, "
               "card_amount, meal_card_amount, uid, create_idem_key) "
               "VALUES(?1, 0, 1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)",
               sale.session_local_id, sale.local_order_ref, sale.status, sale.source, subtotal, total,
               sale.discount_applied, sale.created_at, sale.payment_status, sale.paid_at, sale.payment_method,
               sale.cash_amount, sale.card_amount, sale.meal_card_amount, sale.uid, sale.create_idem_key),
        "insert_sale");
  // Read before the line inserts, because each of them moves last_insert_rowid on to its own row.
  std::int64_t order_id = db.last_insert_rowid();
  for (const SaleLine& line : sale.lines) {
    // A line total of 12 for 3 pieces is stored as 4 each; a quantity of 0 gets price 0 instead of
    // a division by zero.
    double unit_price = line.qty != 0 ? line.line_total / static_cast<double>(line.qty) : 0.0;
    check(db.run("INSERT INTO order_items(order_local_id, menu_item_id, name_snapshot, qty, unit_price, line_total, "
                 "status, business_id, cost_cents, campaign_discount_cents, vat_rate) "
                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                 order_id, line.menu_item_id, line.name, line.qty, unit_price, line.line_total, line.status,
                 line.business_id, line.cost_cents, line.campaign_discount_cents, line.vat_rate),
          "insert_sale line");
    if (line.pay_method) {
      check(
          db.run("UPDATE order_items SET pay_method = ?2 WHERE local_id = ?1", db.last_insert_rowid(), line.pay_method),
          "insert_sale line method");
    }
  }
  if (sale.staff_id) {
    check(db.run("UPDATE orders SET staff_id = ?2 WHERE local_id = ?1", order_id, sale.staff_id), "insert_sale staff");
  }
  return order_id;
}

std::int64_t insert_refund_row(db::Db& db, const RefundRow& refund) {
  // The day is the first ten characters of the timestamp, so 2025-03-10T10:00:00+00:00 gives
  // 2025-03-10 without any zone conversion.
  check(db.run("INSERT INTO refunds(order_local_id, day, created_at, amount_cents, method, reason, scope, lines_json) "
               "VALUES(?1, substr(?2, 1, 10), ?2, ?3, ?4, 'test', ?5, ?6)",
               refund.order_local_id, refund.created_at, refund.amount_cents, refund.method, refund.scope,
               refund.lines_json),
        "insert_refund_row");
  return db.last_insert_rowid();
}

std::int64_t insert_check(db::Db& db, std::string_view status, double total) {
  check(db.run("INSERT INTO sessions(table_id, table_no, status, total, opened_at) "
               "VALUES(1, 'M1', ?1, ?2, '2025-03-10T08:00:00+00:00')",
               status, total),
        "insert_check");
  return db.last_insert_rowid();
}

}  // namespace morvika::testing
