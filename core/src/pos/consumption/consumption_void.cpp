/*
 * Cancels one staff-meal or complimentary order of the current business day. The guards run first,
 * a lookup then proves the order eligible, and one transaction voids the order with all its lines
 * and restores its stock. The order is read back after the commit as the answer.
 */
#include "pos/consumption/consumption.hpp"
#include "pos/day/business_day.hpp"
#include "pos/orders/order_amend.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/columns.hpp"

namespace morvika::pos {
namespace {

// Each text is a runtime format string: keep exactly one {} in it for the order id.
std::string_view not_found_text(ConsumptionKind kind) {
  return kind == ConsumptionKind::personnel
             ? "iptal edilebilir personel tuketimi bulunamadi (yalniz BUGUNUN kaydi iptal edilebilir): {}"
             : "iptal edilebilir bedelsiz kaydi bulunamadi (yalniz BUGUNUN kaydi iptal edilebilir): {}";
}

}  // namespace

Result<Order> consumption_void(db::Db& db, ConsumptionKind kind, std::int64_t order_id) {
  TRY(ensure_void_permission(db));
  TRY(ensure_cashier_logged_in(db));
  const std::string day = business_date_current(db);

  // Only the business day's own records: a staff meal or comp of an earlier day is in its closed report.
  auto st = TRY(db.query("SELECT uid FROM orders WHERE local_id = ?1 AND source = ?2 AND status != 'void' AND day = ?3",
                         order_id, consumption_source(kind), day));
  // An unknown id, the other kind, an earlier day and an already void order all end here, so a
  // repeated call never reaches the stock restore.
  if (!TRY(st.step())) return fail(fmt::format(fmt::runtime(not_found_text(kind)), order_id));
  const std::optional<std::string> uid = TRY(columns::opt_text(st, 0));

  auto tx = TRY(db.begin());
  TRY(db.run("UPDATE orders SET status = 'void' WHERE local_id = ?1", order_id));
  TRY(db.run("UPDATE order_items SET status = 'void' WHERE order_local_id = ?1", order_id));
  if (uid) TRY(order_stock_restore(db, *uid));
  TRY(tx.commit());
  return order_get(db, order_id);
}

}  // namespace morvika::pos
