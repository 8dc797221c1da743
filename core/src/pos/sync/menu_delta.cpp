/*
 * Applies the cloud's answer to a menu sync to the local menu tables and to the links between
 * items and modifier groups. menu_delta_sync sends the unsent edits through delta_sync_once, whose
 * callback, menu_delta_apply, takes the lock again and works through verdicts, conflicts, changes
 * and parked links in that order, in one transaction with the cursor. Conflicts and changes to
 * entities go through menu_apply_entity, which compares revisions and then picks the write or the
 * delete for the kind. Campaigns are replaced afterwards in a transaction of their own.
 */
#include "pos/sync/menu_delta.hpp"

#include <array>
#include <vector>

#include "logging/log.hpp"
#include "pos/menu/menu_store.hpp"
#include "pos/store/meta.hpp"
#include "pos/sync/pending_links.hpp"
#include "util/input_check.hpp"
#include "util/json_lenient.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::sync";
constexpr std::string_view kConflictWithoutBody =
    "sunucu çakışma bildirdi ama güncel veri gövdesi eksik — tekrar denenecek";

// Every statement that names a menu table by kind, written out in full: this map is the only way a table name
// reaches SQL.
struct MenuTableSql {
  // Must equal the entry's position in kMenuTables, since sql_of uses the enum value as an index.
  MenuTable table;
  std::string_view kind;
  std::string_view name;
  std::string_view select_id;
  // A row with no revision counts as revision 1, the same default delta_entry_read gives an entry
  // without one.
  std::string_view select_rev;
  std::string_view set_rev;
  std::string_view delete_row;
};

// In the order a verdict's uid is looked for.
constexpr std::array<MenuTableSql, 4> kMenuTables{{
    {MenuTable::items, "item", kMenuItemsTable, "SELECT id FROM menu_items WHERE uid = ?1",
     "SELECT COALESCE(rev,1) FROM menu_items WHERE id=?1", "UPDATE menu_items SET rev = ?2 WHERE id = ?1",
     "DELETE FROM menu_items WHERE id = ?1"},
    {MenuTable::categories, "category", kMenuCategoriesTable, "SELECT id FROM menu_categories WHERE uid = ?1",
     "SELECT COALESCE(rev,1) FROM menu_categories WHERE id=?1", "UPDATE menu_categories SET rev = ?2 WHERE id = ?1",
     "DELETE FROM menu_categories WHERE id = ?1"},
    {MenuTable::modifiers, "modifier", kMenuModifiersTable, "SELECT id FROM menu_modifiers WHERE uid = ?1",
     "SELECT COALESCE(rev,1) FROM menu_modifiers WHERE id=?1", "UPDATE menu_modifiers SET rev = ?2 WHERE id = ?1",
     "DELETE FROM menu_modifiers WHERE id = ?1"},
    {MenuTable::modifier_groups, "modifier_group", kMenuModifierGroupsTable,
     "SELECT id FROM menu_modifier_groups WHERE uid = ?1",
     "SELECT COALESCE(rev,1) FROM menu_modifier_groups WHERE id=?1",
     "UPDATE menu_modifier_groups SET rev = ?2 WHERE id = ?1", "DELETE FROM menu_modifier_groups WHERE id = ?1"},
}};

// Checks that an entry's position equals its enum value. Swapping items and categories in the map
// would otherwise make sql_of hand out category statements for items.
constexpr bool indexed_by_table() {
  for (std::size_t i = 0; i < kMenuTables.size(); ++i)
    if (static_cast<std::size_t>(kMenuTables[i].table) != i) return false;
  return true;
}
static_assert(indexed_by_table());

const MenuTableSql& sql_of(MenuTable table) {
  return kMenuTables[static_cast<std::size_t>(table)];
}

const MenuTableSql* table_of_kind(std::string_view kind) {
  for (const auto& t : kMenuTables)
    if (t.kind == kind) return &t;
  return nullptr;
}

