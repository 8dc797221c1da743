/*
 * Runs the stock exchange in passes. load_pass reads what is unsent under the database lock, the
 * lock is dropped for the request, and stock_delta_apply takes it again to write the answer in one
 * transaction. Recipe and box-menu lines share line_apply, which a LineTable supplies with keys
 * and SQL. A line whose ends are not known yet is kept as a pending link, because the cursor moves
 * past it and later answers start after it. Order inside an answer matters: stock items, then
 * lines, then the replay of kept lines, with the cursor last.
 */
#include "pos/sync/stock_delta.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "logging/log.hpp"
#include "pos/store/meta.hpp"
#include "pos/sync/menu_delta.hpp"
#include "pos/sync/pending_links.hpp"
#include "util/json_lenient.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::sync";

// The outbox entries stay with the pass after the request is built, because the verdicts in the
// answer are matched to them by uid. Movements are confirmed by uid directly in their own table.
struct StockPass {
  std::int64_t since = 0;
  std::vector<OutboxBatchEntry> stock;
  std::vector<OutboxBatchEntry> recipes;
  OJson movements = OJson::array();
};

// A movement as the cloud reads it, members in this order.
OJson movement_json(const db::Statement& st) {
  OJson m = OJson::object();
  m["uid"] = st.get<std::string>(0);
  m["stock_item_uid"] = st.get<std::string>(1);
  const double delta = st.get<double>(2);
  // JSON has no form for NaN or infinity, so such a delta goes out as an explicit null and the
  // member stays present.
  m["delta"] = std::isfinite(delta) ? OJson(delta) : OJson();
  m["reason"] = st.get<std::string>(3);
  const auto order_uid = st.get<std::optional<std::string>>(4);
  m["ref_order_uid"] = order_uid ? OJson(*order_uid) : OJson();
  m["created_at"] = st.get<std::string>(5);
  return m;
}

// Movements are only read here. They stay unsent until stock_delta_apply stamps them, so a failed
// request leaves them for a later pass, lowest local_id first.
Result<StockPass> load_pass(db::Db& db) {
  StockPass pass;
  pass.since = delta_cursor_get(db, "stock_cursor");
  pass.stock = TRY(outbox_load_batch(db, "stock.upsert"));
  pass.recipes = TRY(outbox_load_batch(db, "recipe.upsert"));
  // Movements of a stock item without a uid cannot be named to the cloud and are not sent.
  auto st = TRY(db.query(
      "SELECT m.uid, s.uid, m.delta, m.reason, m.ref_order_uid, m.created_at FROM stock_movements m JOIN stock_items s "
      "ON s.local_id = m.stock_item_id WHERE m.synced_at IS NULL AND s.uid IS NOT NULL ORDER BY m.local_id LIMIT ?1",
      kStockMovementBatchLimit));
  while (TRY(st.step())) pass.movements.push_back(movement_json(st));
  return pass;
}

// A full batch is the sign that more may be waiting; nothing is counted. With 620 movements
// unsent, the first pass loads 500 and this is true; the second loads 120 and, if the other lists
// are short too, the loop ends. Exactly 500 costs one extra pass without movements.
bool sent_full_batch(const StockPass& pass) {
  return static_cast<std::int64_t>(pass.stock.size()) == kOutboxBatchLimit ||
         static_cast<std::int64_t>(pass.recipes.size()) == kOutboxBatchLimit ||
         static_cast<std::int64_t>(pass.movements.size()) == kStockMovementBatchLimit;
}

// The lists may all be empty: `since` alone still asks for the changes made elsewhere.
OJson request_body(const StockPass& pass) {
  OJson body = OJson::object();
  body["movements"] = pass.movements;
  body["recipe_changes"] = OJson(outbox_payloads(pass.recipes));
  body["since"] = pass.since;
  body["stock_changes"] = OJson(outbox_payloads(pass.stock));
  return body;
}

