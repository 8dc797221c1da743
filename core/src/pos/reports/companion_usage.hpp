// Box-menu usage: for every item that can be part of a box menu (a companion listed by a box menu, or an
// item chosen inside one), how many units were given inside box menus and how many were sold on their own
// in a window of order creation times. It only reads, on the caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

struct CompanionUsage {
  std::int64_t menu_item_id = 0;
  std::string name;  // "?" when the id has no menu item
  std::int64_t business_id = 1;
  std::string business_code;  // "?" when the business cannot be read
  std::string business_name;  // "Bilinmeyen ({id})" when it cannot be read
  std::int64_t standalone_qty = 0;
  double in_menu_qty = 0;  // fractional when a companion quantity is
  double total_qty = 0;

  static constexpr std::string_view kRecordName = "CompanionUsage";
  template <class V>
  static void fields(V& v) {
    v.required("menu_item_id", &CompanionUsage::menu_item_id);
    v.required("name", &CompanionUsage::name);
    v.required("business_id", &CompanionUsage::business_id);
    v.required("business_code", &CompanionUsage::business_code);
    v.required("business_name", &CompanionUsage::business_name);
    v.required("standalone_qty", &CompanionUsage::standalone_qty);
    v.required("in_menu_qty", &CompanionUsage::in_menu_qty);
    v.required("total_qty", &CompanionUsage::total_qty);
  }
  friend bool operator==(const CompanionUsage&, const CompanionUsage&) = default;
};

// The usage of the orders created at or after `from` and, when `to` is given, at or before it (both compared
// as stored text), leaving out void orders and void lines. One row per companion, also when nothing of it
// was sold; by total descending, then name. Empty when the menu has no box menu and nothing was chosen
// inside one. Fails only when the menu or the order lines cannot be read.
Result<std::vector<CompanionUsage>> companion_usage_in_range(db::Db& db, std::string_view from,
                                                             std::optional<std::string_view> to);

}  // namespace morvika::pos
