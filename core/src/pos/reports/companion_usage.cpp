#include "pos/reports/companion_usage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "pos/business/business.hpp"
#include "pos/reports/window_orders.hpp"
#include "util/json.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

struct CompanionRef {
  std::string uid;
  double qty = 0;
};

struct MenuEntry {
  std::string name;
  std::int64_t business_id = 1;
  bool box_menu = false;
  std::vector<CompanionRef> companions;
};

// Box menus nested inside box menus are expanded this many levels below the first.
constexpr int kMaxDepth = 3;

// Each element on its own: one without a text uid or a finite quantity above zero is left out, and a list
// that is no JSON array gives nothing, so one broken entry never hides the others. (The menu editor's own
// reader refuses such a list whole, and defaults a missing quantity to 1; here it only drops the entry.)
std::vector<CompanionRef> companion_list(const std::optional<std::string>& text) {
  std::vector<CompanionRef> out;
  if (!text) return out;
  auto doc = parse_json(*text);
  if (!doc || !doc->is_array()) return out;
  for (const auto& e : *doc) {
    if (!e.is_object()) continue;
    auto uid = e.find("menu_item_uid");
    auto qty = e.find("qty");
    if (uid == e.end() || !uid->is_string() || qty == e.end() || !qty->is_number()) continue;
    double q = qty->get<double>();
    if (!std::isfinite(q) || q <= 0) continue;
    out.push_back({uid->get<std::string>(), q});
  }
  return out;
}

// The menu item ids a line's modifier list names: elements whose `menu_item_id` is an integer above zero.
std::vector<std::int64_t> chosen_items(const std::string& modifiers_json) {
  std::vector<std::int64_t> out;
  auto doc = parse_json(modifiers_json);
  if (!doc || !doc->is_array()) return out;
  for (const auto& e : *doc) {
    if (!e.is_object()) continue;
    auto id = e.find("menu_item_id");
    if (id == e.end()) continue;
    if (id->is_number_unsigned()) {
      auto u = id->get<std::uint64_t>();
      if (u > 0 && u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        out.push_back(static_cast<std::int64_t>(u));
    } else if (id->is_number_integer() && id->get<std::int64_t>() > 0) {
      out.push_back(id->get<std::int64_t>());
    }
  }
  return out;
}

struct OrderLine {
  std::optional<std::int64_t> menu_item_id;
  std::int64_t qty = 0;
  std::vector<std::int64_t> chosen;
};

class Usage {
 public:
  Usage(const std::map<std::int64_t, MenuEntry>& menu, const std::unordered_map<std::string, std::int64_t>& by_uid)
      : menu_(menu), by_uid_(by_uid) {}

  void expand(std::int64_t item, double factor, int depth) {
    if (depth > kMaxDepth) return;
    auto it = menu_.find(item);
    if (it == menu_.end() || !it->second.box_menu) return;
    for (const auto& c : it->second.companions) {
      auto target = by_uid_.find(c.uid);
      if (target == by_uid_.end()) continue;
      in_menu[target->second] += factor * c.qty;
      expand(target->second, factor * c.qty, depth + 1);
    }
  }

  std::map<std::int64_t, std::int64_t> standalone;
  std::map<std::int64_t, double> in_menu;

 private:
  const std::map<std::int64_t, MenuEntry>& menu_;
  const std::unordered_map<std::string, std::int64_t>& by_uid_;
};

struct BusinessLabel {
  std::string code;
  std::string name;
};

}  // namespace

