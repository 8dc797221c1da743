#include "pos/refunds/refund_stock.hpp"

#include <string>

#include "pos/orders/line_stock.hpp"
#include "pos/orders/order_amend.hpp"
#include "pos/stock/stock_items.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kRestock = "refund_restock";

// Gives back, as "refund_restock", whatever the order still holds consumed: what an earlier partial refund
// gave back is not given again, and goods already wasted are not the order's any more.
Result<StockAmounts> restock_what_is_held(db::Db& db, std::string_view order_uid) {
  const StockAmounts held = TRY(order_stock_held(db, order_uid));
  const std::string now = now_store();
  for (const auto& [item, qty] : held) TRY(stock_movement_apply(db, item, qty, kRestock, order_uid, now));
  return held;
}

// What the refund gave back to stock, per stock item.
Result<StockAmounts> restock(db::Db& db, std::string_view order_uid, const RefundStockLines& lines, bool full) {
  if (full) return restock_what_is_held(db, order_uid);
  StockAmounts given;
  for (const RefundStockLine& line : lines) {
    if (line.qty <= 0) continue;
    if (line.order_line) {
      stock_amounts_add(given, TRY(order_line_stock_return(db, order_uid, *line.order_line, line.qty, kRestock)));
    } else if (line.menu_item) {
      stock_amounts_add(given, TRY(order_menu_item_stock_return(db, order_uid, *line.menu_item, line.qty, kRestock)));
    }
  }
  return given;
}

}  // namespace

Status refund_restock(db::Db& db, std::string_view order_uid, const RefundStockLines& lines, bool full) {
  TRY(restock(db, order_uid, lines, full));
  return {};
}

Status refund_stock_disposition(db::Db& db, std::string_view order_uid, const RefundStockLines& lines,
                                std::string_view disposition, bool full) {
  if (disposition == "restock") return refund_restock(db, order_uid, lines, full);
  if (disposition != "waste") return {};
  return order_stock_waste(db, order_uid, TRY(restock(db, order_uid, lines, full)));
}

}  // namespace morvika::pos
