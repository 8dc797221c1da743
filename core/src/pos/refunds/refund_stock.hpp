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

// (menu item id, portions) of a partial refund's lines that name a menu item and a quantity above 0, in the
// form stock_consume_items takes.
using RefundStockLines = std::vector<std::pair<std::optional<std::int64_t>, std::int64_t>>;

// Gives the refunded goods back to stock as "refund_restock" movements of the order.
//  - partial: the recipes of the lines' menu items times their portions, box menus expanded as for a sale;
//  - full: whatever the order still holds consumed, per stock item (the net of its "sale", "void",
//    "refund_restock" and "waste" movements, where below zero), so that goods an earlier partial restock
//    gave back are not given back twice. The lines are not used.
Status refund_restock(db::Db& db, std::string_view order_uid, const RefundStockLines& lines, bool full);

// "restock": refund_restock. "waste": the same restock, then one "waste" movement per stock item of exactly
// what this restock booked, so the goods show in the ledger as returned and thrown away while the stock
// level stays where it was (earlier refunds of the order are not booked again). Anything else: nothing.
Status refund_stock_disposition(db::Db& db, std::string_view order_uid, const RefundStockLines& lines,
                                std::string_view disposition, bool full);

}  // namespace morvika::pos
