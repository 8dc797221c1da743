// Rows and readings for stock and recipe tests: items, menu items and recipe lines put in directly, and the
// ledger, the items and the outbox read back as short comparable texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "support/db_shape.hpp"  // count() and text() of single values

namespace morvika::testing {

struct StockRow {
  std::string name;
  double qty = 0;
  std::optional<double> low_threshold;
  std::int64_t unit_cost_cents = 0;
  std::string unit = "adet";
};

// A live item with a uid, rev 1 and source "pos"; returns its id.
std::int64_t insert_stock_item(db::Db& db, const StockRow& row);
// A menu item with the given id, name and uid.
void insert_menu_item(db::Db& db, std::int64_t id, std::string_view name, std::optional<std::string_view> uid = {});
// A recipe row as it is; returns its id.
std::int64_t insert_recipe_row(db::Db& db, std::int64_t menu_item_id, std::int64_t stock_item_id, double qty,
                               bool deleted = false);

// "{stock_item_id} {delta} {reason}" per ledger row, in ledger order (numbers as fmt writes them).
std::vector<std::string> ledger(db::Db& db);
// "{name} {qty} rev{rev} {source}" of the item, deleted or not, and " deleted" when it is.
std::string stock_state(db::Db& db, std::int64_t id);
// "{stock_item_id} {qty} rev{rev}" per recipe row of the menu item, live and removed ("-" after a removed one).
std::vector<std::string> recipe_state(db::Db& db, std::int64_t menu_item_id);

struct QueuedRow {
  std::string entity_type;
  std::int64_t entity_local_id = 0;
  std::string operation;
  std::string idempotency_key;
  std::string payload_json;
  bool synced = false;
};
// Every outbox row, oldest first.
std::vector<QueuedRow> outbox(db::Db& db);
// "{entity_type}#{entity_local_id} {key's revision}" per unsent outbox row, oldest first.
std::vector<std::string> queued(db::Db& db);

}  // namespace morvika::testing
