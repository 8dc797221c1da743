#include "pos/menu/menu_admin.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pos/menu/menu_edit.hpp"
#include "pos/menu/menu_store.hpp"
#include "pos/store/known_rows.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

struct CategoryRow {
  std::string name;
  std::optional<std::string> station;
};

Result<CategoryRow> category_row(const CategoryInput& input) {
  std::string name(trim_ws(input.name));
  if (name.empty()) return fail("kategori adi bos olamaz");
  TRY(check_text(TextField::name, name));
  TRY(check_optional_text(TextField::label, input.station));
  TRY(checked_position(input.sort_order));
  std::optional<std::string> station = input.station;
  if (station && station->empty()) station.reset();
  return CategoryRow{std::move(name), std::move(station)};
}

struct ItemRow {
  std::string name;
  double price = 0;
  std::int64_t business_id = 1;
  std::int64_t cost_cents = 0;
};

// The name and price rules, checked before anything else is looked at. The price becomes the unit price of
// order lines, so it is held to their limit: a price no order could carry is refused here rather than at the
// till. The cost is a kuruş figure that reports sum.
Result<ItemRow> item_name_and_price(const MenuItemInput& input) {
  std::string name(trim_ws(input.name));
  if (name.empty()) return fail("urun adi bos olamaz");
  TRY(check_text(TextField::name, name));
  double price = TRY(checked_lira(input.price, kOrderLineAmountLimitLira));
  if (price < 0) return fail("fiyat negatif olamaz");
  std::int64_t cost_cents = TRY(checked_kurus(input.cost_cents));
  TRY(checked_position(input.sort_order));
  return ItemRow{std::move(name), price, 1, cost_cents < 0 ? 0 : cost_cents};
}

// An item's category must be one of the menu's, unless it is the one the item already has (a category the
// cloud removed stays until the item is given another). None is allowed.
Status check_item_category(db::Db& db, const MenuItemInput& input, std::optional<std::int64_t> current) {
  if (!input.category_id || input.category_id == current) return {};
  return ensure_row_exists(db, RowKind::menu_category, *input.category_id);
}

// The item columns the interface edits, bound in the order both item statements use (?1 is the id).
Status write_item(db::Db& db, std::string_view sql, std::int64_t id, const MenuItemInput& input, const ItemRow& row) {
  return db.run(sql, id, input.category_id, row.name, row.price, input.is_available ? 1 : 0, input.sort_order,
                input.is_box_menu ? 1 : 0, row.business_id, row.cost_cents, input.no_solo_ticket ? 1 : 0);
}

// Queues the changed row and reads the answer in the edit's transaction, then commits all of it: a failure
// of either leaves the edit undone.
template <class Read>
auto queue_and_commit(db::Db& db, db::Transaction& tx, std::string_view table, std::string_view kind, std::int64_t id,
                      Read read) -> decltype(read(db, id)) {
  TRY(menu_outbox_upsert(db, table, id, kind, false));
  auto answer = TRY(read(db, id));
  TRY(tx.commit());
  return answer;
}

}  // namespace

Result<MenuCategory> menu_category_create(db::Db& db, const CategoryInput& input) {
  CategoryRow row = TRY(category_row(input));
  std::int64_t id = TRY(menu_next_local_id(db, kMenuCategoriesTable));
  auto tx = TRY(db.begin());
  TRY(
      db.run("INSERT INTO menu_categories(id, tenant_id, name, station, sort_order, is_active) "
             "VALUES(?1, 0, ?2, ?3, ?4, ?5)",
             id, row.name, row.station, input.sort_order, input.is_active ? 1 : 0));
  return queue_and_commit(db, tx, kMenuCategoriesTable, kMenuKindCategory, id, menu_category_get);
}

Result<MenuCategory> menu_category_update(db::Db& db, std::int64_t id, const CategoryInput& input) {
  CategoryRow row = TRY(category_row(input));
  auto tx = TRY(db.begin());
  TRY(db.run("UPDATE menu_categories SET name = ?2, station = ?3, sort_order = ?4, is_active = ?5 WHERE id = ?1", id,
             row.name, row.station, input.sort_order, input.is_active ? 1 : 0));
  if (db.changes() == 0) return fail("kategori bulunamadi: {}", id);
  return queue_and_commit(db, tx, kMenuCategoriesTable, kMenuKindCategory, id, menu_category_get);
}

