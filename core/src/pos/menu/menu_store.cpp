/*
 * Hands out ids for menu rows, loads single items and categories, and works out the VAT rate and
 * business of an item. The ids come from counters in `meta`, with the table itself as the starting
 * point when a counter cannot be used. Rate lookups end in rate_or_default, which goes from the
 * item's own rate to the device setting and then to the constant. A deletion first saves the
 * item's uid, rate and business in `deleted_menu_items`, and menu_item_by_uid turns to that table
 * when `menu_items` no longer has the uid.
 */
#include "pos/menu/menu_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "pos/store/meta.hpp"
#include "util/json.hpp"
#include "util/record.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

constexpr std::array<std::string_view, 4> kAllocatedTables = {kMenuCategoriesTable, kMenuItemsTable,
                                                              kMenuModifierGroupsTable, kMenuModifiersTable};

// NaN and infinity have to be ruled out separately, since infinity would pass the comparison with
// 0.
bool usable_rate(double v) {
  return std::isfinite(v) && v >= 0;
}

}  // namespace

Result<std::int64_t> menu_next_local_id(db::Db& db, std::string_view table) {
  // Only these names ever reach the SQL text below.
  if (std::ranges::find(kAllocatedTables, table) == kAllocatedTables.end()) return fail("gecersiz tablo: {}", table);
  const std::string key = fmt::format("next_id_seq:{}", table);

  auto stored = TRY(db.query_value<std::string>("SELECT value FROM meta WHERE key = ?1", key));
  std::optional<std::int64_t> id = stored ? parse_i64_strict(*stored) : std::nullopt;
  if (!id) {
    // A table with ids 3 and 9 gives 10, an empty one gives 1. Rows deleted earlier are not seen
    // here, so the promise not to reuse an id rests on the counter row. The name is put into the
    // SQL text because a table name cannot be a bound parameter.
    id = TRY(db.query_value<std::int64_t>(fmt::format("SELECT COALESCE(MAX(id), 0) + 1 FROM {}", table)));
    if (!id) return fail("{} icin en buyuk kimlik okunamadi", table);
  }
  // The counter stores the id plus 1, which would overflow at the largest 64-bit value, so that id
  // is refused before the addition.
  if (*id == std::numeric_limits<std::int64_t>::max()) return fail("{} kimlik sayaci tasti", table);
  // After handing out 10 the counter holds 11, so a second call gets 11 even if no row 10 was
  // inserted. The id is returned only once this write has succeeded; otherwise the next call could
  // give it again.
  TRY(db.run("INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key,
             std::to_string(*id + 1)));
  return *id;
}

Result<MenuItemView> menu_item_get(db::Db& db, std::int64_t id) {
  MenuItemView item;
  {
    auto st = TRY(db.query(
        "SELECT id, category_id, name, price, is_available, sort_order, is_box_menu, business_id, cost_cents, "
        "COALESCE(no_solo_ticket, 0) AS no_solo_ticket, image_url, COALESCE(image_rev, 0) AS image_rev, image_local "
        "FROM menu_items WHERE id = ?1",
        id));
    // No row ends the call here, before the group and option queries run.
    if (!TRY(st.step())) return fail("urun bulunamadi: {}", id);
    item.id = st.get<std::int64_t>(0);
    item.category_id = st.get<std::optional<std::int64_t>>(1);
    item.name = st.get<std::string>(2);
    item.price = st.get<double>(3);
    item.is_available = st.get<bool>(4);
    item.sort_order = st.get<std::int64_t>(5);
    item.is_box_menu = st.get<bool>(6);
    item.business_id = st.get<std::int64_t>(7);
    item.cost_cents = st.get<std::int64_t>(8);
    item.no_solo_ticket = st.get<bool>(9);
    item.image_url = st.get<std::optional<std::string>>(10);
    item.image_rev = st.get<std::int64_t>(11);
    item.image_local = st.get<std::optional<std::string>>(12);
  }
  {
    auto st = TRY(db.query(
        "SELECT g.id, g.name, g.type, g.is_required, g.min_select, g.max_select FROM menu_modifier_groups g "
        "JOIN menu_item_modifier_groups m ON m.group_id = g.id WHERE m.menu_item_id = ?1 ORDER BY g.sort_order, g.id",
        id));
    while (TRY(st.step())) {
      MenuModifierGroup g;
      std::tie(g.id, g.name, g.type, g.is_required, g.min_select, g.max_select) =
          st.row<std::int64_t, std::string, std::string, bool, std::int64_t, std::int64_t>();
      item.modifier_groups.push_back(std::move(g));
    }
  }
  // Runs one query per group, after the group statement has gone out of scope. The loop takes each
  // group by reference so that the options land in the item that is returned.
  for (MenuModifierGroup& g : item.modifier_groups) {
    auto st =
        TRY(db.query("SELECT id, name, price_delta, is_default, max_qty FROM menu_modifiers WHERE group_id = ?1 "
                     "ORDER BY sort_order, id",
                     g.id));
    while (TRY(st.step())) {
      MenuModifier m;
      std::tie(m.id, m.name, m.price_delta, m.is_default, m.max_qty) =
          st.row<std::int64_t, std::string, double, bool, std::int64_t>();
      g.options.push_back(std::move(m));
    }
  }
  return item;
}

