// What happens to the goods of a refund: back on the shelf ("restock"), written off ("waste"), or nothing
// (no disposition). Runs on the caller's connection inside its transaction (the refund's), and returns
// the first database error so that the caller rolls the whole refund back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// A partial refund's line that names a menu item or its order line, with a quantity above 0.
struct RefundStockLine {
  std::optional<std::int64_t> menu_item;
  std::int64_t qty = 0;
  std::optional<std::int64_t> order_line;  // the order line it gives back, when it names one
};
using RefundStockLines = std::vector<RefundStockLine>;

// Gives the refunded goods back to stock as "refund_restock" movements of the order, never more of a stock
// item than the order still holds consumed (its "sale", "void" and "refund_restock" movements):
//  - partial: per line, what its portions took when they were sold (the recipe of that moment, box menus
//    expanded), not today's recipe: the order line it names, else the order's lines of its menu item;
//  - full: whatever the order still holds, so that goods an earlier partial restock gave back, or that an
//    amendment already wasted, are not given back again. The lines are not used.
Status refund_restock(db::Db& db, std::string_view order_uid, const RefundStockLines& lines, bool full);

// "restock": refund_restock. "waste": the same restock, then one "waste" movement per stock item of exactly
// what this restock booked, so the goods show in the ledger as returned and thrown away while the stock
// level stays where it was (earlier refunds of the order are not booked again). Anything else: nothing.
Status refund_stock_disposition(db::Db& db, std::string_view order_uid, const RefundStockLines& lines,
                                std::string_view disposition, bool full);

}  // namespace morvika::pos
