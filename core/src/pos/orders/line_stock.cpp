#include "pos/orders/line_stock.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "pos/refunds/refund_lines.hpp"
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

// Books the "sale" of `qty` units of the line as it was sold: the use it keeps, else (a line not sold before)
// what the live recipes say, kept on the line from then on.
Status sell_units(db::Db& db, std::int64_t line_id, std::int64_t qty, std::string_view order_uid, std::string_view at) {
  std::optional<std::int64_t> menu_item_id;
  std::optional<std::string> kept;
  {
    auto st = TRY(db.query("SELECT menu_item_id, stock_use_json FROM order_items WHERE local_id = ?1", line_id));
    if (!TRY(st.step())) return {};
    menu_item_id = TRY(columns::opt_i64(st, 0));
    kept = TRY(columns::opt_text(st, 1));
  }
  if (!menu_item_id) return {};
  std::optional<StockAmounts> use = use_from_json(kept);
  if (!use) {
    use = TRY(live_use(db, *menu_item_id));
    TRY(db.run("UPDATE order_items SET stock_use_json = ?2 WHERE local_id = ?1", line_id, use_to_json(*use)));
  }
  for (const auto& [item, per_unit] : *use) {
    TRY(stock_movement_apply(db, item, -(per_unit * static_cast<double>(qty)), "sale", order_uid, at));
  }
  return {};
}

// What `qty` units of a menu item of the order took when sold: a unit of the order's live lines of that item,
// exactly when they were sold alike, else their average weighted by their quantities. Nothing when the order has
// no live line of the item.
Result<StockAmounts> menu_item_units_use(db::Db& db, std::string_view order_uid, std::int64_t menu_item_id,
                                         std::int64_t qty) {
  std::vector<std::pair<std::int64_t, std::optional<std::string>>> lines;
  {
    auto st = TRY(db.query(
        "SELECT oi.qty, oi.stock_use_json FROM order_items oi JOIN orders o ON o.local_id = oi.order_local_id "
        "WHERE o.uid = ?1 AND oi.menu_item_id = ?2 AND oi.status != 'void' AND oi.qty > 0 ORDER BY oi.local_id",
        order_uid, menu_item_id));
    while (TRY(st.step())) lines.emplace_back(TRY(columns::i64(st, 0)), TRY(columns::opt_text(st, 1)));
  }
  if (lines.empty() || qty <= 0) return StockAmounts{};
  std::vector<StockAmounts> uses;
  std::int64_t units = 0;
  StockAmounts all;
  for (const auto& [line_qty, kept] : lines) {
    uses.push_back(TRY(line_use(db, menu_item_id, kept)));
    units += line_qty;
    stock_amounts_add(all, scaled(uses.back(), static_cast<double>(line_qty)));
  }
  const bool alike = std::ranges::all_of(uses, [&](const StockAmounts& u) { return u == uses.front(); });
  return alike ? scaled(uses.front(), static_cast<double>(qty))
               : scaled(all, static_cast<double>(qty) / static_cast<double>(units));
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

// What `qty` units of the line took when it was sold; nothing for a line without a menu item.
Result<StockAmounts> line_units_use(db::Db& db, std::int64_t line_id, std::int64_t qty) {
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
  return scaled(use, static_cast<double>(qty));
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
  std::map<std::int64_t, double> held;
  {
    auto st = TRY(db.query(
        "SELECT stock_item_id, -COALESCE(SUM(delta), 0) FROM stock_movements WHERE ref_order_uid = ?1 AND reason IN "
        "('sale', 'void', 'refund_restock') GROUP BY stock_item_id ORDER BY stock_item_id",
        order_uid));
    while (TRY(st.step())) held[TRY(columns::i64(st, 0))] = TRY(columns::f64(st, 1));
  }
  // A refund that left the goods where they were (eaten, drunk) still took them off the order: a later giving
  // back must not bring them to the shelf. After a whole order refunded so, nothing is the order's any more.
  std::vector<std::pair<std::string, std::string>> refunds;  // (scope, lines)
  {
    auto st = TRY(db.query(
        "SELECT r.scope, COALESCE(r.lines_json, '[]') FROM refunds r JOIN orders o ON o.local_id = r.order_local_id "
        "WHERE o.uid = ?1 AND r.stock_disposition IS NULL ORDER BY r.local_id",
        order_uid));
    while (TRY(st.step())) refunds.emplace_back(TRY(columns::text(st, 0)), TRY(columns::text(st, 1)));
  }
  for (const auto& [scope, lines] : refunds) {
    if (scope == "full") return StockAmounts{};
    auto parsed = refund_lines_parse(lines);
    if (!parsed) continue;
    for (const RefundLineInput& line : *parsed) {
      if (line.qty <= 0) continue;
      StockAmounts use;
      if (line.item_local_id) {
        use = TRY(line_units_use(db, *line.item_local_id, line.qty));
      } else if (line.menu_item_id) {
        use = TRY(menu_item_units_use(db, order_uid, *line.menu_item_id, line.qty));
      }
      for (const auto& [stock_item, amount] : use) held[stock_item] -= amount;
    }
  }
  StockAmounts out;
  for (const auto& [item, qty] : held) {
    if (qty > kNoise) out.emplace_back(item, qty);
  }
  return out;
}

Status order_lines_sell(db::Db& db, std::int64_t order_id, std::string_view order_uid) {
  std::vector<std::pair<std::int64_t, std::int64_t>> lines;  // (line, quantity)
  {
    auto st = TRY(db.query(
        "SELECT local_id, qty FROM order_items WHERE order_local_id = ?1 AND status != 'void' AND menu_item_id IS NOT "
        "NULL AND qty != 0 ORDER BY local_id",
        order_id));
    while (TRY(st.step())) lines.emplace_back(TRY(columns::i64(st, 0)), TRY(columns::i64(st, 1)));
  }
  const std::string at = now_store();
  for (const auto& [line, qty] : lines) TRY(sell_units(db, line, qty, order_uid, at));
  return {};
}

Status order_line_sell(db::Db& db, std::string_view order_uid, std::int64_t line_id, std::int64_t qty) {
  if (qty == 0) return {};
  return sell_units(db, line_id, qty, order_uid, now_store());
}

Result<StockAmounts> order_line_stock_return(db::Db& db, std::string_view order_uid, std::int64_t line_id,
                                             std::int64_t qty, std::string_view reason) {
  const StockAmounts use = TRY(line_units_use(db, line_id, qty));
  if (use.empty()) return StockAmounts{};
  return give_back(db, order_uid, use, reason);
}

Result<StockAmounts> order_menu_item_stock_return(db::Db& db, std::string_view order_uid, std::int64_t menu_item_id,
                                                  std::int64_t qty, std::string_view reason) {
  const StockAmounts wanted = TRY(menu_item_units_use(db, order_uid, menu_item_id, qty));
  if (wanted.empty()) return StockAmounts{};
  return give_back(db, order_uid, wanted, reason);
}

}  // namespace morvika::pos
