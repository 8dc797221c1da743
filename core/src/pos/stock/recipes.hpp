// Recipes: how much of which stock items one unit of a menu item consumes. A menu item holds at most one
// row per stock item (UNIQUE pair): a line taken out is soft-deleted and revived when it comes back, so the
// cloud keeps one identity per pair. The ids at either end are not checked: a line may name a stock item
// that does not exist (its payload then carries a null stock uid).
//
// The caller holds the SharedDb lock.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/inputs.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The live lines of a menu item by stock item id (a line whose stock item was deleted still shows).
Result<std::vector<RecipeLine>> recipe_lines_get(db::Db& db, std::int64_t menu_item_id);

// Makes the live recipe of the menu item exactly the given lines with a quantity above zero (the last of
// a repeated stock item wins), in a transaction of its own: every live line is removed, then each given
// one revived or inserted, so a line that stays gains 2 revisions. Every row of the menu item, removed
// ones included, is queued. Any failure rolls the whole replacement back. The menu item and the stock item
// of every kept line must exist ("urun bulunamadi: {}", "stok kalemi bulunamadi: {}"; a deleted stock item
// counts as missing).
Status recipe_replace(db::Db& db, std::int64_t menu_item_id, const std::vector<RecipeLine>& lines,
                      std::string_view now);

// Queues the row's current state, live or deleted, as "recipe.upsert" under "{uid}:{rev}", with the uids
// of both ends where they are known; a row without a uid gets one first (its error is returned). An
// unknown id queues nothing. Opens no transaction.
Status recipe_outbox_upsert(db::Db& db, std::int64_t recipe_id);

}  // namespace morvika::pos
