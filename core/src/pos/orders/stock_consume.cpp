/*
 * Lists the stock a sold menu item takes by walking its box companions depth first and appending
 * every recipe line to the caller's list. Amounts are not merged, so a stock item reached twice
 * has two entries.
 */
#include "pos/orders/stock_consume.hpp"

#include <cmath>
#include <string>

#include "pos/menu/menu_store.hpp"

namespace morvika::pos {
namespace {

// The sold item is level 0; levels 1 to 5 are companions.
constexpr int kMaxCompanionDepth = 5;

Status recipe_use(db::Db& db, std::int64_t menu_item_id, double qty, StockAmounts& out) {
  auto st = TRY(db.query("SELECT stock_item_id, qty_per_unit FROM recipes WHERE menu_item_id = ?1 AND deleted = 0",
                         menu_item_id));
  while (TRY(st.step())) {
    const double amount = st.get<double>(1) * qty;
    if (amount != 0) out.emplace_back(st.get<std::int64_t>(0), amount);
  }
  return {};
}

}  // namespace

Status stock_use_collect(db::Db& db, std::int64_t menu_item_id, double qty, int depth, StockAmounts& out) {
  // The sold item is passed with depth 0. At depth 6 the return comes before the item's own recipe
  // too, so that level adds nothing.
  if (depth > kMaxCompanionDepth) return {};
  bool is_box_menu = false;
  std::optional<std::string> companions_json;
  {
    auto st = TRY(db.query("SELECT is_box_menu, companions_json FROM menu_items WHERE id = ?1", menu_item_id));
    if (!TRY(st.step())) return {};
    is_box_menu = st.get<std::int64_t>(0) != 0;
    companions_json = st.get<std::optional<std::string>>(1);
  }
  if (is_box_menu && companions_json) {
    auto companions = companions_from_json(*companions_json).value_or(std::vector<Companion>{});
    for (const auto& c : companions) {
      // NaN is not <= 0, so it needs the separate finite test.
      if (!std::isfinite(c.qty) || c.qty <= 0) continue;
      auto companion_id =
          TRY(db.query_value<std::int64_t>("SELECT id FROM menu_items WHERE uid = ?1", c.menu_item_uid));
      if (!companion_id) continue;
      // Quantities multiply on the way down: 2 boxes with 1.5 of a companion whose recipe takes
      // 0.2 give 2 × 1.5 × 0.2 = 0.6.
      TRY(stock_use_collect(db, *companion_id, qty * c.qty, depth + 1, out));
    }
  }
  return recipe_use(db, menu_item_id, qty, out);
}

}  // namespace morvika::pos
