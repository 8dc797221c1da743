/*
 * Stores the rows a sales report joins: orders with lines, checks with payments, and the menu
 * items, categories and businesses that lines refer to by id. Generated ids come back from
 * insert_sale and insert_check, while the catalogue rows take ids chosen by the test, so lines can
 * name them in advance. To tie an order or a payment to a check, insert the check first and pass
 * its id as session_id. A statement that fails throws.
 */
#include "support/sales_fixture.hpp"

#include <stdexcept>

namespace morvika::testing::sales {
namespace {

// The step name leads the message, so a failure in a line insert can be told from one in the order
// itself.
void check(const Status& done, const char* what) {
  if (!done) throw std::runtime_error(std::string(what) + ": " + done.error().chain());
}

}  // namespace

std::int64_t insert_sale(db::Db& db, const SaleOrder& o) {
  double sum = 0;
  // Lines count whatever their status, void ones included: 40 and 25 give 65. A test that wants
  // another figure sets the total itself.
  for (const auto& l : o.lines) sum += l.line_total;
  // Parameter 4 fills both subtotal and total, so an order written here has the two equal and
  // shows no discount.
  check(db.run("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, status, source, "
               "subtotal, total, created_at, paid_at, day, queue_no, payment_status, payment_method, cash_amount, "
               "card_amount) VALUES(?1, 0, 1, 'T-1', ?2, ?3, ?4, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
               o.session_id, o.status, o.source, o.total.value_or(sum), o.created_at, o.paid_at, o.day, o.queue_no,
               o.payment_status, o.payment_method, o.cash_amount, o.card_amount),
        "insert_sale");
  std::int64_t id = db.last_insert_rowid();
  for (const auto& l : o.lines) {
    // The unit price is derived from the line total, 30 for 2 pieces giving 15, and is 0 when the
    // quantity is 0.
    check(db.run("INSERT INTO order_items(order_local_id, menu_item_id, name_snapshot, qty, unit_price, line_total, "
                 "status, business_id, pay_method, modifiers_json, vat_rate) "
                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                 id, l.menu_item_id, l.name, l.qty, l.qty != 0 ? l.line_total / static_cast<double>(l.qty) : 0.0,
                 l.line_total, l.status, l.business_id, l.pay_method, l.modifiers_json, l.vat_rate),
          "insert_sale line");
  }
  return id;
}

std::int64_t insert_check(db::Db& db, const CheckRow& c) {
  check(db.run("INSERT INTO sessions(table_id, table_no, status, settled_day, opened_at, closed_at, total, "
               "guest_count) VALUES(1, ?1, ?2, ?3, ?4, ?5, ?6, ?7)",
               c.table_no, c.status, c.settled_day, c.opened_at, c.closed_at, c.total, c.guest_count),
        "insert_check");
  return db.last_insert_rowid();
}

// Returns no id, unlike the order and check builders; the payment is found through its session_id,
// which is stored as given.
void insert_session_payment(db::Db& db, const PaymentRow& p) {
  check(db.run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day, tip_amount, "
               "meal_card_provider) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
               p.session_id, p.method, p.amount, p.created_at, p.settled_day, p.tip, p.provider),
        "insert_session_payment");
}

std::int64_t insert_menu_item(db::Db& db, std::int64_t id, std::string_view name, std::optional<std::string> uid,
                              std::optional<std::int64_t> category_id, std::int64_t business_id, bool box_menu,
                              std::optional<std::string> companions_json) {
  // An absent uid, category or companions text is bound as an empty optional rather than as an
  // empty string, and the flag is stored as 1 or 0.
  check(db.run("INSERT INTO menu_items(id, name, uid, category_id, business_id, is_box_menu, companions_json) "
               "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
               id, name, uid, category_id, business_id, box_menu ? 1 : 0, companions_json),
        "insert_menu_item");
  return id;
}

void insert_category(db::Db& db, std::int64_t id, std::string_view name) {
  check(db.run("INSERT INTO menu_categories(id, name) VALUES(?1, ?2)", id, name), "insert_category");
}

void insert_business(db::Db& db, std::int64_t id, std::string_view name, std::string_view short_code) {
  check(db.run("INSERT INTO businesses(id, name, short_code, color, updated_at) "
               "VALUES(?1, ?2, ?3, '#000000', '2026-01-01T00:00:00+00:00')",
               id, name, short_code),
        "insert_business");
}

}  // namespace morvika::testing::sales