// The fallback stands in for a missing member or one that does not read as an integer; an explicit
// 0 is kept.
std::int64_t i64_or(const Json& data, std::string_view name, std::int64_t fallback) {
  return json_as_i64(json_member(data, name)).value_or(fallback);
}

// The id a written row keeps, or a new one from the table's counter. A failed allocation fails the write:
// falling back to any fixed id would let two new rows collide.
Result<std::int64_t> id_for_write(db::Db& db, const MenuTableSql& t, std::optional<std::int64_t> existing) {
  if (existing) return *existing;
  return menu_next_local_id(db, t.name);
}

// Members left out get defaults, not the stored values: a change without station clears it, and
// one without is_active switches the category on. An update therefore has to carry the whole
// category.
Status write_category(db::Db& db, std::optional<std::int64_t> existing, std::string_view uid, std::int64_t rev,
                      const Json& data) {
  const std::string name = json_get_str(data, "name");
  const auto station = json_opt_str(json_member(data, "station"));
  const std::int64_t sort_order = i64_or(data, "sort_order", 0);
  const bool is_active = json_get_bool(data, "is_active", true);
  const std::string now = now_store();
  if (existing) {
    return db.run(
        "UPDATE menu_categories SET name=?2, station=?3, sort_order=?4, is_active=?5, rev=?6, updated_at=?7, "
        "source='platform', deleted=0 WHERE id=?1",
        *existing, name, station, sort_order, is_active, rev, now);
  }
  const std::int64_t id = TRY(id_for_write(db, sql_of(MenuTable::categories), existing));
  return db.run(
      "INSERT INTO menu_categories(id, tenant_id, name, station, sort_order, is_active, uid, rev, updated_at, source, "
      "deleted) VALUES(?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'platform', 0)",
      id, name, station, sort_order, is_active, uid, rev, now);
}

Status write_modifier(db::Db& db, std::optional<std::int64_t> existing, std::string_view uid, std::int64_t rev,
                      const Json& data) {
  const auto group = TRY(modifier_group_ref(db, data));
  const std::string name = json_get_str(data, "name");
  const double price_delta = json_get_f64(data, "price_delta");
  const bool is_default = json_get_bool(data, "is_default", false);
  const std::int64_t sort_order = i64_or(data, "sort_order", 0);
  const std::int64_t max_qty = i64_or(data, "max_qty", 5);
  const std::string now = now_store();
  if (existing) {
    return db.run(
        "UPDATE menu_modifiers SET group_id=COALESCE(?2, group_id), name=?3, price_delta=?4, is_default=?5, "
        "sort_order=?6, rev=?7, updated_at=?8, max_qty=?9, source='platform', deleted=0 WHERE id=?1",
        *existing, group, name, price_delta, is_default, sort_order, rev, now, max_qty);
  }
  const std::int64_t id = TRY(id_for_write(db, sql_of(MenuTable::modifiers), existing));
  // Without a group the NOT NULL column refuses the row, and with it the whole answer, until the group arrives.
  return db.run(
      "INSERT INTO menu_modifiers(id, group_id, tenant_id, name, price_delta, is_default, sort_order, max_qty, uid, "
      "rev, updated_at, source, deleted) VALUES(?1, ?2, 0, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'platform', 0)",
      id, group, name, price_delta, is_default, sort_order, max_qty, uid, rev, now);
}

