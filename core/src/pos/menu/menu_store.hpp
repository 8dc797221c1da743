// The local menu: categories, items, their modifier groups and options, and the bundle links of box menus.
// Rows made on the device take their ids from a per-table counter in `meta`, so an id once handed out is
// never handed out again, even after its row is deleted.
//
// Every function works on the connection of a caller that holds the SharedDb lock and opens no transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/result.hpp"

namespace morvika::pos {

inline constexpr std::string_view kMenuCategoriesTable = "menu_categories";
inline constexpr std::string_view kMenuItemsTable = "menu_items";
inline constexpr std::string_view kMenuModifierGroupsTable = "menu_modifier_groups";
inline constexpr std::string_view kMenuModifiersTable = "menu_modifiers";

// The VAT rate of an item without a rate of its own when the device has no usable default.
inline constexpr double kFallbackVatRate = 10.0;

// The next local id of a menu table ("gecersiz tablo: {}" for any table but the four above). The counter
// `next_id_seq:<table>` is trusted when it holds a whole decimal number ("+7" is 7); otherwise the table's
// largest id plus 1 is used. The counter then holds the id plus 1, whether or not the caller's insert
// succeeds. Runs in the caller's transaction when there is one.
Result<std::int64_t> menu_next_local_id(db::Db& db, std::string_view table);

// One item with its modifier groups (by group sort order, then id) and each group's options (likewise), as
// stored: neither availability nor the deleted mark hides anything. "urun bulunamadi: {id}" without a row.
Result<MenuItemView> menu_item_get(db::Db& db, std::int64_t id);

// One category; "kategori bulunamadi: {id}" without a row.
Result<MenuCategory> menu_category_get(db::Db& db, std::int64_t id);

// The VAT rate in percent of an item, else the device default (`quick_sale_vat_rate`), else 10. A rate or
// default that is negative, not finite or unreadable does not count; 0 does. Never fails.
double menu_item_vat_rate(db::Db& db, std::optional<std::int64_t> item_id);

// What an item leaves behind when it is deleted (by uid): the rate and business a line the cloud still holds
// for it takes when it reaches a check here later. Items without a uid were never on the cloud's menu.
Status menu_item_remember_deleted(db::Db& db, std::int64_t id, std::string_view deleted_at);

// The VAT rate and business of the item a cloud line names by uid: the item's own, else what it had when it
// was deleted here, else the device default (as menu_item_vat_rate) and business 1.
struct ItemByUid {
  double vat_rate = kFallbackVatRate;
  std::int64_t business_id = 1;
};
Result<ItemByUid> menu_item_by_uid(db::Db& db, const std::optional<std::string>& uid);

// A box menu's `companions_json`: a JSON array whose elements are objects (`menu_item_uid` required, `qty`
// defaulting to 1) or arrays of the uid and optionally the quantity. A repeated key, a bad element or text
// after the array refuses the whole list.
Result<std::vector<Companion>> companions_from_json(std::string_view text);

}  // namespace morvika::pos
