// The insert of one new order line. Besides what the cashier chose, the row keeps what the menu said at
// the moment of sale (VAT rate, allergens, revision, the selling business, the cost of the quantity and the
// `no_solo_ticket` flag), so that reports, receipts, fiscal records and reprints never change with a later
// menu edit.
#pragma once

#include <cstdint>
#include <optional>

#include "db/db.hpp"
#include "pos/records/order_lines.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Inserts the line into the order, "pending". `campaign_share_cents` is the line's part of an automatic
// campaign discount; `routed_business` the business order_lines_business_route chose, which wins over the
// menu item's and the line's own. A business locked by a number conflict refuses the line
// ("POS_ERR:BUSINESS_CONFLICT:…"). Snapshot reads that fail fall back and never fail the line. Runs inside
// the caller's transaction, whose rollback undoes the whole order on any error.
Status order_item_insert(db::Db& db, std::int64_t order_id, const NewOrderItemInput& line,
                         std::int64_t campaign_share_cents, std::optional<std::int64_t> routed_business);

}  // namespace morvika::pos
