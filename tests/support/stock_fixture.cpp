/*
 * Seeds stock items, menu items and recipes, and reads the resulting tables back as short strings
 * that a test can compare whole. A recipe joins a menu item to a stock item, so it is given the id
 * insert_stock_item returned and the menu id the test chose. The readers use fixed column and row
 * orders, which keeps the expected lists stable. Query and step results are unwrapped through
 * must.
 */
#include "support/stock_fixture.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "support/must.hpp"
#include "util/ids.hpp"

namespace morvika::testing {

std::int64_t insert_stock_item(db::Db& db, const StockRow& row) {
  must(db.run("INSERT INTO stock_items(uid, name, unit, qty_on_hand, low_threshold, unit_cost_cents, updated_at) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, '2025-03-01T08:00:00+00:00')",
              new_uuid_string(), row.name, row.unit, row.qty, row.low_threshold, row.unit_cost_cents),
       "insert_stock_item");
  return db.last_insert_rowid();
}

void insert_menu_item(db::Db& db, std::int64_t id, std::string_view name, std::optional<std::string_view> uid) {
  must(db.run("INSERT INTO menu_items(id, name, price, uid) VALUES(?1, ?2, 10.0, ?3)", id, name, uid),
       "insert_menu_item");
}

std::int64_t insert_recipe_row(db::Db& db, std::int64_t menu_item_id, std::int64_t stock_item_id, double qty,
                               bool deleted) {
  // A deleted recipe is a row with its flag set, not an absent one, so recipe_state still lists
  // it.
  must(db.run("INSERT INTO recipes(uid, menu_item_id, stock_item_id, qty_per_unit, updated_at, deleted) "
              "VALUES(?1, ?2, ?3, ?4, '2025-03-01T08:00:00+00:00', ?5)",
              new_uuid_string(), menu_item_id, stock_item_id, qty, deleted ? 1 : 0),
       "insert_recipe_row");
  return db.last_insert_rowid();
}

std::vector<std::string> ledger(db::Db& db) {
  // Ordered by local id, so movements are listed by row id and not by item; taking 1.5 of item 3
  // for reason "sale" reads "3 -1.5 sale".
  auto st = must(db.query("SELECT stock_item_id, delta, reason FROM stock_movements ORDER BY local_id"), "ledger");
  std::vector<std::string> out;
  while (must(st.step(), "ledger")) {
    out.push_back(fmt::format("{} {} {}", st.get_int(0), st.get_double(1), st.get_text(2)));
  }
  return out;
}

std::string stock_state(db::Db& db, std::int64_t id) {
  auto st = must(db.query("SELECT name, qty_on_hand, rev, source, deleted FROM stock_items WHERE local_id = ?1", id),
                 "stock_state");
  // No row at all gives "none", which differs from a row flagged as deleted: that one keeps its
  // figures and ends in " deleted".
  if (!must(st.step(), "stock_state")) return "none";
  return fmt::format("{} {} rev{} {}{}", st.get_text(0), st.get_double(1), st.get_int(2), st.get_text(3),
                     st.get_int(4) != 0 ? " deleted" : "");
}

std::vector<std::string> recipe_state(db::Db& db, std::int64_t menu_item_id) {
  auto st = must(db.query("SELECT stock_item_id, qty_per_unit, rev, deleted FROM recipes WHERE menu_item_id = ?1 "
                          "ORDER BY stock_item_id",
                          menu_item_id),
                 "recipe_state");
  std::vector<std::string> out;
  while (must(st.step(), "recipe_state")) {
    // A deleted line is marked by a trailing dash, as in "4 0.25 rev2 -".
    out.push_back(
        fmt::format("{} {} rev{}{}", st.get_int(0), st.get_double(1), st.get_int(2), st.get_int(3) != 0 ? " -" : ""));
  }
  return out;
}

std::vector<QueuedRow> outbox(db::Db& db) {
  // The sync time is reduced to whether it is set, so tests need not know the moment a row was
  // sent.
  auto st = must(db.query("SELECT entity_type, entity_local_id, operation, idempotency_key, payload_json, "
                          "synced_at IS NOT NULL FROM sync_queue ORDER BY id"),
                 "outbox");
  std::vector<QueuedRow> out;
  while (must(st.step(), "outbox")) {
    out.push_back(
        QueuedRow{st.get_text(0), st.get_int(1), st.get_text(2), st.get_text(3), st.get_text(4), st.get_int(5) != 0});
  }
  return out;
}

std::vector<std::string> queued(db::Db& db) {
  std::vector<std::string> out;
  for (const QueuedRow& row : outbox(db)) {
    if (row.synced) continue;
    std::string_view key = row.idempotency_key;
    // Keeps what follows the last colon of the key: "a:b:create" gives "create". A key without a
    // colon is kept whole, because npos plus one wraps to 0.
    out.push_back(fmt::format("{}#{} {}", row.entity_type, row.entity_local_id, key.substr(key.rfind(':') + 1)));
  }
  return out;
}

}  // namespace morvika::testing
