// The stock delta sync: stock items, their movement ledger, recipe lines (what one sale of a menu item takes
// from a stock item) and box-menu lines (which items a box menu includes). Each pass sends the unsent
// "stock.upsert" and "recipe.upsert" edits and unsent movements with the device's `stock_cursor`, and applies
// the answer in one transaction: verdicts, the movements the cloud booked, and every change since the cursor.
// A device with more unsent rows than one request carries makes up to five passes per cycle.
#pragma once

#include <cstdint>

#include "config/config.hpp"
#include "db/db.hpp"
#include "db/shared_db.hpp"
#include "pos/sync/delta_exchange.hpp"
#include "util/http.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Most passes of one stock step; a pass is followed by another only when it sent a full batch of something.
inline constexpr int kStockSyncMaxPasses = 5;
// Most unsent movements one request carries.
inline constexpr std::int64_t kStockMovementBatchLimit = 500;

// One pulled recipe line (`uid`, `rev`, `deleted`, `data` with `menu_item_uid`, `stock_item_uid`,
// `qty_per_unit`). True when written or when it does not name both ends (dropped); false while the menu item
// or the stock item is not known here. The pulled version always wins; moving a line onto a pair another
// line holds fails the unique constraint.
Result<bool> recipe_apply_entity(db::Db& db, const Json& entry);

// One pulled box-menu line (`bundle_item_uid`, `included_item_uid`, `qty_limit`), as recipe_apply_entity.
Result<bool> bundle_apply_entity(db::Db& db, const Json& entry);

// Applies one answer under the lock in one transaction; any database error rolls all of it back.
Status stock_delta_apply(const db::SharedDb& shared, const Json& answer, const OutboxRowsByUid& stock_sent,
                         const OutboxRowsByUid& recipe_sent);

// The stock step: nothing when the device is not connected to the cloud; a 404 ends it without change.
// Passes applied before a failing one stay applied.
Status stock_delta_sync(const db::SharedDb& shared, const config::Config& config, HttpClient& client);

}  // namespace morvika::pos
