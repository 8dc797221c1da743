// What the stock page does to items: create, edit and delete them (each a transaction of its own, so call
// them outside any), and finalise a physical count line by line. The callers check the manager and the
// stock capability first.
#pragma once

#include <cstdint>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "pos/records/inputs.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// A new item (rev 1, source "pos") from the normalised input, with an "opening" movement of its quantity
// when that is not zero; queued for the cloud. Refuses a blank name ("stok kalemi adi bos olamaz").
Result<StockItem> stock_item_create(db::Db& db, const StockItemInput& input);

// Replaces every field of a live item by the normalised input (an absent quantity is 0, an absent unit
// "adet", an absent threshold or SKU none) and books the change of quantity, rounded to two places, as a
// "manual_edit" movement; queued for the cloud.
Result<StockItem> stock_item_update(db::Db& db, std::int64_t id, const StockItemInput& input);

// Soft-deletes a live item and the live recipe lines that use it, and queues all of them. Its ledger rows
// and quantity stay.
Status stock_item_delete(db::Db& db, std::int64_t id);

// Judges every counted value first (negative or not finite: "sayilan miktar gecersiz (negatif/NaN): {}";
// beyond the stock bound: "miktar çok büyük: {}") and refuses the whole count before anything is booked.
// Then books each line through stock_adjust (each line commits on its own, so a line that the adjustment
// refuses leaves the earlier ones booked). Lines whose item cannot be read are skipped without a result line. A count
// of zero or more always lands the stock on the counted value, even where the difference rounded to two places would
// take it below zero (0 counted against 0.126 books -0.126 and reports -0.13).
Result<std::vector<CountResultLine>> stock_count_finalize(db::Db& db, const std::vector<CountLine>& lines);

}  // namespace morvika::pos
