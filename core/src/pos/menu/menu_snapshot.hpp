// The whole local menu in one read, as the till's menu screen loads it: every category, every item with its
// modifier groups and each group's options, and when the menu was last brought from the cloud. Nothing is
// filtered (inactive categories, unavailable items, every tenant's rows): the interface decides what to show.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

struct MenuSnapshot {
  std::vector<MenuCategory> categories;
  std::vector<MenuItemView> items;
  std::optional<std::string> synced_at;  // `menu_synced_at`; null before the first menu sync

  static constexpr std::string_view kRecordName = "MenuSnapshot";
  template <class V>
  static void fields(V& v) {
    v.required("categories", &MenuSnapshot::categories);
    v.required("items", &MenuSnapshot::items);
    v.optional("synced_at", &MenuSnapshot::synced_at);
  }
  friend bool operator==(const MenuSnapshot&, const MenuSnapshot&) = default;
};

// Categories and items by sort order, then id; an item's groups by the groups' sort order, then id, and a
// group linked to several items under each of them; options likewise. Links or options whose group row is
// missing, and links to missing items, are left out. A column that must hold an integer (or a number, or a
// text) and holds anything else fails the whole read: no partial menu. Runs on the caller's locked connection.
Result<MenuSnapshot> menu_snapshot_read(db::Db& db);

}  // namespace morvika::pos
