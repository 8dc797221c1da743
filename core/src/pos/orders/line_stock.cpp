#include "pos/orders/line_stock.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "pos/stock/stock_items.hpp"
#include "pos/store/columns.hpp"
#include "util/json.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// Below this a quantity is the noise of summing decimals: 0.6 − 0.2 held is 0.4 given back, not
// 0.39999999999999997.
constexpr double kNoise = 1e-9;

std::string use_to_json(const StockAmounts& use) {
  Json out = Json::array();
  for (const auto& [item, qty] : use) out.push_back(Json::array({item, qty}));
  return to_text(out);
}

// The kept use of a line; none for a line sold before it was kept (or an unreadable one).
std::optional<StockAmounts> use_from_json(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parsed = parse_json(*text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  StockAmounts out;
  for (const Json& entry : *parsed) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_number_integer() || !entry[1].is_number()) {
      return std::nullopt;
    }
    out.emplace_back(entry[0].get<std::int64_t>(), entry[1].get<double>());
  }
  return out;
}

Result<StockAmounts> live_use(db::Db& db, std::int64_t menu_item_id) {
  StockAmounts use;
  TRY(stock_use_collect(db, menu_item_id, 1.0, 0, use));
  return use;
}

// One unit of a line: what its sale kept, else what the live recipes say.
Result<StockAmounts> line_use(db::Db& db, std::int64_t menu_item_id, const std::optional<std::string>& kept) {
  if (auto use = use_from_json(kept)) return std::move(*use);
  return live_use(db, menu_item_id);
}

// `use` × `qty`, one entry per stock item.
StockAmounts scaled(const StockAmounts& use, double qty) {
  StockAmounts out;
  for (const auto& [item, per_unit] : use) stock_amounts_add(out, {{item, per_unit * qty}});
  return out;
}

// Books what is wanted back, each item capped at what the order holds of it.
Result<StockAmounts> give_back(db::Db& db, std::string_view order_uid, const StockAmounts& wanted,
                               std::string_view reason) {
  std::map<std::int64_t, double> held;
  for (const auto& [item, qty] : TRY(order_stock_held(db, order_uid))) held[item] = qty;
  const std::string now = now_store();
  StockAmounts given;
  for (const auto& [item, want] : wanted) {
    const double holds = held[item];
    const double qty = want > holds + kNoise ? holds : want;
    if (qty <= kNoise) continue;
    TRY(stock_movement_apply(db, item, qty, reason, order_uid, now));
    given.emplace_back(item, qty);
  }
  return given;
}

}  // namespace

void stock_amounts_add(StockAmounts& into, const StockAmounts& more) {
  for (const auto& [item, qty] : more) {
    auto it = std::ranges::find(into, item, &StockAmounts::value_type::first);
    if (it == into.end()) {
      into.emplace_back(item, qty);
    } else {
      it->second += qty;
    }
  }
}

Result<StockAmounts> order_stock_held(db::Db& db, std::string_view order_uid) {
  auto st = TRY(db.query(
      "SELECT stock_item_id, -COALESCE(SUM(delta), 0) FROM stock_movements WHERE ref_order_uid = ?1 AND reason IN "
      "('sale', 'void', 'refund_restock') GROUP BY stock_item_id ORDER BY stock_item_id",
      order_uid));
  StockAmounts out;
  while (TRY(st.step())) {
    const double held = TRY(columns::f64(st, 1));
    if (held > 0) out.emplace_back(TRY(columns::i64(st, 0)), held);
  }
  return out;
}

Status order_lines_sell(db::Db& db, std::int64_t order_id, std::string_view order_uid) {
  struct Line {
    std::int64_t id = 0;
    std::int64_t menu_item_id = 0;
    std::int64_t qty = 0;
    std::optional<std::string> kept;
  };
  std::vector<Line> lines;
  {
    auto st = TRY(db.query(
        "SELECT local_id, menu_item_id, qty, stock_use_json FROM order_items WHERE order_local_id = ?1 AND status != "
        "'void' AND menu_item_id IS NOT NULL AND qty != 0 ORDER BY local_id",
        order_id));
    while (TRY(st.step())) {
      lines.push_back({TRY(columns::i64(st, 0)), TRY(columns::i64(st, 1)), TRY(columns::i64(st, 2)),
                       TRY(columns::opt_text(st, 3))});
    }
  }
  const std::string at = now_store();
  for (const Line& line : lines) {
    std::optional<StockAmounts> use = use_from_json(line.kept);
    if (!use) {
      use = TRY(live_use(db, line.menu_item_id));
      TRY(db.run("UPDATE order_items SET stock_use_json = ?2 WHERE local_id = ?1", line.id, use_to_json(*use)));
    }
    for (const auto& [item, per_unit] : *use) {
      TRY(stock_movement_apply(db, item, -(per_unit * static_cast<double>(line.qty)), "sale", order_uid, at));
    }
  }
  return {};
}

Result<StockAmounts> order_line_stock_return(db::Db& db, std::string_view order_uid, std::int64_t line_id,
                                             std::int64_t qty, std::string_view reason) {
  std::optional<std::int64_t> menu_item_id;
  std::optional<std::string> kept;
  {
    auto st = TRY(db.query("SELECT menu_item_id, stock_use_json FROM order_items WHERE local_id = ?1", line_id));
    if (TRY(st.step())) {
      menu_item_id = TRY(columns::opt_i64(st, 0));
      kept = TRY(columns::opt_text(st, 1));
    }
  }
  if (!menu_item_id || qty <= 0) return StockAmounts{};
  const StockAmounts use = TRY(line_use(db, *menu_item_id, kept));
  return give_back(db, order_uid, scaled(use, static_cast<double>(qty)), reason);
}

Result<StockAmounts> order_menu_item_stock_return(db::Db& db, std::string_view order_uid, std::int64_t menu_item_id,
                                                  std::int64_t qty, std::string_view reason) {
  std::vector<std::pair<std::int64_t, std::optional<std::string>>> lines;
  {
    auto st = TRY(db.query(
        "SELECT oi.qty, oi.stock_use_json FROM order_items oi JOIN orders o ON o.local_id = oi.order_local_id "
        "WHERE o.uid = ?1 AND oi.menu_item_id = ?2 AND oi.status != 'void' AND oi.qty > 0 ORDER BY oi.local_id",
        order_uid, menu_item_id));
    while (TRY(st.step())) lines.emplace_back(TRY(columns::i64(st, 0)), TRY(columns::opt_text(st, 1)));
  }
  if (lines.empty() || qty <= 0) return StockAmounts{};
  // Lines sold alike give back their own use exactly; lines sold under different recipes their average.
  std::vector<StockAmounts> uses;
  std::int64_t units = 0;
  StockAmounts all;
  for (const auto& [line_qty, kept] : lines) {
    uses.push_back(TRY(line_use(db, menu_item_id, kept)));
    units += line_qty;
    stock_amounts_add(all, scaled(uses.back(), static_cast<double>(line_qty)));
  }
  const bool alike = std::ranges::all_of(uses, [&](const StockAmounts& u) { return u == uses.front(); });
  const StockAmounts wanted = alike ? scaled(uses.front(), static_cast<double>(qty))
                                    : scaled(all, static_cast<double>(qty) / static_cast<double>(units));
  return give_back(db, order_uid, wanted, reason);
}

}  // namespace morvika::pos