// Empty data gives a group of type single that is not required and takes 0 to 1 choices. As with
// categories, these defaults also overwrite the stored values on an update.
Status write_modifier_group(db::Db& db, std::optional<std::int64_t> existing, std::string_view uid, std::int64_t rev,
                            const Json& data) {
  const std::string name = json_get_str(data, "name");
  const std::string type = json_opt_str(json_member(data, "type")).value_or("single");
  const bool is_required = json_get_bool(data, "is_required", false);
  const std::int64_t min_select = i64_or(data, "min_select", 0);
  const std::int64_t max_select = i64_or(data, "max_select", 1);
  const std::int64_t sort_order = i64_or(data, "sort_order", 0);
  const std::string now = now_store();
  if (existing) {
    return db.run(
        "UPDATE menu_modifier_groups SET name=?2, min_select=?3, max_select=?4, sort_order=?5, rev=?6, updated_at=?7, "
        "type=?8, is_required=?9, source='platform', deleted=0 WHERE id=?1",
        *existing, name, min_select, max_select, sort_order, rev, now, type, is_required);
  }
  const std::int64_t id = TRY(id_for_write(db, sql_of(MenuTable::modifier_groups), existing));
  return db.run(
      "INSERT INTO menu_modifier_groups(id, tenant_id, name, type, is_required, min_select, max_select, sort_order, "
      "uid, rev, updated_at, source, deleted) VALUES(?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'platform', 0)",
      id, name, type, is_required, min_select, max_select, sort_order, uid, rev, now);
}

// An item as the cloud describes it, resolved against the local tables by read_item. write_item
// stores it whole, while take_deleted_item_word uses just the rate and the business. What an empty
// optional means depends on the field: some keep the stored value, others clear it.
struct PulledItem {
  std::optional<std::int64_t> category_id;
  std::string name;
  double price = 0;
  bool is_available = true;
  std::int64_t sort_order = 0;
  bool is_box_menu = false;
  // None clears the stored text on an update, as an empty vat_rate, allergens or daily_qty_limit
  // clears its column.
  std::optional<std::string> companions_json;
  std::optional<double> vat_rate;
  std::optional<std::string> allergens;
  std::optional<std::int64_t> daily_qty_limit;
  std::optional<std::int64_t> business_id;  // none keeps the stored business (a new row gets 1)
  std::optional<bool> no_solo_ticket;       // none keeps (a new row gets false)
  std::optional<std::string> image_url;     // none keeps
  std::optional<std::int64_t> image_rev;    // none keeps (a new row gets 0); a new one drops the cached image
};

Result<PulledItem> read_item(db::Db& db, const Json& data) {
  PulledItem item;
  if (std::string category_uid = json_get_str(data, "category_uid"); !category_uid.empty()) {
    // A category_uid takes precedence over category_id. One not found here gives none and not an
    // error: an update then keeps the stored category, and a new item is stored without one.
    item.category_id = TRY(id_by_uid(db, MenuTable::categories, category_uid));
  } else {
    item.category_id = json_as_i64(json_member(data, "category_id"));
  }
  item.name = json_get_str(data, "name");
  item.price = json_get_f64(data, "price");
  // A draft counts as unavailable whatever else is said: status draft with is_available true gives
  // false, while an entry with neither member gives true.
  item.is_available = json_get_str(data, "status") != "draft" && json_get_bool(data, "is_available", true);
  item.sort_order = i64_or(data, "sort_order", 0);
  item.is_box_menu = json_get_bool(data, "is_box_menu", false);
  item.companions_json = companions_json_of(data);
  item.vat_rate = json_opt_f64(json_member(data, "vat_rate"));
  item.allergens = json_text_or_none(json_member(data, "allergens"));
  item.daily_qty_limit = json_as_i64(json_member(data, "daily_qty_limit"));
  // A business the device does not have is no business change: its sales would belong to no one here.
  if (auto business = json_as_i64(json_member(data, "business_id")); business && *business > 0) {
    if (TRY(db.query_value<std::int64_t>("SELECT 1 FROM businesses WHERE id = ?1", *business)))
      item.business_id = business;
  }
  if (const Json* solo = json_member(data, "no_solo_ticket"); solo != nullptr && solo->is_boolean())
    item.no_solo_ticket = solo->get<bool>();
  item.image_url = json_opt_str(json_member(data, "image_url"));
  item.image_rev = json_as_i64(json_member(data, "image_rev"));
  return item;
}

