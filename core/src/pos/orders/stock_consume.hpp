// The stock that sold items consume: each item's recipe, and for a box menu also the recipes of the items
// it includes (its companions, named by menu uid), expanded recursively. Every movement goes through the
// stock ledger with the order's uid as reference. Nothing here opens a transaction: the movements live or
// die with the caller's order.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Sold items ("sale", −1) or refunded items going back to stock ("refund_restock", +1): (menu item, quantity)
// pairs; a pair without a menu item or with quantity 0 books nothing. All movements of one call carry one
// time. The first error stops and is returned.
Status stock_consume_items(db::Db& db, std::string_view ref_uid,
                           const std::vector<std::pair<std::optional<std::int64_t>, std::int64_t>>& items,
                           std::string_view reason, double sign);

// One item: its companions first when it is a box menu (each at quantity × the companion's quantity; a
// companion whose uid is not on the device is skipped), then its own recipe. An unknown item books nothing.
// Below the sold item at most five levels of companions are expanded, so a box that includes itself stops.
Status stock_consume_item(db::Db& db, std::int64_t menu_item_id, std::string_view ref_uid, std::string_view at,
                          double qty, std::string_view reason, int depth);

// The live recipe of the item at `qty` units: one movement of qty_per_unit × qty per ingredient (none when
// that is exactly 0).
Status stock_consume_recipe(db::Db& db, std::int64_t menu_item_id, std::string_view ref_uid, std::string_view at,
                            double qty, std::string_view reason);

}  // namespace morvika::pos
