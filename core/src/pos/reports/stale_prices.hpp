// Items of one business day sold at another price than the menu asks now: a line rung up at an old price
// after the menu changed, or a price typed by hand. Reads only, on the connection of a caller holding the
// lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// One group of lines of the same name sold at the same price while the menu item has the same price now.
// Keys are written in sorted order; a price that is not finite is written as null.
struct StalePriceItem {
  double current_price = 0;
  std::string name;
  std::int64_t qty = 0;
  double sold_price = 0;

  static constexpr std::string_view kRecordName = "StalePriceItem";
  template <class V>
  static void fields(V& v) {
    v.required("currentPrice", &StalePriceItem::current_price);
    v.required("name", &StalePriceItem::name);
    v.required("qty", &StalePriceItem::qty);
    v.required("soldPrice", &StalePriceItem::sold_price);
  }
  friend bool operator==(const StalePriceItem&, const StalePriceItem&) = default;
};

// The lines of live orders created within the tenant-local day `day` ("%Y-%m-%d"), live themselves and of
// a menu item that still exists, whose price differs from the item's current price by more than half a
// kuruş; grouped by name, sold price and current price, the largest difference first, then by name. Both
// prices are rounded to kuruş after grouping. A key that is no date fails with day_utc_bounds' error.
Result<std::vector<StalePriceItem>> stale_price_items(db::Db& db, std::string_view day);

}  // namespace morvika::pos