Status write_item(db::Db& db, std::optional<std::int64_t> existing, std::string_view uid, std::int64_t rev,
                  const Json& data) {
  const PulledItem f = TRY(read_item(db, data));
  const std::string now = now_store();
  if (existing) {
    // The right-hand sides see the row as it was before the update, so ?17 is compared with the
    // old image_rev although the same statement replaces it. With 3 stored, an incoming 4 clears
    // image_local, while 3 or none leaves the cached image. IS NOT also works when the stored
    // revision is NULL, where <> would give NULL and keep the old image.
    return db.run(
        "UPDATE menu_items SET category_id=COALESCE(?2, category_id), name=?3, price=?4, is_available=?5, "
        "sort_order=?6, is_box_menu=?7, companions_json=?8, rev=?9, updated_at=?10, vat_rate=?11, allergens=?12, "
        "daily_qty_limit=?13, business_id=COALESCE(?14, business_id), no_solo_ticket=COALESCE(?15, no_solo_ticket), "
        "image_url=COALESCE(?16, image_url), image_rev=COALESCE(?17, image_rev), image_local=CASE WHEN ?17 IS NOT "
        "NULL AND ?17 IS NOT image_rev THEN NULL ELSE image_local END, source='platform', deleted=0 WHERE id=?1",
        *existing, f.category_id, f.name, f.price, f.is_available, f.sort_order, f.is_box_menu, f.companions_json, rev,
        now, f.vat_rate, f.allergens, f.daily_qty_limit, f.business_id, f.no_solo_ticket, f.image_url, f.image_rev);
  }
  const std::int64_t id = TRY(id_for_write(db, sql_of(MenuTable::items), existing));
  return db.run(
      "INSERT INTO menu_items(id, tenant_id, category_id, name, price, is_available, sort_order, is_box_menu, "
      "companions_json, uid, rev, updated_at, source, deleted, vat_rate, allergens, daily_qty_limit, business_id, "
      "no_solo_ticket, image_url, image_rev, image_local) VALUES(?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
      "'platform', 0, ?12, ?13, ?14, COALESCE(?15, 1), COALESCE(?16, 0), ?17, COALESCE(?18, 0), NULL)",
      id, f.category_id, f.name, f.price, f.is_available, f.sort_order, f.is_box_menu, f.companions_json, uid, rev, now,
      f.vat_rate, f.allergens, f.daily_qty_limit, f.business_id, f.no_solo_ticket, f.image_url, f.image_rev);
}

// A delete that carries the item's last rate or business is the cloud's last word on them: the QR lines of the
// item still on their way take them, whether the till had the item or never heard of it.
Status take_deleted_item_word(db::Db& db, std::optional<std::int64_t> existing, std::string_view uid,
                              const Json& data) {
  if (!data.is_object()) return {};
  const PulledItem f = TRY(read_item(db, data));
  if (!f.vat_rate && !f.business_id) return {};
  if (existing) {
    return db.run(
        "UPDATE menu_items SET vat_rate = COALESCE(?2, vat_rate), business_id = COALESCE(?3, business_id) WHERE id = "
        "?1",
        *existing, f.vat_rate, f.business_id);
  }
  // On a repeated uid the update uses ?3 and not excluded.business_id, because excluded already
  // holds the default. If business 4 is stored and the new delete carries just a rate, ?3 is NULL
  // and 4 stays; excluded would put 1 in its place. The rate has no default, so excluded serves
  // there.
  return db.run(
      "INSERT INTO deleted_menu_items(uid, vat_rate, business_id, deleted_at) VALUES(?1, ?2, COALESCE(?3, 1), ?4) "
      "ON CONFLICT(uid) DO UPDATE SET vat_rate = COALESCE(excluded.vat_rate, vat_rate), business_id = "
      "COALESCE(?3, business_id), deleted_at = excluded.deleted_at",
      uid, f.vat_rate, f.business_id, now_store());
}

