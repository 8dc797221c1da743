/*
 * Reads the whole menu with four queries and joins the results in memory, so the number of queries
 * does not grow with the menu. Options are gathered by group id first, then copied into the groups
 * of each linked item, and the finished group lists are moved into the items by item id. Cells go
 * through the `columns` readers, and TRY passes their errors straight up, so a bad cell ends the
 * read without a result. The caller's lock has to span the whole call, because the queries agree
 * with each other only if nothing writes between them.
 */
#include "pos/menu/menu_snapshot.hpp"

#include <map>
#include <utility>

#include "pos/store/columns.hpp"
#include "pos/store/meta.hpp"

namespace morvika::pos {
namespace {

// Any nonzero integer counts as true, so a stored 2 reads as true. A cell that columns::i64
// refuses is passed on as an error and not taken for false.
Result<bool> flag(const db::Statement& st, int col) {
  return TRY(columns::i64(st, col)) != 0;
}

Result<std::vector<MenuCategory>> read_categories(db::Db& db) {
  std::vector<MenuCategory> out;
  auto st =
      TRY(db.query("SELECT id, name, station, sort_order, is_active FROM menu_categories ORDER BY sort_order, id"));
  while (TRY(st.step())) {
    MenuCategory c;
    c.id = TRY(columns::i64(st, 0));
    c.name = TRY(columns::text(st, 1));
    c.station = TRY(columns::opt_text(st, 2));
    c.sort_order = TRY(columns::i64(st, 3));
    c.is_active = TRY(flag(st, 4));
    out.push_back(std::move(c));
  }
  return out;
}

Result<std::vector<MenuItemView>> read_items(db::Db& db) {
  std::vector<MenuItemView> out;
  // The readers below go by position, so a column added in the middle of this list shifts every
  // index after it. The two COALESCE columns turn NULL into 0 before the integer readers see them.
  auto st = TRY(db.query(
      "SELECT id, category_id, name, price, is_available, sort_order, is_box_menu, business_id, cost_cents, "
      "COALESCE(no_solo_ticket, 0) AS no_solo_ticket, image_url, COALESCE(image_rev, 0) AS image_rev, image_local FROM "
      "menu_items ORDER BY sort_order, id"));
  while (TRY(st.step())) {
    MenuItemView item;
    item.id = TRY(columns::i64(st, 0));
    item.category_id = TRY(columns::opt_i64(st, 1));
    item.name = TRY(columns::text(st, 2));
    item.price = TRY(columns::f64(st, 3));
    item.is_available = TRY(flag(st, 4));
    item.sort_order = TRY(columns::i64(st, 5));
    item.is_box_menu = TRY(flag(st, 6));
    item.business_id = TRY(columns::i64(st, 7));
    item.cost_cents = TRY(columns::i64(st, 8));
    item.no_solo_ticket = TRY(flag(st, 9));
    item.image_url = TRY(columns::opt_text(st, 10));
    item.image_rev = TRY(columns::i64(st, 11));
    item.image_local = TRY(columns::opt_text(st, 12));
    out.push_back(std::move(item));
  }
  return out;
}

// Options by group id, each list in query order.
Result<std::map<std::int64_t, std::vector<MenuModifier>>> read_options(db::Db& db) {
  std::map<std::int64_t, std::vector<MenuModifier>> out;
  // The join takes no column from the groups; it is there to drop options whose group is gone. The
  // map needs no ordering by group, but push_back keeps the order of sort_order and id within each
  // list.
  auto st =
      TRY(db.query("SELECT o.id, o.group_id, o.name, o.price_delta, o.is_default, o.max_qty FROM menu_modifiers o JOIN "
                   "menu_modifier_groups g ON g.id = o.group_id ORDER BY o.group_id, o.sort_order, o.id"));
  while (TRY(st.step())) {
    MenuModifier m;
    m.id = TRY(columns::i64(st, 0));
    const std::int64_t group_id = TRY(columns::i64(st, 1));
    m.name = TRY(columns::text(st, 2));
    m.price_delta = TRY(columns::f64(st, 3));
    m.is_default = TRY(flag(st, 4));
    m.max_qty = TRY(columns::i64(st, 5));
    out[group_id].push_back(std::move(m));
  }
  return out;
}

// Each item's groups, with a copy of the group's options under every item it is linked to.
Result<std::map<std::int64_t, std::vector<MenuModifierGroup>>> read_item_groups(
    db::Db& db, const std::map<std::int64_t, std::vector<MenuModifier>>& options) {
  std::map<std::int64_t, std::vector<MenuModifierGroup>> out;
  auto st = TRY(
      db.query("SELECT m.menu_item_id, g.id, g.name, g.type, g.is_required, g.min_select, g.max_select FROM "
               "menu_item_modifier_groups m JOIN menu_modifier_groups g ON g.id = m.group_id ORDER BY m.menu_item_id, "
               "g.sort_order, g.id"));
  while (TRY(st.step())) {
    const std::int64_t item_id = TRY(columns::i64(st, 0));
    MenuModifierGroup g;
    g.id = TRY(columns::i64(st, 1));
    g.name = TRY(columns::text(st, 2));
    g.type = TRY(columns::text(st, 3));
    g.is_required = TRY(flag(st, 4));
    g.min_select = TRY(columns::i64(st, 5));
    g.max_select = TRY(columns::i64(st, 6));
    // Copied and not moved, because a later link row may name the same group: group 5 linked to
    // items 1 and 2 needs its options twice. A group without options stays under the item with an
    // empty list.
    if (auto found = options.find(g.id); found != options.end()) g.options = found->second;
    out[item_id].push_back(std::move(g));
  }
  return out;
}

}  // namespace

Result<MenuSnapshot> menu_snapshot_read(db::Db& db) {
  MenuSnapshot snapshot;
  snapshot.categories = TRY(read_categories(db));
  snapshot.items = TRY(read_items(db));
  const auto options = TRY(read_options(db));
  auto groups = TRY(read_item_groups(db, options));
  for (MenuItemView& item : snapshot.items) {
    // An item without links keeps its empty list. Lists left in the map belong to links whose item
    // does not exist, and they go away with it.
    if (auto found = groups.find(item.id); found != groups.end()) item.modifier_groups = std::move(found->second);
  }
  snapshot.synced_at = meta_get(db, "menu_synced_at");
  return snapshot;
}

}  // namespace morvika::pos