Result<MenuCategory> menu_category_get(db::Db& db, std::int64_t id) {
  auto st = TRY(db.query("SELECT id, name, station, sort_order, is_active FROM menu_categories WHERE id = ?1", id));
  if (!TRY(st.step())) return fail("kategori bulunamadi: {}", id);
  MenuCategory c;
  std::tie(c.id, c.name, c.station, c.sort_order, c.is_active) =
      st.row<std::int64_t, std::string, std::optional<std::string>, std::int64_t, bool>();
  return c;
}

namespace {

// The argument has three layers: the query may have failed, found no row, or found a row whose
// rate is NULL. Each of these, like an unusable rate, leads to the device default, which is how
// the callers can return a plain number without an error path.
double rate_or_default(db::Db& db, const Result<std::optional<std::optional<double>>>& rate) {
  if (rate && *rate && **rate && usable_rate(***rate)) return ***rate;
  double fallback = kFallbackVatRate;
  if (auto stored = meta_get(db, "quick_sale_vat_rate")) {
    // A setting of "8" gives 8, while "abc" or "-1" leaves kFallbackVatRate in place.
    if (auto v = parse_f64_strict(*stored); v && usable_rate(*v)) fallback = *v;
  }
  return fallback;
}

}  // namespace

double menu_item_vat_rate(db::Db& db, std::optional<std::int64_t> item_id) {
  if (!item_id) return rate_or_default(db, std::optional<std::optional<double>>{});
  return rate_or_default(
      db, db.query_value<std::optional<double>>("SELECT vat_rate FROM menu_items WHERE id = ?1", *item_id));
}

// Copies from the row in `menu_items`, so it has to run while that row still exists; for an
// unknown id the SELECT is empty and nothing is inserted. When the same uid is deleted again, the
// newer rate, business and time replace the saved ones.
Status menu_item_remember_deleted(db::Db& db, std::int64_t id, std::string_view deleted_at) {
  return db.run(
      "INSERT INTO deleted_menu_items(uid, vat_rate, business_id, deleted_at) SELECT uid, vat_rate, business_id, ?2 "
      "FROM menu_items WHERE id = ?1 AND uid IS NOT NULL AND uid <> '' ON CONFLICT(uid) DO UPDATE SET "
      "vat_rate = excluded.vat_rate, business_id = excluded.business_id, deleted_at = excluded.deleted_at",
      id, deleted_at);
}

Result<ItemByUid> menu_item_by_uid(db::Db& db, const std::optional<std::string>& uid) {
  if (uid) {
    // The live item first, else what a delete left of it.
    auto st = TRY(db.query(
        "SELECT vat_rate, business_id FROM (SELECT 0 AS gone, deleted, id, vat_rate, business_id FROM menu_items "
        "WHERE uid = ?1 UNION ALL SELECT 1, 0, 0, vat_rate, business_id FROM deleted_menu_items WHERE uid = ?1) "
        "ORDER BY gone, deleted, id LIMIT 1",
        *uid));
    // The sort puts rows of `menu_items` ahead of the saved one, and among them those not marked
    // deleted ahead of marked ones, then the lowest id. An item that is only marked deleted
    // therefore still answers with its own values.
    if (TRY(st.step())) {
      auto [rate, business] = st.row<std::optional<double>, std::optional<std::int64_t>>();
      // The outer optional says that a row was found, the inner one may still be NULL; a NULL rate
      // then takes the device default, and a NULL business becomes 1.
      return ItemByUid{rate_or_default(db, std::optional<std::optional<double>>{rate}), business.value_or(1)};
    }
  }
  return ItemByUid{menu_item_vat_rate(db, std::nullopt), 1};
}

Result<std::vector<Companion>> companions_from_json(std::string_view text) {
  // The document form keeps repeated keys so that the record reader can refuse them.
  OJson doc = TRY(parse_json_document(text));
  return JsonValue<std::vector<Companion>>::read(doc);
}

}  // namespace morvika::pos
