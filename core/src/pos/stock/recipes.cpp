#include "pos/stock/recipes.hpp"

#include <optional>
#include <set>
#include <string>

#include "pos/stock/row_upsert.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/known_rows.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"
#include "util/json.hpp"

namespace morvika::pos {
namespace {

// The uid of one end of a line; none for a missing row, a null uid or a failed read, which only leave the
// cloud's reference empty.
Json end_uid(db::Db& db, std::string_view sql, std::int64_t id) {
  auto uid = db.query_value<std::optional<std::string>>(sql, id);
  if (!uid || !*uid || !**uid) return nullptr;
  return ***uid;
}

}  // namespace

Result<std::vector<RecipeLine>> recipe_lines_get(db::Db& db, std::int64_t menu_item_id) {
  auto st = TRY(db.query(
      "SELECT stock_item_id, qty_per_unit FROM recipes WHERE menu_item_id = ?1 AND deleted = 0 ORDER BY stock_item_id",
      menu_item_id));
  std::vector<RecipeLine> out;
  while (TRY(st.step())) {
    out.push_back(RecipeLine{TRY(columns::i64(st, 0)), TRY(columns::f64(st, 1))});
  }
  return out;
}

Status recipe_replace(db::Db& db, std::int64_t menu_item_id, const std::vector<RecipeLine>& lines,
                      std::string_view now) {
  // Lines that are kept must carry a quantity a sale can multiply and book; one that cannot refuses the whole
  // recipe before anything changes.
  for (const RecipeLine& line : lines) {
    if (line.qty_per_unit > 0) TRY(checked_quantity(line.qty_per_unit));
  }
  // A recipe names a menu item and stock items that exist: a line the cloud cannot place is refused here
  // rather than queued.
  TRY(ensure_row_exists(db, RowKind::menu_item, menu_item_id));
  for (const RecipeLine& line : lines) {
    if (line.qty_per_unit > 0) TRY(ensure_row_exists(db, RowKind::stock_item, line.stock_item_id));
  }
  auto tx = TRY(db.begin());
  std::set<std::int64_t> ids;
  {
    auto st = TRY(db.query("SELECT local_id FROM recipes WHERE menu_item_id = ?1", menu_item_id));
    while (TRY(st.step())) ids.insert(TRY(columns::i64(st, 0)));
  }
  TRY(db.run("UPDATE recipes SET deleted = 1, rev = rev + 1, updated_at = ?2 WHERE menu_item_id = ?1 AND deleted = 0",
             menu_item_id, now));
  for (const RecipeLine& line : lines) {
    if (!(line.qty_per_unit > 0)) continue;
    TRY(
        db.run("UPDATE recipes SET qty_per_unit = ?3, deleted = 0, rev = rev + 1, updated_at = ?4 "
               "WHERE menu_item_id = ?1 AND stock_item_id = ?2",
               menu_item_id, line.stock_item_id, line.qty_per_unit, now));
    if (db.changes() > 0) continue;
    TRY(
        db.run("INSERT INTO recipes(uid, menu_item_id, stock_item_id, qty_per_unit, rev, updated_at, deleted) "
               "VALUES(?1, ?2, ?3, ?4, 1, ?5, 0)",
               new_uuid_string(), menu_item_id, line.stock_item_id, line.qty_per_unit, now));
    ids.insert(db.last_insert_rowid());
  }
  for (std::int64_t id : ids) TRY(recipe_outbox_upsert(db, id));
  return tx.commit();
}

Status recipe_outbox_upsert(db::Db& db, std::int64_t recipe_id) {
  SyncedRow row;
  std::int64_t menu_item_id = 0;
  std::int64_t stock_item_id = 0;
  std::optional<double> qty;
  {
    auto st =
        TRY(db.query("SELECT uid, COALESCE(rev, 1), menu_item_id, stock_item_id, qty_per_unit, deleted, updated_at "
                     "FROM recipes WHERE local_id = ?1",
                     recipe_id));
    if (!TRY(st.step())) return {};
    row.uid = TRY(columns::opt_text(st, 0));
    row.rev = TRY(columns::i64(st, 1));
    menu_item_id = TRY(columns::i64(st, 2));
    stock_item_id = TRY(columns::i64(st, 3));
    qty = TRY(columns::opt_f64(st, 4));
    row.deleted = TRY(columns::i64(st, 5)) != 0;
    row.updated_at = TRY(columns::text(st, 6));
  }
  row.data = {{"menu_item_id", menu_item_id},
              {"stock_item_id", stock_item_id},
              {"menu_item_uid", end_uid(db, "SELECT uid FROM menu_items WHERE id = ?1", menu_item_id)},
              {"stock_item_uid", end_uid(db, "SELECT uid FROM stock_items WHERE local_id = ?1", stock_item_id)},
              {"qty_per_unit", finite_or_null(qty)}};
  return synced_row_upsert(db, "recipe", "recipe.upsert", recipe_id, "UPDATE recipes SET uid = ?2 WHERE local_id = ?1",
                           std::move(row));
}

}  // namespace morvika::pos
