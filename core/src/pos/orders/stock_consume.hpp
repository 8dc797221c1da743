// What sold items take from stock by the live recipes: each item's recipe, and for a box menu also the
// recipes of the items it includes (its companions, named by menu uid), expanded recursively. A sale keeps
// what it found on its lines and books it (line_stock.hpp). Nothing here writes.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// (stock item, quantity) pairs: what something takes from stock, or what was given back to it.
using StockAmounts = std::vector<std::pair<std::int64_t, double>>;

// What `qty` units of the menu item take from stock by the live recipes, one entry per movement a sale
// books, appended to `out`: its companions first when it is a box menu (each at quantity × the companion's
// quantity; a companion whose uid is not on the device is skipped), then its own recipe (an ingredient of
// exactly 0 takes nothing). An unknown item takes nothing. Below the sold item at most five levels of
// companions are expanded, so a box that includes itself stops.
Status stock_use_collect(db::Db& db, std::int64_t menu_item_id, double qty, int depth, StockAmounts& out);

}  // namespace morvika::pos