Status apply_stock_item(db::Db& db, const Json& entry, const std::string& now) {
  const DeltaEntry e = delta_entry_read(entry);
  if (e.uid.empty()) return {};
  const auto server_id = json_as_i64(json_member(entry, "server_id"));
  const auto sku = json_opt_str(json_member(e.data, "sku"));
  const std::string name = json_get_str(e.data, "name");
  std::string unit = json_get_str(e.data, "unit");
  if (unit.empty()) unit = "adet";
  const double qty_on_hand = json_get_f64(e.data, "qty_on_hand");
  // A missing or non-numeric threshold becomes null and clears the stored one. A missing unit cost
  // behaves differently: the update keeps the stored cost and the insert starts at 0.
  const Json* threshold = json_member(e.data, "low_threshold");
  const auto low_threshold =
      threshold != nullptr && threshold->is_number() ? std::optional<double>(threshold->get<double>()) : std::nullopt;
  const auto unit_cost_cents = json_as_i64(json_member(e.data, "unit_cost_cents"));

  std::optional<std::pair<std::int64_t, std::int64_t>> stored;  // local id, revision
  {
    // A row without a revision counts as revision 1. The block ends the read statement before the
    // row is written.
    auto st = TRY(db.query("SELECT local_id, COALESCE(rev,1) FROM stock_items WHERE uid = ?1", e.uid));
    if (TRY(st.step())) stored.emplace(st.get<std::int64_t>(0), st.get<std::int64_t>(1));
  }
  if (stored) {
    const auto [local_id, local_rev] = *stored;
    // Only an older revision is skipped; an equal one is written again. With revision 4 stored, 3
    // is ignored while 4 and 5 both replace the row.
    if (e.rev < local_rev) return {};
    return db.run(
        "UPDATE stock_items SET sku=?2, name=?3, unit=?4, qty_on_hand=?5, low_threshold=?6, "
        "unit_cost_cents=COALESCE(?11, unit_cost_cents), rev=?7, source='platform', updated_at=?8, deleted=?9, "
        "server_id=COALESCE(?10, server_id) WHERE local_id=?1",
        local_id, sku, name, unit, qty_on_hand, low_threshold, e.rev, now, e.deleted, server_id, unit_cost_cents);
  }
  // An unknown item is inserted even when it arrives deleted, with the flag set. Lines that name
  // its uid can then still find a local id, since that lookup does not look at `deleted`.
  return db.run(
      "INSERT INTO stock_items(uid, server_id, tenant_id, sku, name, unit, qty_on_hand, low_threshold, "
      "unit_cost_cents, rev, source, updated_at, deleted) VALUES(?1, ?2, 0, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'platform', "
      "?10, ?11)",
      e.uid, server_id, sku, name, unit, qty_on_hand, low_threshold, unit_cost_cents.value_or(0), e.rev, now,
      e.deleted);
}

// A recipe or box-menu line: a row of its own (by uid) joining a menu item to a second end.
struct LineTable {
  std::string_view first_key;   // the menu item's uid in `data`
  std::string_view second_key;  // the other end's uid in `data`
  bool second_is_stock;         // a stock item, else another menu item
  // line_apply binds by position, so both tables must number alike: ?1 is the uid in the select
  // and the insert but the local id in the update; ?2 and ?3 are the two ends, ?4 the value, then
  // revision, time and deleted flag.
  std::string_view select_sql;
  std::string_view update_sql;
  std::string_view insert_sql;
};

constexpr LineTable kRecipeLines{
    "menu_item_uid",
    "stock_item_uid",
    true,
    "SELECT local_id FROM recipes WHERE uid = ?1",
    "UPDATE recipes SET menu_item_id=?2, stock_item_id=?3, qty_per_unit=?4, rev=?5, updated_at=?6, deleted=?7 WHERE "
    "local_id=?1",
    "INSERT OR IGNORE INTO recipes(uid, menu_item_id, stock_item_id, qty_per_unit, rev, updated_at, deleted) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"};

constexpr LineTable kBundleLines{
    "bundle_item_uid",
    "included_item_uid",
    false,
    "SELECT local_id FROM menu_item_bundles WHERE uid = ?1",
    "UPDATE menu_item_bundles SET bundle_item_id=?2, included_item_id=?3, qty_limit=?4, rev=?5, updated_at=?6, "
    "deleted=?7 WHERE local_id=?1",
    "INSERT OR IGNORE INTO menu_item_bundles(uid, bundle_item_id, included_item_id, qty_limit, rev, updated_at, "
    "deleted) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"};

// True means the line is finished with, false that an end is missing and the caller must keep it.
// `Value` lets one routine bind a double for recipes and an optional integer for box menus.
template <class Value>
Result<bool> line_apply(db::Db& db, const Json& entry, const LineTable& t, Value (*value_of)(const Json& data)) {
  const DeltaEntry e = delta_entry_read(entry);
  if (e.uid.empty()) return true;
  const Json* first_uid = json_member(e.data, t.first_key);
  const Json* second_uid = json_member(e.data, t.second_key);
  // A line that does not name both ends counts as finished: waiting would not supply the missing
  // name.
  if (first_uid == nullptr || !first_uid->is_string() || second_uid == nullptr || !second_uid->is_string()) return true;
  const Value value = value_of(e.data);

  // Both ends are looked up before anything is written, so a false result leaves no half-made row.
  const auto first = TRY(id_by_uid(db, MenuTable::items, first_uid->get_ref<const std::string&>()));
  if (!first) return false;
  const auto second = t.second_is_stock
                          ? TRY(db.query_value<std::int64_t>("SELECT local_id FROM stock_items WHERE uid = ?1",
                                                             second_uid->get_ref<const std::string&>()))
                          : TRY(id_by_uid(db, MenuTable::items, second_uid->get_ref<const std::string&>()));
  if (!second) return false;

  const std::string now = now_store();
  // Unlike apply_stock_item, this compares no revisions, so the order in which versions of a line
  // are applied decides which one stays.
  if (auto existing = TRY(db.query_value<std::int64_t>(t.select_sql, e.uid))) {
    TRY(db.run(t.update_sql, *existing, *first, *second, value, e.rev, now, e.deleted));
  } else {
    // A pair another line already holds keeps that line: this one counts as placed.
    TRY(db.run(t.insert_sql, e.uid, *first, *second, value, e.rev, now, e.deleted));
  }
  return true;
}

