// Stock items and the movement ledger. Every quantity change the point of sale makes (sale, void, waste,
// refund, opening, edit, adjustment, count, CSV import) books one `stock_movements` row with the same
// delta; `qty_on_hand` is never recomputed from the ledger. Only the manual adjustment refuses a result
// below zero: sales may drive stock negative rather than refuse a guest's order. The cloud pull sets
// quantities directly and books nothing.
//
// Every function works on the connection of a caller that holds the SharedDb lock; none takes it. Reads
// return live items only (`deleted` = 0).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Passes while the device's stock capability (`cap_stock`) is on; otherwise "Bu işlem için yetkiniz yok
// (stok yönetimi kapalı)". Every stock and recipe write checks it.
Status ensure_stock_enabled(db::Db& db);

// Books one ledger row (new uid) and moves `qty_on_hand` by `delta`. No check that the item exists or
// stays non-negative, no revision bump and no outbox row: sales and voids go through here, and the cloud
// learns of them from the ledger push. Opens no transaction; callers call it inside theirs.
Status stock_movement_apply(db::Db& db, std::int64_t item_id, double delta, std::string_view reason,
                            std::optional<std::string_view> order_uid, std::string_view created_at);

// Writes the ledger row alone (new uid), for changes that set `qty_on_hand` themselves: the opening stock
// of a new item, an edit, an adjustment.
Status stock_ledger_insert(db::Db& db, std::int64_t item_id, double delta, std::string_view reason,
                           std::optional<std::string_view> order_uid, std::string_view created_at);

// "stok kalemi bulunamadi: {id}", the answer for an item that is missing or deleted.
Error stock_item_not_found(std::int64_t id);

// The live item, or "stok kalemi bulunamadi: {id}".
Result<StockItem> stock_item_get(db::Db& db, std::int64_t id);

// Every live item by name, then id.
Result<std::vector<StockItem>> stock_items_list(db::Db& db);
// Live items at or under their threshold, the one furthest under it first, then by name.
Result<std::vector<StockItem>> stock_items_low(db::Db& db);

// The size from which a change of stock is refused ("gecersiz stok farki: {delta}").
inline constexpr double kStockDeltaLimit = 1e9;

// A manual adjustment in a transaction of its own (call it outside any): books `delta` with the trimmed
// reason ("adjust" when blank), bumps the revision, queues "stock.upsert" and answers the item after the
// change. Refuses a non-finite delta or one of 1e9 or more in size ("gecersiz stok farki: {delta}"), a
// missing or deleted item, and a result below zero ("stok yetersiz — …"), changing nothing. With `level`
// (a count: `delta` is the count less what was there) the item is left at exactly that level rather than at
// the sum, which floating point may put a hair beside it.
Result<StockItem> stock_adjust(db::Db& db, std::int64_t id, double delta, std::string_view reason,
                               std::optional<double> level = std::nullopt);

// Queues the item's current row, live or deleted, as "stock.upsert" under the key "{uid}:{rev}"; a row
// without a uid gets one first (its error is returned, so the caller's transaction rolls back rather than
// send a uid that is not kept). An unknown id queues nothing. Opens no transaction.
Status stock_item_outbox_upsert(db::Db& db, std::int64_t id);

// The live item whose name matches `name` as SQLite's built-in lower(trim(…)) compares them (ASCII letters
// folded, spaces trimmed: ' un ' matches 'UN', 'ŞEKER' matches 'Şeker' but 'şeker' does not); the lowest id when
// several do.
Result<std::optional<std::int64_t>> stock_item_id_by_name(db::Db& db, std::string_view name);

}  // namespace morvika::pos