// Clears what refers to the row by its id before the row itself goes. It opens no transaction and
// relies on the caller's, or a failure midway would leave the links gone and the row still there.
Status delete_with_dependants(db::Db& db, const MenuTableSql& t, std::int64_t id) {
  if (t.table == MenuTable::items) {
    TRY(db.run("DELETE FROM menu_item_modifier_groups WHERE menu_item_id = ?1", id));
    TRY(db.run("DELETE FROM recipes WHERE menu_item_id = ?1", id));
    TRY(db.run("DELETE FROM menu_item_bundles WHERE bundle_item_id = ?1 OR included_item_id = ?1", id));
    // Called while the item's row still exists, with any rate and business that
    // take_deleted_item_word has just put on it.
    TRY(menu_item_remember_deleted(db, id, now_store()));
  } else if (t.table == MenuTable::modifier_groups) {
    TRY(db.run("DELETE FROM menu_item_modifier_groups WHERE group_id = ?1", id));
  } else if (t.table == MenuTable::categories) {
    // As a delete on the till does: the items stay, in no category, rather than pointing at nothing.
    TRY(db.run("UPDATE menu_items SET category_id = NULL WHERE category_id = ?1", id));
  }
  return db.run(t.delete_row, id);
}

// The verdicts on the sent edits. The cloud's revision is written back whatever the verdict says, so that
// the next edit of the row goes out on top of it.
Status apply_verdicts(db::Db& db, const Json& answer, const OutboxRowsByUid& sent) {
  for (const Json& verdict : delta_array(answer, "applied")) {
    const std::string uid = json_get_str(verdict, "uid");
    if (uid.empty()) continue;
    // Written before the changes are applied, so that an older entry for the same uid is dropped:
    // once new_rev 6 is stored here, a delta entry at revision 5 no longer overwrites the row.
    if (auto new_rev = json_as_i64(json_member(verdict, "new_rev"))) {
      // No kind is read from a verdict, so the uid is looked up in the four tables in turn and the
      // first match ends the search. An entity that is no longer here has no revision to update.
      for (const auto& t : kMenuTables) {
        if (auto id = TRY(id_by_uid(db, t.table, uid))) {
          (void)db.run(t.set_rev, *id, *new_rev);
          break;
        }
      }
    }
    TRY(delta_verdict_apply(db, sent, verdict, RefusalRule::permission));
  }
  return {};
}

// Edits the cloud holds a newer version of: its version replaces ours. Without a usable version the edit
// stays unsent and goes out again.
Status apply_conflicts(db::Db& db, const Json& answer, const OutboxRowsByUid& sent) {
  for (const Json& conflict : delta_array(answer, "conflicts")) {
    const std::string uid = json_get_str(conflict, "uid");
    if (uid.empty()) continue;
    const auto* rows = delta_sent_rows(sent, uid);
    const Json* current = json_member(conflict, "current");
    if (current != nullptr && !json_get_str(*current, "kind").empty()) {
      const DeltaEntry e = delta_entry_read(*current);
      const bool known = TRY(menu_apply_entity(db, e.kind, uid, e.rev, e.deleted, e.data));
      // The cloud's version is stored even for a uid that was not in this batch; there is just no
      // outbox row to mark.
      if (rows == nullptr) continue;
      TRY(known ? outbox_mark_synced(db, *rows) : outbox_mark_rejected(db, *rows, kConflictWithoutBody));
    } else if (rows != nullptr) {
      TRY(outbox_mark_rejected(db, *rows, kConflictWithoutBody));
    }
  }
  return {};
}

