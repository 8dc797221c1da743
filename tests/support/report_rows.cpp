/*
 * Writes single rows straight into the order, check, payment and business tables, so a report test
 * can set up whatever state it needs. Missing subtotals and unit prices are derived from the other
 * amounts; given amounts are stored as they are, without being checked against each other. The ids
 * returned for orders and checks are what ties items and payments to them.
 */
#include "support/report_rows.hpp"

#include <stdexcept>

#include "util/timestamp.hpp"

namespace morvika::testing {
namespace {

// The insert has already run when the body starts, as it is an argument, so the last row id
// belongs to it. It is read only after success; otherwise it could be an earlier row's.
std::int64_t inserted(db::Db& db, const Status& done, const char* what) {
  if (!done) throw std::runtime_error(std::string(what) + ": " + done.error().chain());
  return db.last_insert_rowid();
}

}  // namespace

// The reference counts the rows already there: the third order gets "S-3". Without a subtotal, the
// discount is added back, so total 90 with discount 10 stores 100. The subtotal is bound last, as
// ?16, though its column follows the total.
std::int64_t add_order(db::Db& db, const ReportOrder& o) {
  return inserted(
      db,
      db.run(
          "INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, queue_no, day, created_at, "
          "paid_at, status, source, payment_status, payment_method, total, subtotal, discount_applied, cash_amount, "
          "card_amount, meal_card_amount, meal_card_provider) "
          "VALUES(?1, 0, 1, 'S-' || (SELECT COUNT(*) + 1 FROM orders), ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?16, ?11, "
          "?12, ?13, ?14, ?15)",
          o.session, o.queue_no, o.day, o.created_at, o.paid_at, o.status, o.source, o.payment_status, o.payment_method,
          o.total, o.discount_applied, o.cash_amount, o.card_amount, o.meal_card_amount, o.meal_card_provider,
          o.subtotal.value_or(o.total + o.discount_applied)),
      "add_order");
}

std::int64_t add_item(db::Db& db, std::int64_t order_id, const ReportItem& item) {
  // A unit price of 0 counts as not given and is worked out from the line: 30 for 3 pieces gives
  // 10. With quantity 0 it stays 0, which avoids a division by zero.
  double unit =
      item.unit_price != 0 || item.qty == 0 ? item.unit_price : item.line_total / static_cast<double>(item.qty);
  return inserted(
      db,
      db.run("INSERT INTO order_items(order_local_id, name_snapshot, qty, unit_price, line_total, vat_rate, "
             "campaign_discount_cents, status, business_id) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
             order_id, item.name, item.qty, unit, item.line_total, item.vat_rate, item.campaign_cents, item.status,
             item.business_id),
      "add_item");
}

// Without a subtotal, the service charge is taken off the total: 110 with a charge of 10 stores
// 100. The tip plays no part in this.
std::int64_t add_check(db::Db& db, const ReportCheck& c) {
  return inserted(
      db,
      db.run("INSERT INTO sessions(table_id, table_no, status, settled_day, opened_at, closed_at, guest_count, "
             "total, service_charge, tip, closed_by_staff_id, fiscal_receipt_no, write_off_reason, "
             "cash_rounding_diff, subtotal) VALUES(1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
             c.table_no, c.status, c.settled_day, c.opened_at, c.closed_at, c.guest_count, c.total, c.service_charge,
             c.tip, c.closed_by, c.fiscal_receipt_no, c.write_off_reason, c.cash_rounding_diff,
             c.subtotal.value_or(c.total - c.service_charge)),
      "add_check");
}

std::int64_t add_payment(db::Db& db, const ReportPayment& p) {
  return inserted(
      db,
      db.run("INSERT INTO session_payments(session_local_id, method, amount, tip_amount, settled_day, "
             "created_at, meal_card_provider, needs_verify) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
             p.session, p.method, p.amount, p.tip, p.settled_day, p.created_at, p.provider, p.needs_verify ? 1 : 0),
      "add_payment");
}

// An existing business with this id is replaced, so a test can redefine one. The id also serves as
// sort order and as part of the name.
void add_business(db::Db& db, std::int64_t id, std::string_view short_code, bool active) {
  inserted(db,
           db.run("INSERT OR REPLACE INTO businesses(id, name, short_code, color, is_active, sort_order, updated_at) "
                  "VALUES(?1, 'İşletme ' || ?1, ?2, '#000000', ?3, ?1, ?4)",
                  id, short_code, active ? 1 : 0, now_store()),
           "add_business");
}

}  // namespace morvika::testing
