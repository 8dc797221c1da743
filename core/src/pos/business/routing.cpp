#include "pos/business/routing.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "pos/business/business.hpp"
#include "pos/store/columns.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kBeverageWords[] = {"icecek", "içecek", "mesrubat", "meşrubat"};
constexpr std::string_view kDotlessI = "\u0131";
constexpr std::string_view kCombiningDotAbove = "\u0307";

// Lower-cased with the locale-free full mapping ("İ" gives "i" and a combining dot), then the dotless "ı"
// made "i" and every combining dot above dropped, so that "İÇECEK", "Icecek" and "ıcecek" all read "içecek"
// or "icecek" whatever the keyboard.
std::string normalized_category_name(std::string_view name) {
  std::string lower = lower_unicode(name);
  std::string out;
  out.reserve(lower.size());
  std::string_view rest = lower;
  while (!rest.empty()) {
    if (rest.starts_with(kDotlessI)) {
      out.push_back('i');
      rest.remove_prefix(kDotlessI.size());
    } else if (rest.starts_with(kCombiningDotAbove)) {
      rest.remove_prefix(kCombiningDotAbove.size());
    } else {
      out.push_back(rest.front());
      rest.remove_prefix(1);
    }
  }
  return out;
}

struct LineRoute {
  std::int64_t business_id = 0;
  bool beverage = false;
  bool known = true;  // the menu row names one of the device's businesses
};

using MenuRoutes = std::unordered_map<std::int64_t, LineRoute>;

// The business and drink flag of each of `ids` (ascending, distinct) that still has a menu row, read with
// one statement whatever the number of ids.
Result<MenuRoutes> read_menu_routes(db::Db& db, const std::vector<std::int64_t>& ids) {
  MenuRoutes routes;
  if (ids.empty()) return routes;
  std::string sql =
      "SELECT mi.id, mi.business_id, COALESCE(mc.name, ''), mc.station, "
      "EXISTS(SELECT 1 FROM businesses b WHERE b.id = mi.business_id)\n"
      "FROM menu_items mi\n"
      "LEFT JOIN menu_categories mc ON mc.id = mi.category_id\n"
      "WHERE mi.id IN (";
  for (std::size_t i = 0; i < ids.size(); ++i) sql += i == 0 ? "?" : ",?";
  sql += ")";
  auto st = TRY(db.prepare(sql));
  for (std::size_t i = 0; i < ids.size(); ++i) st.bind(static_cast<int>(i) + 1, ids[i]);
  while (TRY(st.step())) {
    std::int64_t id = TRY(columns::i64(st, 0));
    std::int64_t business_id = TRY(columns::i64(st, 1));
    std::string name = TRY(columns::text(st, 2));
    std::optional<std::string> station = TRY(columns::opt_text(st, 3));
    routes[id] = LineRoute{business_id, is_beverage_category(name, station), st.get<bool>(4)};
  }
  return routes;
}

}  // namespace

bool is_beverage_category(std::string_view name, const std::optional<std::string>& station) {
  std::string normalized = normalized_category_name(name);
  for (std::string_view word : kBeverageWords) {
    if (normalized.find(word) != std::string::npos) return true;
  }
  return station == "bar";
}

std::vector<std::optional<std::int64_t>> order_lines_business_route(
    db::Db& db, const std::vector<NewOrderItemInput>& lines, const std::vector<std::optional<std::int64_t>>& sold) {
  std::vector<std::optional<std::int64_t>> unrouted(lines.size());
  if (lines.empty() || business_active_count(db) < 2) return unrouted;

  std::vector<std::int64_t> ids;
  for (const auto& line : lines) {
    if (line.menu_item_id) ids.push_back(*line.menu_item_id);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  auto menu = read_menu_routes(db, ids);
  if (!menu) return unrouted;
  std::int64_t default_id = business_default_id(db);

  std::vector<LineRoute> first;
  first.reserve(lines.size());
  std::set<std::int64_t> food_businesses;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const NewOrderItemInput& line = lines[i];
    LineRoute route{line.business_id && *line.business_id > 0 ? *line.business_id : default_id, false};
    if (line.menu_item_id) {
      if (auto found = menu->find(*line.menu_item_id); found != menu->end()) {
        // A business the device does not have (left by the cloud) decides nothing: the line keeps its own.
        if (found->second.known) {
          route = found->second;
        } else {
          route.beverage = found->second.beverage;
        }
      }
    }
    // A line already sold stays with the business it was sold for, whatever the menu says now.
    if (i < sold.size() && sold[i]) route.business_id = *sold[i];
    if (!route.beverage) food_businesses.insert(route.business_id);
    first.push_back(route);
  }

  std::vector<std::optional<std::int64_t>> routed;
  routed.reserve(lines.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    const LineRoute& route = first[i];
    if ((i < sold.size() && sold[i]) || !route.beverage || food_businesses.size() >= 2) {
      routed.emplace_back(route.business_id);
    } else {
      routed.emplace_back(food_businesses.empty() ? default_id : *food_businesses.begin());
    }
  }
  return routed;
}

}  // namespace morvika::pos