Status apply_changes(db::Db& db, const Json& answer) {
  for (const Json& entry : delta_array(answer, "delta")) {
    const DeltaEntry e = delta_entry_read(entry);
    if (e.uid.empty() || e.kind.empty()) continue;
    // Links are handled here and not through menu_apply_entity, which returns true for a link even
    // if its item or group is missing. That case has to be told apart here, so that the link can
    // be parked.
    if (e.kind == kItemGroupLinkKind) {
      if (TRY(menu_apply_item_group_link(db, e.deleted, e.data))) {
        // An older parked version of the same link must not be left for the replay: a parked add
        // could bring back a link this entry has just deleted.
        pending_link_delete(db, e.uid);
      } else {
        // The item or the group is not here yet, perhaps because it comes later in this same list;
        // the replay after the changes can then find it.
        TRY(pending_link_save(db, kItemGroupLinkKind, e.uid, e.rev, e.deleted, e.data));
      }
      continue;
    }
    if (TRY(menu_apply_entity(db, e.kind, e.uid, e.rev, e.deleted, e.data))) continue;
    // A kind this device does not know yet: skipped, and the cursor still moves past it.
    log::write(log::Level::warn, kLogTarget, "bilinmeyen menu delta kind — atlaniyor (kursor ilerler)",
               {{"kind", quote_for_log(e.kind)}, {"uid", quote_for_log(e.uid)}});
    (void)meta_set(db, "menu_unknown_delta", e.kind + ":" + e.uid);
  }
  return {};
}

// One campaign read from the answer. The list is collected in full before the transaction begins,
// which then holds just the delete and the inserts.
struct Campaign {
  std::int64_t id = 0;
  std::string name;
  std::int64_t priority = 0;
  std::string rule_json;
};

// The tenant's whole campaign list replaces the local one; a list that is absent (or not a list) leaves it.
Status replace_campaigns(db::Db& db, const Json& answer) {
  const Json* list = json_member(answer, "campaigns");
  // An empty array passes this check and so removes every stored campaign.
  if (list == nullptr || !list->is_array()) return {};
  std::vector<Campaign> campaigns;
  for (const Json& c : *list) {
    auto id = json_as_i64(json_member(c, "id"));
    if (!id) continue;
    const Json* rule = json_member(c, "rule");
    campaigns.push_back({*id, json_opt_str(json_member(c, "name")).value_or("Kampanya"), i64_or(c, "priority", 0),
                         rule != nullptr ? to_text(*rule) : "{}"});
  }
  const std::string now = now_store();
  auto tx = TRY(db.begin());
  TRY(db.run("DELETE FROM campaigns"));
  for (const Campaign& c : campaigns) {
    TRY(db.run("INSERT INTO campaigns(id, name, priority, rule_json, updated_at) VALUES(?1, ?2, ?3, ?4, ?5)", c.id,
               c.name, c.priority, c.rule_json, now));
  }
  return tx.commit();
}

}  // namespace

// None means that no row has this uid. A failed query is an error instead, so callers can tell a
// new entity from a read that did not work.
Result<std::optional<std::int64_t>> id_by_uid(db::Db& db, MenuTable table, std::string_view uid) {
  return db.query_value<std::int64_t>(sql_of(table).select_id, uid);
}

// A non-empty group_uid decides alone: when it is unknown here the result is none, even if
// group_id is present.
Result<std::optional<std::int64_t>> modifier_group_ref(db::Db& db, const Json& data) {
  if (std::string group_uid = json_get_str(data, "group_uid"); !group_uid.empty())
    return id_by_uid(db, MenuTable::modifier_groups, group_uid);
  return json_as_i64(json_member(data, "group_id"));
}

// A companions member that is not null wins and is stored as JSON text; otherwise the ready text
// in companions_json is taken. With neither the result is none, which clears the column when the
// item is updated.
std::optional<std::string> companions_json_of(const Json& data) {
  if (const Json* companions = json_member(data, "companions"); companions != nullptr && !companions->is_null())
    return to_text(*companions);
  return json_opt_str(json_member(data, "companions_json"));
}

