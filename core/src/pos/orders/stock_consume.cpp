#include "pos/orders/stock_consume.hpp"

#include <cmath>
#include <string>

#include "pos/menu/menu_store.hpp"
#include "pos/stock/stock_items.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// The sold item is level 0; levels 1 to 5 are companions.
constexpr int kMaxCompanionDepth = 5;

}  // namespace

Status stock_consume_items(db::Db& db, std::string_view ref_uid,
                           const std::vector<std::pair<std::optional<std::int64_t>, std::int64_t>>& items,
                           std::string_view reason, double sign) {
  const std::string at = now_store();
  for (const auto& [item, qty] : items) {
    if (qty == 0 || !item) continue;
    TRY(stock_consume_item(db, *item, ref_uid, at, static_cast<double>(qty) * sign, reason, 0));
  }
  return {};
}

Status stock_consume_item(db::Db& db, std::int64_t menu_item_id, std::string_view ref_uid, std::string_view at,
                          double qty, std::string_view reason, int depth) {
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
      if (!std::isfinite(c.qty) || c.qty <= 0) continue;
      auto companion_id =
          TRY(db.query_value<std::int64_t>("SELECT id FROM menu_items WHERE uid = ?1", c.menu_item_uid));
      if (!companion_id) continue;
      TRY(stock_consume_item(db, *companion_id, ref_uid, at, qty * c.qty, reason, depth + 1));
    }
  }
  return stock_consume_recipe(db, menu_item_id, ref_uid, at, qty, reason);
}

Status stock_consume_recipe(db::Db& db, std::int64_t menu_item_id, std::string_view ref_uid, std::string_view at,
                            double qty, std::string_view reason) {
  std::vector<std::pair<std::int64_t, double>> lines;
  {
    auto st = TRY(db.query("SELECT stock_item_id, qty_per_unit FROM recipes WHERE menu_item_id = ?1 AND deleted = 0",
                           menu_item_id));
    while (TRY(st.step())) lines.emplace_back(st.get<std::int64_t>(0), st.get<double>(1));
  }
  for (auto [stock_item, per_unit] : lines) {
    const double delta = per_unit * qty;
    if (delta == 0) continue;
    TRY(stock_movement_apply(db, stock_item, delta, reason, ref_uid, at));
  }
  return {};
}

}  // namespace morvika::pos
