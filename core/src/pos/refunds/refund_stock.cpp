#include "pos/refunds/refund_stock.hpp"

#include <string>

#include "pos/orders/stock_consume.hpp"
#include "pos/stock/stock_items.hpp"
#include "pos/store/columns.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kRestock = "refund_restock";

// (stock item, summed delta) per stock item of the statement, bound with the order uid and a movement id.
Result<std::vector<std::pair<std::int64_t, double>>> net_by_item(db::Db& db, std::string_view sql,
                                                                 std::string_view order_uid, std::int64_t after) {
  auto st = TRY(db.query(sql, order_uid, after));
  std::vector<std::pair<std::int64_t, double>> out;
  while (TRY(st.step())) {
    std::int64_t item = TRY(columns::i64(st, 0));
    double net = TRY(columns::f64(st, 1));
    out.emplace_back(item, net);
  }
  return out;
}

Status restock_what_is_consumed(db::Db& db, std::string_view order_uid) {
  std::string now = now_store();
  auto consumed = TRY(net_by_item(db,
                                  "SELECT stock_item_id, COALESCE(SUM(delta), 0) FROM stock_movements "
                                  "WHERE ref_order_uid = ?1 AND local_id > ?2 "
                                  "AND reason IN ('sale', 'void', 'refund_restock', 'waste') "
                                  "GROUP BY stock_item_id ORDER BY stock_item_id",
                                  order_uid, 0));
  for (const auto& [item, net] : consumed) {
    if (net < 0) TRY(stock_movement_apply(db, item, -net, kRestock, order_uid, now));
  }
  return {};
}

}  // namespace

Status refund_restock(db::Db& db, std::string_view order_uid, const RefundStockLines& lines, bool full) {
  if (full) return restock_what_is_consumed(db, order_uid);
  return stock_consume_items(db, order_uid, lines, kRestock, 1.0);
}

Status refund_stock_disposition(db::Db& db, std::string_view order_uid, const RefundStockLines& lines,
                                std::string_view disposition, bool full) {
  if (disposition == "restock") return refund_restock(db, order_uid, lines, full);
  if (disposition != "waste") return {};
  // Every movement after this one is this refund's own: the refund runs in one transaction under the lock.
  std::int64_t mark =
      TRY(db.query_value<std::int64_t>("SELECT COALESCE(MAX(local_id), 0) FROM stock_movements")).value_or(0);
  TRY(refund_restock(db, order_uid, lines, full));
  auto returned = TRY(net_by_item(db,
                                  "SELECT stock_item_id, COALESCE(SUM(delta), 0) FROM stock_movements "
                                  "WHERE ref_order_uid = ?1 AND local_id > ?2 AND reason = 'refund_restock' "
                                  "GROUP BY stock_item_id ORDER BY stock_item_id",
                                  order_uid, mark));
  std::string now = now_store();
  for (const auto& [item, qty] : returned) {
    if (qty != 0) TRY(stock_movement_apply(db, item, -qty, "waste", order_uid, now));
  }
  return {};
}

}  // namespace morvika::pos