// False means that the item or the group is not on this device and the link can be tried again
// later; a delete is held back in the same way. No revision is compared for links.
Result<bool> menu_apply_item_group_link(db::Db& db, bool deleted, const Json& data) {
  const std::string item_uid = json_get_str(data, "item_uid");
  const std::string group_uid = json_get_str(data, "group_uid");
  // Reported as done, because waiting cannot supply a missing uid and a parked link of this sort
  // could not be resolved later.
  if (item_uid.empty() || group_uid.empty()) return true;
  const auto item = TRY(id_by_uid(db, MenuTable::items, item_uid));
  const auto group = TRY(id_by_uid(db, MenuTable::modifier_groups, group_uid));
  if (!item || !group) return false;
  if (deleted) {
    TRY(db.run("DELETE FROM menu_item_modifier_groups WHERE menu_item_id = ?1 AND group_id = ?2", *item, *group));
  } else {
    TRY(db.run("INSERT OR IGNORE INTO menu_item_modifier_groups(menu_item_id, group_id) VALUES(?1, ?2)", *item,
               *group));
  }
  return true;
}

// Returns whether the kind is known, not whether something was written: a stale revision and the
// delete of an unknown uid give true as well. apply_conflicts and apply_changes take false as an
// entry this device cannot store.
Result<bool> menu_apply_entity(db::Db& db, std::string_view kind, std::string_view uid, std::int64_t rev, bool deleted,
                               const Json& data) {
  if (kind == kItemGroupLinkKind) {
    TRY(menu_apply_item_group_link(db, deleted, data));
    return true;
  }
  const MenuTableSql* t = table_of_kind(kind);
  if (t == nullptr) return false;

  const auto existing = TRY(id_by_uid(db, t->table, uid));
  if (existing) {
    // An equal revision goes on and is written again, so an answer that arrives twice is simply
    // applied twice: with 5 stored, 4 is dropped while 5 and 6 are written.
    const std::int64_t local_rev = TRY(db.query_value<std::int64_t>(t->select_rev, *existing)).value_or(1);
    if (rev < local_rev) return true;  // ours is newer
  }
  if (deleted) {
    // Has to come before the delete, since for a known item it updates the very row that is about
    // to go.
    if (t->table == MenuTable::items) TRY(take_deleted_item_word(db, existing, uid, data));
    if (existing) TRY(delete_with_dependants(db, *t, *existing));
    return true;
  }
  switch (t->table) {
    case MenuTable::categories: TRY(write_category(db, existing, uid, rev, data)); break;
    case MenuTable::modifiers: TRY(write_modifier(db, existing, uid, rev, data)); break;
    case MenuTable::modifier_groups: TRY(write_modifier_group(db, existing, uid, rev, data)); break;
    case MenuTable::items: TRY(write_item(db, existing, uid, rev, data)); break;
  }
  return true;
}

Status menu_delta_apply(const db::SharedDb& shared, const Json& answer, const OutboxRowsByUid& sent) {
  static constexpr std::array<std::string_view, 1> kReplayed{kItemGroupLinkKind};
  auto db = shared.lock();
  {
    // Marks, menu rows and cursor commit together. If a step fails, the old cursor stays and the
    // edits stay unsent, so the next cycle repeats the exchange.
    auto tx = TRY(db->begin());
    TRY(apply_verdicts(*db, answer, sent));
    TRY(apply_conflicts(*db, answer, sent));
    TRY(apply_changes(*db, answer));
    TRY(pending_links_replay(*db, kReplayed));
    // The key must be the one in kRoute below, from which delta_sync_once reads the position for
    // the next request; with two different keys the position sent would not move.
    TRY(delta_cursor_advance(*db, "menu_cursor", answer));
    TRY(meta_set(*db, "menu_synced_at", now_store()));
    TRY(tx.commit());
  }
  // After the menu's commit: a failure here keeps the old campaigns and fails the step, the menu stays applied.
  return replace_campaigns(*db, answer);
}

Status menu_delta_sync(const db::SharedDb& shared, const config::Config& config, HttpClient& client) {
  static constexpr DeltaRoute kRoute{"menu.upsert", "menu_cursor", "/api/v1/pos/menu/sync", "menu sync"};
  return delta_sync_once(shared, config, client, kRoute, [&](const Json& answer, const OutboxRowsByUid& sent) {
    return menu_delta_apply(shared, answer, sent);
  });
}

}  // namespace morvika::pos