Result<std::vector<CompanionUsage>> companion_usage_in_range(db::Db& db, std::string_view from,
                                                             std::optional<std::string_view> to) {
  std::map<std::int64_t, MenuEntry> menu;
  std::unordered_map<std::string, std::int64_t> by_uid;
  {
    auto st = TRY(db.query(
        "SELECT id, COALESCE(uid, ''), name, COALESCE(business_id, 1), COALESCE(is_box_menu, 0), companions_json "
        "FROM menu_items"));
    while (TRY(st.step())) {
      auto id = st.get_int(0);
      auto uid = st.get_text(1);
      MenuEntry e{.name = st.get_text(2),
                  .business_id = st.get_int(3),
                  .box_menu = st.get_int(4) == 1,
                  .companions = companion_list(st.get<std::optional<std::string>>(5))};
      // An item without a cloud identity cannot be named by a companion list.
      if (!uid.empty()) by_uid.emplace(std::move(uid), id);
      menu.emplace(id, std::move(e));
    }
  }

  std::set<std::int64_t> companions;
  for (const auto& [id, e] : menu) {
    if (!e.box_menu) continue;
    for (const auto& c : e.companions) {
      if (auto target = by_uid.find(c.uid); target != by_uid.end()) companions.insert(target->second);
    }
  }

  std::vector<OrderLine> lines;
  {
    // What was served with what is counted where it was sold, as every report of sales counts it.
    static const std::string sql = fmt::format(
        "SELECT oi.menu_item_id, oi.qty, oi.modifiers_json FROM order_items oi "
        "JOIN orders o ON o.local_id = oi.order_local_id "
        "WHERE o.local_id IN ({}) AND o.status != 'void' AND oi.status != 'void'",
        sold_order_ids(SpanEnd::included));
    auto st = TRY(db.query(sql, from, to));
    while (TRY(st.step())) {
      OrderLine line{.menu_item_id = st.get<std::optional<std::int64_t>>(0),
                     .qty = st.get_int(1),
                     .chosen = st.is_null(2) ? std::vector<std::int64_t>{} : chosen_items(st.get_text(2))};
      companions.insert(line.chosen.begin(), line.chosen.end());
      lines.push_back(std::move(line));
    }
  }
  if (companions.empty()) return std::vector<CompanionUsage>{};

  Usage usage(menu, by_uid);
  for (const auto& line : lines) {
    if (!line.menu_item_id) continue;
    auto q = line.qty;
    if (companions.contains(*line.menu_item_id)) {
      usage.standalone[*line.menu_item_id] = i64_add_saturating(usage.standalone[*line.menu_item_id], q);
    }
    if (!line.chosen.empty()) {
      // What was chosen replaces the box menu's default companions for this line.
      for (auto chosen : line.chosen) usage.in_menu[chosen] += static_cast<double>(q);
    } else {
      usage.expand(*line.menu_item_id, static_cast<double>(q), 0);
    }
  }

  std::map<std::int64_t, BusinessLabel> businesses;
  std::vector<CompanionUsage> rows;
  rows.reserve(companions.size());
  for (auto id : companions) {
    CompanionUsage row{.menu_item_id = id};
    if (auto it = menu.find(id); it != menu.end()) {
      row.name = it->second.name;
      row.business_id = it->second.business_id;
    } else {
      row.name = "?";
    }
    auto label = businesses.find(row.business_id);
    if (label == businesses.end()) {
      BusinessLabel l;
      if (auto b = business_get(db, row.business_id)) {
        l = {b->short_code, b->name};
      } else {
        l = {"?", fmt::format("Bilinmeyen ({})", row.business_id)};
      }
      label = businesses.emplace(row.business_id, std::move(l)).first;
    }
    row.business_code = label->second.code;
    row.business_name = label->second.name;
    if (auto s = usage.standalone.find(id); s != usage.standalone.end()) row.standalone_qty = s->second;
    if (auto m = usage.in_menu.find(id); m != usage.in_menu.end()) row.in_menu_qty = m->second;
    row.total_qty = static_cast<double>(row.standalone_qty) + row.in_menu_qty;
    rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const CompanionUsage& a, const CompanionUsage& b) {
    if (a.total_qty > b.total_qty) return true;
    if (a.total_qty < b.total_qty) return false;
    return a.name < b.name;
  });
  return rows;
}

}  // namespace morvika::pos
