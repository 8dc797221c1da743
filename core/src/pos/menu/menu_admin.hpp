// Menu editing on the device: categories and items created, changed, deleted and switched on or off, each
// change queued for the cloud as a "menu.upsert" entry. The row writes, the delete cascade, the outbox
// entry and the read of the answer of one operation form one transaction, so an operation either happens
// whole (and is queued) or leaves nothing behind. Two steps deliberately commit on their own: a new id is
// taken from its counter before anything else is checked, and a category's items lose their category even
// when the category itself turns out not to exist.
//
// Every function takes the connection of a caller that holds the SharedDb lock, opens its own transaction
// and so must be called outside one. The caller checks ensure_menu_edit first.
#pragma once

#include <cstdint>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "pos/records/inputs.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// A trimmed name that is not empty ("kategori adi bos olamaz"); an empty station is stored as none.
Result<MenuCategory> menu_category_create(db::Db& db, const CategoryInput& input);
Result<MenuCategory> menu_category_update(db::Db& db, std::int64_t id, const CategoryInput& input);
// Detaches the category's items, then removes the category after queueing its deletion. The detached items
// are not queued one by one.
Status menu_category_delete(db::Db& db, std::int64_t id);

// A trimmed name ("urun adi bos olamaz"), a price of at least 0 ("fiyat negatif olamaz") stored rounded to
// kuruş, the business of menu_item_business_resolve, a negative cost stored as 0, a sort order within the
// position bound and a category that exists ("kategori bulunamadi: {}"; an update may keep the one it has).
// Everything is checked before the item's id is taken.
Result<MenuItemView> menu_item_create(db::Db& db, const MenuItemInput& input);
// Changes only the columns the input carries; VAT rate, allergens, companions, daily limit and image stay.
Result<MenuItemView> menu_item_update(db::Db& db, std::int64_t id, const MenuItemInput& input);
Result<MenuItemView> menu_item_set_available(db::Db& db, std::int64_t id, bool available);
// Queues the item's deletion with its last state, then removes it with its modifier links, recipe lines,
// bundle links in both directions and the modifier groups (with their options) that no other item offers.
Status menu_item_delete(db::Db& db, std::int64_t id);

}  // namespace morvika::pos
