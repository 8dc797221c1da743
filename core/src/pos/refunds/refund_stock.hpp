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

// (menu item id, portions) of a partial refund's lines that name a menu item and a quantity above 0.
using RefundStockLines = std::vector<std::pair<std::optional<std::int64_t>, std::int64_t>>;

// Gives the refunded goods back to stock as "refund_restock" movements of the order, never more of a stock
// item than the order still holds consumed (its "sale", "void" and "refund_restock" movements):
//  - partial: per line, what its portions took when the order's lines of that menu item were sold (the
//    recipe of that moment, box menus expanded), not today's recipe;
//  - full: whatever the order still holds, so that goods an earlier partial restock gave back, or that an
//    amendment already wasted, are not given back again. The lines are not used.
Status refund_restock(db::Db& db, std::string_view order_uid, const RefundStockLines& lines, bool full);

// "restock": refund_restock. "waste": the same restock, then one "waste" movement per stock item of exactly
// what this restock booked, so the goods show in the ledger as returned and thrown away while the stock
// level stays where it was (earlier refunds of the order are not booked again). Anything else: nothing.
Status refund_stock_disposition(db::Db& db, std::string_view order_uid, const RefundStockLines& lines,
                                std::string_view disposition, bool full);

}  // namespace morvika::pos
