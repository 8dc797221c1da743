#include "pos/stock/stock_edit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "pos/stock/recipes.hpp"
#include "pos/stock/stock_items.hpp"
#include "pos/store/columns.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::array<std::string_view, 4> kCountReasons = {"count_adjustment", "waste", "loss", "breakage"};

// The input as it is stored: trimmed texts, a blank unit "adet", a blank SKU none, the quantity as typed
// (grams of a kilo and millilitres of a litre included), a negative cost 0.
Result<StockItemInput> normalize(const StockItemInput& input) {
  StockItemInput f;
  f.name = std::string(trim_ws(input.name));
  if (f.name.empty()) return fail("stok kalemi adi bos olamaz");
  TRY(check_text(TextField::name, f.name));
  f.unit = std::string(trim_ws(input.unit));
  TRY(check_text(TextField::label, f.unit));
  if (f.unit.empty()) f.unit = kDefaultStockUnit;
  if (input.sku) {
    std::string_view sku = trim_ws(*input.sku);
    TRY(check_text(TextField::label, sku));
    if (!sku.empty()) f.sku = std::string(sku);
  }
  // Quantities are bounded like amounts: the ledger and the cost of a shortfall multiply them.
  f.qty_on_hand = TRY(checked_quantity(input.qty_on_hand)) + 0.0;
  if (input.low_threshold) f.low_threshold = TRY(checked_quantity(*input.low_threshold));
  f.unit_cost_cents = std::max<std::int64_t>(TRY(checked_kurus(input.unit_cost_cents)), 0);
  return f;
}

// Turns -0 into 0, so that a zero difference is written as such.
double unsigned_zero(double v) {
  return v + 0.0;
}

// The purchase value of a shortfall: cost × |difference|, half away from zero, held within 64 bits.
std::int64_t shortfall_cents(std::int64_t unit_cost_cents, double diff) {
  if (!(diff < 0) || unit_cost_cents <= 0) return 0;
  double value = std::round(static_cast<double>(unit_cost_cents) * std::abs(diff));
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!(value < kLimit)) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(value);
}

}  // namespace

Result<StockItem> stock_item_create(db::Db& db, const StockItemInput& input) {
  StockItemInput f = TRY(normalize(input));
  std::string now = now_store();
  std::string uid = new_uuid_string();
  std::int64_t id = 0;
  {
    auto tx = TRY(db.begin());
    TRY(db.run(
        "INSERT INTO stock_items(uid, tenant_id, sku, name, unit, qty_on_hand, low_threshold, unit_cost_cents, rev, "
        "source, updated_at, deleted) VALUES(?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, 1, 'pos', ?8, 0)",
        uid, f.sku, f.name, f.unit, f.qty_on_hand, f.low_threshold, f.unit_cost_cents, now));
    id = db.last_insert_rowid();
    // The insert set the stock; the movement records where it came from.
    if (f.qty_on_hand != 0) TRY(stock_ledger_insert(db, id, f.qty_on_hand, "opening", std::nullopt, now));
    TRY(stock_item_outbox_upsert(db, id));
    TRY(tx.commit());
  }
  return stock_item_get(db, id);
}

Result<StockItem> stock_item_update(db::Db& db, std::int64_t id, const StockItemInput& input) {
  StockItemInput f = TRY(normalize(input));
  std::string now = now_store();
  {
    auto tx = TRY(db.begin());
    auto old_qty =
        TRY(db.query_value<double>("SELECT qty_on_hand FROM stock_items WHERE local_id = ?1 AND deleted = 0", id));
    if (!old_qty) return fail(stock_item_not_found(id));
    TRY(db.run(
        "UPDATE stock_items SET sku = ?2, name = ?3, unit = ?4, qty_on_hand = ?5, low_threshold = ?6, "
        "unit_cost_cents = ?7, rev = rev + 1, source = 'pos', updated_at = ?8 WHERE local_id = ?1 AND deleted = 0",
        id, f.sku, f.name, f.unit, f.qty_on_hand, f.low_threshold, f.unit_cost_cents, now));
    if (db.changes() == 0) return fail(stock_item_not_found(id));
    // Exactly the change, so that the item's movements still add up to its level.
    double difference = f.qty_on_hand - *old_qty;
    if (difference != 0) TRY(stock_ledger_insert(db, id, difference, "manual_edit", std::nullopt, now));
    TRY(stock_item_outbox_upsert(db, id));
    TRY(tx.commit());
  }
  return stock_item_get(db, id);
}

Status stock_item_delete(db::Db& db, std::int64_t id) {
  std::string now = now_store();
  auto tx = TRY(db.begin());
  TRY(
      db.run("UPDATE stock_items SET deleted = 1, rev = rev + 1, source = 'pos', updated_at = ?2 "
             "WHERE local_id = ?1 AND deleted = 0",
             id, now));
  if (db.changes() == 0) return fail(stock_item_not_found(id));
  std::vector<std::int64_t> recipe_ids;
  {
    auto st = TRY(db.query("SELECT local_id FROM recipes WHERE stock_item_id = ?1 AND deleted = 0", id));
    while (TRY(st.step())) recipe_ids.push_back(TRY(columns::i64(st, 0)));
  }
  TRY(db.run("UPDATE recipes SET deleted = 1, rev = rev + 1, updated_at = ?2 WHERE stock_item_id = ?1 AND deleted = 0",
             id, now));
  TRY(stock_item_outbox_upsert(db, id));
  for (std::int64_t recipe_id : recipe_ids) TRY(recipe_outbox_upsert(db, recipe_id));
  return tx.commit();
}

Result<std::vector<CountResultLine>> stock_count_finalize(db::Db& db, const std::vector<CountLine>& lines) {
  // Every counted value is judged before the first line is booked: a refused value writes nothing. A count
  // is a stock quantity, held to the bound every stock quantity has.
  for (const CountLine& line : lines) {
    if (!(line.counted_qty >= 0) || std::isinf(line.counted_qty)) {
      return fail("sayilan miktar gecersiz (negatif/NaN): {}", line.stock_item_id);
    }
    TRY(checked_quantity(line.counted_qty));
  }
  std::vector<CountResultLine> out;
  for (const CountLine& line : lines) {
    auto item = stock_item_get(db, line.stock_item_id);
    if (!item) continue;
    // The adjustment's own bound, judged before rounding: rounding a count near the double's limit overflows.
    if (double raw = line.counted_qty - item->qty_on_hand; !(std::abs(raw) < kStockDeltaLimit)) {
      return fail("gecersiz stok farki: {}", quote_for_log(format_plain_decimal(raw)));
    }
    bool known_reason = std::find(kCountReasons.begin(), kCountReasons.end(), line.reason) != kCountReasons.end();
    std::string_view reason = known_reason ? std::string_view(line.reason) : kCountReasons[0];

    CountResultLine result;
    result.stock_item_id = line.stock_item_id;
    result.system_qty = item->qty_on_hand;
    result.counted_qty = unsigned_zero(line.counted_qty);
    // What is on the shelf is what was counted: the level moves by exactly the difference, so that it lands on
    // the count and the item's movements add up to it.
    result.diff = unsigned_zero(result.counted_qty - result.system_qty);
    result.waste_cents = shortfall_cents(item->unit_cost_cents, result.diff);
    if (result.diff != 0) TRY(stock_adjust(db, line.stock_item_id, result.diff, reason, result.counted_qty));
    out.push_back(result);
  }
  return out;
}

}  // namespace morvika::pos
