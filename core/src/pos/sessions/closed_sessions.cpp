/*
 * Lists the checks settled on a business day together with their refund figures, and loads the
 * sales orders of one check. The list does its counting inside a single query, while the orders of
 * a check are loaded whole and filtered in memory.
 */
#include "pos/sessions/closed_sessions.hpp"

#include <algorithm>

#include "pos/sessions/session_store.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

// The refundable_orders count below spells out the same rule in SQL; change both together, or the
// count and the orders offered for a check will disagree.
bool is_sales_order(const Order& o) {
  return o.status != "void" && o.source != "personel" && o.source != "bedelsiz";
}

}  // namespace

Result<std::vector<ClosedSessionRow>> closed_sessions_for_day(db::Db& db, std::string_view day) {
  // Refunds are compared in whole kuruş. ROUND comes before the CAST, which truncates: 19.99 * 100
  // can land just under 1999 and would become 1998. An order with total 0 is not counted, as 0 < 0
  // is false.
  auto st = TRY(db.query(
      "SELECT s.local_id, s.table_no, s.table_label, s.total, s.closed_at, s.payment_method, "
      "COALESCE((SELECT SUM(r.amount_cents) FROM refunds r JOIN orders o ON o.local_id = r.order_local_id "
      "WHERE o.session_local_id = s.local_id), 0) AS refunded_cents, "
      "(SELECT COUNT(*) FROM orders o WHERE o.session_local_id = s.local_id AND o.status != 'void' "
      "AND o.source NOT IN ('personel', 'bedelsiz') "
      "AND COALESCE((SELECT SUM(r.amount_cents) FROM refunds r WHERE r.order_local_id = o.local_id), 0) "
      "< CAST(ROUND(o.total * 100) AS INTEGER)) AS refundable_orders "
      "FROM sessions s WHERE s.status = 'closed' AND s.settled_day = ?1 ORDER BY s.closed_at DESC, s.local_id DESC",
      day));
  std::vector<ClosedSessionRow> rows;
  while (TRY(st.step())) {
    ClosedSessionRow r;
    r.session_local_id = TRY(columns::i64(st, 0));
    r.table_no = TRY(columns::text(st, 1));
    r.table_label = TRY(columns::opt_text(st, 2));
    r.total = TRY(columns::f64(st, 3));
    r.closed_at = TRY(columns::opt_text(st, 4));
    r.payment_method = TRY(columns::opt_text(st, 5));
    r.refunded_total = kurus_to_lira(TRY(columns::i64(st, 6)));
    r.refundable_order_count = TRY(columns::i64(st, 7));
    rows.push_back(std::move(r));
  }
  return rows;
}

Result<std::vector<Order>> session_sales_orders(db::Db& db, std::int64_t check_id) {
  auto orders = TRY(session_orders(db, check_id));
  std::erase_if(orders, [](const Order& o) { return !is_sales_order(o); });
  return orders;
}

}  // namespace morvika::pos