Status menu_category_delete(db::Db& db, std::int64_t id) {
  auto tx = TRY(db.begin());
  TRY(db.run("UPDATE menu_items SET category_id = NULL WHERE category_id = ?1", id));
  if (!TRY(db.query_value<std::int64_t>("SELECT 1 FROM menu_categories WHERE id = ?1", id))) {
    // The items that named the missing category keep having none.
    TRY(tx.commit());
    return fail("kategori bulunamadi: {}", id);
  }
  TRY(menu_outbox_upsert(db, kMenuCategoriesTable, id, kMenuKindCategory, true));
  TRY(db.run("DELETE FROM menu_categories WHERE id = ?1", id));
  return tx.commit();
}

Result<MenuItemView> menu_item_create(db::Db& db, const MenuItemInput& input) {
  ItemRow row = TRY(item_name_and_price(input));
  TRY(check_item_category(db, input, std::nullopt));
  // Every refusal comes before the id is taken: a refused item spends nothing.
  row.business_id = TRY(menu_item_business_resolve(db, input.business_id));
  std::int64_t id = TRY(menu_next_local_id(db, kMenuItemsTable));
  auto tx = TRY(db.begin());
  TRY(write_item(
      db,
      "INSERT INTO menu_items(id, tenant_id, category_id, name, price, is_available, sort_order, "
      "is_box_menu, business_id, cost_cents, no_solo_ticket) VALUES(?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      id, input, row));
  return queue_and_commit(db, tx, kMenuItemsTable, kMenuKindItem, id, menu_item_get);
}

Result<MenuItemView> menu_item_update(db::Db& db, std::int64_t id, const MenuItemInput& input) {
  ItemRow row = TRY(item_name_and_price(input));
  auto current =
      TRY(db.query_value<std::optional<std::int64_t>>("SELECT category_id FROM menu_items WHERE id = ?1", id));
  TRY(check_item_category(db, input, current.value_or(std::nullopt)));
  row.business_id = TRY(menu_item_business_resolve(db, input.business_id));
  auto tx = TRY(db.begin());
  TRY(write_item(db,
                 "UPDATE menu_items SET category_id = ?2, name = ?3, price = ?4, is_available = ?5, sort_order = ?6, "
                 "is_box_menu = ?7, business_id = ?8, cost_cents = ?9, no_solo_ticket = ?10 WHERE id = ?1",
                 id, input, row));
  if (db.changes() == 0) return fail("urun bulunamadi: {}", id);
  return queue_and_commit(db, tx, kMenuItemsTable, kMenuKindItem, id, menu_item_get);
}

Result<MenuItemView> menu_item_set_available(db::Db& db, std::int64_t id, bool available) {
  auto tx = TRY(db.begin());
  TRY(db.run("UPDATE menu_items SET is_available = ?2 WHERE id = ?1", id, available ? 1 : 0));
  if (db.changes() == 0) return fail("urun bulunamadi: {}", id);
  return queue_and_commit(db, tx, kMenuItemsTable, kMenuKindItem, id, menu_item_get);
}

Status menu_item_delete(db::Db& db, std::int64_t id) {
  auto tx = TRY(db.begin());
  if (!TRY(db.query_value<std::int64_t>("SELECT 1 FROM menu_items WHERE id = ?1", id)))
    return fail("urun bulunamadi: {}", id);
  TRY(menu_outbox_upsert(db, kMenuItemsTable, id, kMenuKindItem, true));

  std::vector<std::int64_t> groups;
  {
    auto st = TRY(db.query("SELECT group_id FROM menu_item_modifier_groups WHERE menu_item_id = ?1", id));
    while (TRY(st.step())) groups.push_back(st.get<std::int64_t>(0));
  }
  TRY(db.run("DELETE FROM menu_item_modifier_groups WHERE menu_item_id = ?1", id));
  TRY(db.run("DELETE FROM recipes WHERE menu_item_id = ?1", id));
  TRY(db.run("DELETE FROM menu_item_bundles WHERE bundle_item_id = ?1", id));
  TRY(db.run("DELETE FROM menu_item_bundles WHERE included_item_id = ?1", id));
  for (std::int64_t group : groups) {
    auto still_offered =
        TRY(db.query_value<std::int64_t>("SELECT COUNT(*) FROM menu_item_modifier_groups WHERE group_id = ?1", group));
    if (still_offered.value_or(0) > 0) continue;
    TRY(db.run("DELETE FROM menu_modifiers WHERE group_id = ?1", group));
    TRY(db.run("DELETE FROM menu_modifier_groups WHERE id = ?1", group));
  }
  TRY(menu_item_remember_deleted(db, id, now_store()));
  TRY(db.run("DELETE FROM menu_items WHERE id = ?1", id));
  return tx.commit();
}

}  // namespace morvika::pos
