// The stock of an order's lines as they were sold. When a line's sale is booked, what one unit of it takes
// from stock (its recipe, and for a box menu its companions' recipes) is kept on the line, so that whatever
// later gives the line's goods back (an amendment, a move to another check, a refund) gives back what the
// sale took and not what today's recipe says. A line sold before the line kept it gives back by the live
// recipe.
//
// What an order holds consumed of a stock item is the net of its "sale", "void" and "refund_restock"
// movements, less what its refunds without a stock effect took off it: a "waste" movement always follows a
// giving back of the same quantity, so the goods it throws away are no longer the order's, and goods refunded
// as eaten are no longer the order's either. Nothing is ever given back beyond what the order holds.
//
// Everything runs on the caller's locked connection inside its transaction; nothing opens one.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/db.hpp"
#include "pos/orders/stock_consume.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Books the "sale" of every live line of the order that names a menu item: the line's kept stock use times
// its quantity, one movement per entry, all with one time. A line that keeps none yet (a new one) takes the
// live recipes' and keeps them.
Status order_lines_sell(db::Db& db, std::int64_t order_id, std::string_view order_uid);

// Books the "sale" of `qty` more units of the line as it was sold (its kept use; a line that keeps none yet
// takes the live recipes' and keeps them).
Status order_line_sell(db::Db& db, std::string_view order_uid, std::int64_t line_id, std::int64_t qty);

// Gives back `qty` units of the line as it was sold: one `reason` movement of the order per stock item, each
// at most what the order still holds of the item. Answers what was given back.
Result<StockAmounts> order_line_stock_return(db::Db& db, std::string_view order_uid, std::int64_t line_id,
                                             std::int64_t qty, std::string_view reason);

// The same for `qty` units of a menu item of the order, as a refund names them: one unit takes what a unit
// of the order's live lines of that item took, weighted by their quantities. An item the order has no live
// line of gives back nothing.
Result<StockAmounts> order_menu_item_stock_return(db::Db& db, std::string_view order_uid, std::int64_t menu_item_id,
                                                  std::int64_t qty, std::string_view reason);

// What the order holds consumed, per stock item, where above zero: the negated net of its "sale", "void"
// and "refund_restock" movements, less the portions its refunds without a disposition named (what a unit of
// the item took when sold), in stock item order; nothing at all after a full refund without one.
Result<StockAmounts> order_stock_held(db::Db& db, std::string_view order_uid);

// Adds `more` to `into`, one entry per stock item.
void stock_amounts_add(StockAmounts& into, const StockAmounts& more);

}  // namespace morvika::pos