double qty_per_unit_of(const Json& data) {
  return json_get_f64(data, "qty_per_unit");
}

// Anything but a JSON integer is stored as null: 2 stays 2, while 2.5, 2.0 and a missing member
// give null.
std::optional<std::int64_t> qty_limit_of(const Json& data) {
  const Json* v = json_member(data, "qty_limit");
  if (v == nullptr || !v->is_number_integer()) return std::nullopt;
  return json_as_i64(v);
}

// Lines placed at once, or kept under `kind` until their ends arrive.
Status apply_lines(db::Db& db, const Json& delta, std::string_view member, std::string_view kind,
                   Result<bool> (*apply)(db::Db&, const Json&)) {
  for (const Json& entry : delta_array(delta, member)) {
    const DeltaEntry e = delta_entry_read(entry);
    if (TRY(apply(db, entry))) {
      // A copy kept from an earlier answer must go once this one is placed, or the replay could
      // put the older version back over it.
      pending_link_delete(db, e.uid);
    } else {
      TRY(pending_link_save(db, kind, e.uid, e.rev, e.deleted, e.data));
    }
  }
  return {};
}

}  // namespace

Result<bool> recipe_apply_entity(db::Db& db, const Json& entry) {
  return line_apply(db, entry, kRecipeLines, qty_per_unit_of);
}

Result<bool> bundle_apply_entity(db::Db& db, const Json& entry) {
  return line_apply(db, entry, kBundleLines, qty_limit_of);
}

Status stock_delta_apply(const db::SharedDb& shared, const Json& answer, const OutboxRowsByUid& stock_sent,
                         const OutboxRowsByUid& recipe_sent) {
  // The replay is limited to the two kinds of line this sync keeps.
  static constexpr std::array<std::string_view, 2> kReplayed{kRecipeLinkKind, kBundleLinkKind};
  auto db = shared.lock();
  auto tx = TRY(db->begin());
  for (const Json& verdict : delta_array(answer, "stock_applied"))
    TRY(delta_verdict_apply(*db, stock_sent, verdict, RefusalRule::conflict_is_delivered));
  for (const Json& verdict : delta_array(answer, "recipe_applied"))
    TRY(delta_verdict_apply(*db, recipe_sent, verdict, RefusalRule::conflict_is_delivered));

  const std::string now = now_store();
  for (const Json& uid : delta_array(answer, "movements_applied")) {
    if (!uid.is_string()) continue;
    // The stamp keeps a movement out of the next load_pass. One the cloud does not name stays
    // unsent and goes out again.
    TRY(db->run("UPDATE stock_movements SET synced_at = ?2 WHERE uid = ?1", uid.get_ref<const std::string&>(), now));
  }

  // Stock items first, so that a recipe naming one from the same answer finds it.
  if (const Json* delta = json_member(answer, "delta")) {
    for (const Json& entry : delta_array(*delta, "stock_items")) TRY(apply_stock_item(*db, entry, now));
    TRY(apply_lines(*db, *delta, "recipes", kRecipeLinkKind, recipe_apply_entity));
    TRY(apply_lines(*db, *delta, "menu_item_bundles", kBundleLinkKind, bundle_apply_entity));
    // Runs after the new rows are in, so a line kept earlier can find a stock item that came with
    // this answer.
    TRY(pending_links_replay(*db, kReplayed));
  }
  // The cursor moves in the same transaction as the changes it covers. Were it stored apart, a
  // rollback could leave it ahead of changes that were never written.
  TRY(delta_cursor_advance(*db, "stock_cursor", answer));
  return tx.commit();
}

Status stock_delta_sync(const db::SharedDb& shared, const config::Config& config, HttpClient& client) {
  if (!config::is_cloud_configured(config)) return {};
  // Five passes carry at most 2,500 movements; the rest waits for the next cycle.
  for (int pass_no = 1; pass_no <= kStockSyncMaxPasses; ++pass_no) {
    StockPass pass;
    {
      // The lock covers the read alone, so other users of the database are not held up by the
      // request.
      auto db = shared.lock();
      pass = TRY(load_pass(*db));
    }
    const bool more_to_send = sent_full_batch(pass);
    auto answer = TRY(delta_exchange(client, config, "/api/v1/pos/stock/sync", request_body(pass), "stok sync"));
    if (!answer) return {};
    TRY(stock_delta_apply(shared, *answer, outbox_rows_by_uid(pass.stock), outbox_rows_by_uid(pass.recipes)));
    if (!more_to_send) return {};
    log::debug(kLogTarget, "sync_stock: pass {} drain edildi, devam ediliyor", pass_no);
  }
  return {};
}

}  // namespace morvika::pos
