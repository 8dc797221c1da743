// The rows of order lines. A new line keeps, besides what the cashier chose, what the menu said at the moment
// of sale (VAT rate, allergens, revision, the selling business, the cost of the quantity and the
// `no_solo_ticket` flag), and its sale keeps what one unit took from stock (line_stock.hpp), so that reports,
// receipts, fiscal records and reprints never change with a later menu edit. A line that was sold keeps all of
// that through every correction: its quantity changes at its own unit price and cost, and a line carried onto
// another order goes with everything it was sold with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "pos/records/order_lines.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// How a line is paid when a split goes by line ("kart" or "nakit"; anything else is none), and how it is
// served ("paket", else "dinein"), as a line's row stores them.
std::optional<std::string> order_line_pay_method(const NewOrderItemInput& line);
std::string_view order_line_service_type(const NewOrderItemInput& line);

// Inserts the line into the order, "pending". `campaign_share_cents` is the line's part of an automatic
// campaign discount; `routed_business` the business order_lines_business_route chose, which wins over the
// menu item's and the line's own. A business locked by a number conflict refuses the line
// ("POS_ERR:BUSINESS_CONFLICT:…"). Snapshot reads that fail fall back and never fail the line. Runs inside
// the caller's transaction, whose rollback undoes the whole order on any error.
Status order_item_insert(db::Db& db, std::int64_t order_id, const NewOrderItemInput& line,
                         std::int64_t campaign_share_cents, std::optional<std::int64_t> routed_business);

// Sets the line's quantity (0 or more): its total from its own unit price and modifiers, its cost the cost of
// one unit as it was sold times the new quantity. Nothing else of the line changes; an unknown line changes
// nothing. Runs inside the caller's transaction.
Status order_line_requantify(db::Db& db, std::int64_t line_id, std::int64_t qty);

// Inserts into the order a copy of the sold line `line_id`, "pending", with everything it was sold with (price,
// VAT rate, business, cost, stock use, allergens, revision); `line` gives only how it is paid and
// `campaign_share_cents` its part of the new order's campaign discount. Not held to today's menu; a business
// locked by a number conflict refuses it as order_item_insert does. Answers the new line's id. Runs inside the
// caller's transaction.
Result<std::int64_t> order_item_carry(db::Db& db, std::int64_t order_id, std::int64_t line_id,
                                      const NewOrderItemInput& line, std::int64_t campaign_share_cents);

}  // namespace morvika::pos
