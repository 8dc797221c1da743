/*
 * Decides whether a menu edit is allowed and which business an item belongs to, and turns a
 * changed menu row into an outbox entry. menu_outbox_upsert is the centre: it makes sure the row
 * has a uid, raises its revision, takes a snapshot of its columns through menu_outbox_data and
 * queues both under a key made from them. It opens no transaction of its own, so the caller's must
 * enclose it for the row and the queue to change together.
 */
#include "pos/menu/menu_edit.hpp"

#include <fmt/format.h>

#include <cmath>

#include "pos/business/business.hpp"
#include "pos/menu/menu_store.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/outbox.hpp"
#include "pos/store/settings.hpp"
#include "util/ids.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// Table names can't be bound as SQL parameters, so they are formatted into the statements; this
// list bounds what may be put there.
bool is_queued_table(std::string_view table) {
  return table == kMenuItemsTable || table == kMenuCategoriesTable || table == kMenuModifiersTable;
}

// JSON has no way to write NaN or infinity, so such a price is sent as null.
Json finite_or_null(double v) {
  return std::isfinite(v) ? Json(v) : Json(nullptr);
}

// The uid of the item's category; none when there is no category, no such row, no uid or the read fails.
Json category_uid(db::Db& db, std::optional<std::int64_t> category_id) {
  if (!category_id) return nullptr;
  auto uid = db.query_value<std::optional<std::string>>("SELECT uid FROM menu_categories WHERE id = ?1", *category_id);
  // Three layers are peeled off in turn: the read succeeded, a row was found, and its uid is not
  // NULL. Unlike the other reads here, a failure is not passed on, so it doesn't stop the item
  // from being queued.
  if (!uid || !*uid || !**uid) return nullptr;
  return ***uid;
}

Json companions_value(const std::optional<std::string>& text) {
  if (!text || text->empty()) return nullptr;
  auto parsed = parse_json(*text);
  // Text that doesn't parse gives null here, but item_data still sends the raw text beside it as
  // companions_json.
  return parsed ? std::move(*parsed) : Json(nullptr);
}

Result<Json> item_data(db::Db& db, std::int64_t id) {
  auto st = TRY(
      db.query("SELECT category_id, name, price, is_available, sort_order, is_box_menu, companions_json, business_id, "
               "COALESCE(no_solo_ticket, 0) FROM menu_items WHERE id = ?1",
               id));
  // A missing row is an empty object and no error, as in the two functions below;
  // menu_outbox_upsert has already made sure of the row before it asks.
  if (!TRY(st.step())) return Json::object();
  auto category_id = st.get<std::optional<std::int64_t>>(0);
  auto companions_json = st.get<std::optional<std::string>>(6);
  Json data = Json::object();
  data["business_id"] = st.get<std::int64_t>(7);
  data["category_id"] = category_id ? Json(*category_id) : Json(nullptr);
  data["category_uid"] = category_uid(db, category_id);
  data["companions"] = companions_value(companions_json);
  data["companions_json"] = companions_json ? Json(*companions_json) : Json(nullptr);
  data["is_available"] = st.get<bool>(3);
  data["is_box_menu"] = st.get<bool>(5);
  data["name"] = st.get<std::string>(1);
  data["no_solo_ticket"] = st.get<bool>(8);
  data["price"] = finite_or_null(st.get<double>(2));
  data["sort_order"] = st.get<std::int64_t>(4);
  return data;
}

Result<Json> category_data(db::Db& db, std::int64_t id) {
  auto st = TRY(db.query("SELECT name, station, sort_order, is_active FROM menu_categories WHERE id = ?1", id));
  if (!TRY(st.step())) return Json::object();
  auto station = st.get<std::optional<std::string>>(1);
  Json data = Json::object();
  data["is_active"] = st.get<bool>(3);
  data["name"] = st.get<std::string>(0);
  data["sort_order"] = st.get<std::int64_t>(2);
  data["station"] = station ? Json(*station) : Json(nullptr);
  return data;
}

Result<Json> modifier_data(db::Db& db, std::int64_t id) {
  auto st =
      TRY(db.query("SELECT group_id, name, price_delta, is_default, sort_order FROM menu_modifiers WHERE id = ?1", id));
  if (!TRY(st.step())) return Json::object();
  Json data = Json::object();
  data["group_id"] = st.get<std::int64_t>(0);
  data["is_default"] = st.get<bool>(3);
  data["name"] = st.get<std::string>(1);
  data["price_delta"] = finite_or_null(st.get<double>(2));
  data["sort_order"] = st.get<std::int64_t>(4);
  return data;
}

}  // namespace

Status ensure_menu_edit(db::Db& db) {
  TRY(ensure_manager(db));
  if (!capabilities_get(db).cap_menu_edit) return fail("Bu işlem için yetkiniz yok (menü düzenleme kapalı)");
  return {};
}

Result<std::int64_t> menu_item_business_resolve(db::Db& db, std::optional<std::int64_t> business_id) {
  if (business_id && *business_id > 0) {
    auto active =
        db.query_value<bool>("SELECT EXISTS(SELECT 1 FROM businesses WHERE id = ?1 AND is_active = 1)", *business_id);
    // A failed read is refused in the same way as an unknown or inactive business, so an id is
    // accepted only when it was seen to be active.
    if (active && active->value_or(false)) return *business_id;
    return fail("işletme bulunamadı veya pasif: {}", *business_id);
  }
  // Null, 0 and negative ids arrive here as no choice made. That is accepted while at most one
  // business is active, and the item then gets id 1.
  if (business_active_count(db) > 1)
    return fail("ürünün hangi işletmeye ait olduğu seçilmeli — satış ekranında bu seçim yapılamaz");
  return 1;
}

Result<Json> menu_outbox_data(db::Db& db, std::string_view table, std::int64_t id) {
  if (table == kMenuItemsTable) return item_data(db, id);
  if (table == kMenuCategoriesTable) return category_data(db, id);
  if (table == kMenuModifiersTable) return modifier_data(db, id);
  return fail("gecersiz tablo: {}", table);
}

// Call this while the row still exists, also for a deletion: it reads and updates the row, so a
// caller that removes it must do so afterwards.
Status menu_outbox_upsert(db::Db& db, std::string_view table, std::int64_t id, std::string_view kind, bool deleted) {
  // Only the three names above ever reach the SQL texts below.
  if (!is_queued_table(table)) return fail("gecersiz tablo: {}", table);

  std::optional<std::string> uid;
  {
    auto st = TRY(db.query(fmt::format("SELECT uid, rev FROM {} WHERE id = ?1", table), id));
    if (!TRY(st.step())) return fail("{} satiri bulunamadi: {}", table, id);
    uid = st.get<std::optional<std::string>>(0);
  }
  // The new uid is written back to the row, so later revisions go out under the same identity.
  if (!uid || uid->empty()) {
    uid = new_uuid_string();
    TRY(db.run(fmt::format("UPDATE {} SET uid = ?2 WHERE id = ?1", table), id, *uid));
  }
  const std::string now = now_store();
  // A NULL revision counts as 1, so the first change queued for such a row carries 2; a row at 4
  // goes to 5.
  TRY(db.run(fmt::format("UPDATE {} SET rev = COALESCE(rev,1) + 1, updated_at = ?2, source = 'pos', deleted = ?3 "
                         "WHERE id = ?1",
                         table),
             id, now, deleted ? 1 : 0));
  // The revision is read back and not computed here, so the payload and the key carry exactly what
  // the row now holds.
  auto rev = TRY(db.query_value<std::int64_t>(fmt::format("SELECT COALESCE(rev,1) FROM {} WHERE id = ?1", table), id));
  if (!rev) return fail("{} satiri bulunamadi: {}", table, id);
  Json data = TRY(menu_outbox_data(db, table, id));

  // For uid "a1" at revision 5 this is "a1:5". The next edit gives "a1:6", so it gets an outbox
  // row of its own and doesn't replace the earlier one.
  const std::string key = fmt::format("{}:{}", *uid, *rev);
  Json payload = Json::object();
  payload["data"] = std::move(data);
  payload["deleted"] = deleted;
  payload["idempotency_key"] = key;
  payload["kind"] = std::string(kind);
  payload["rev"] = *rev;
  payload["uid"] = *uid;
  payload["updated_at"] = now;
  // The payload's key is "uid:rev"; the row's own key names the kind too, so that a category and an item the
  // cloud gave one uid can never take each other's place in the outbox, which keeps one row per key.
  return outbox_upsert(db, kind, id, kMenuUpsertOperation, to_text(payload), fmt::format("{}:{}", kind, key));
}

}  // namespace morvika::pos
