/*
 * Reads stock items and changes their quantities in SQLite, with a movement row for each change
 * and a queued copy of the item for the cloud. The list and single reads share one column list and
 * one row reader. A manual adjustment runs through the whole chain: guards, a conditional update,
 * the ledger row, the outbox row, commit, then a fresh read. The ledger and outbox helpers open no
 * transaction, so a caller that pairs them with its own update must wrap them all in one.
 */
#include "pos/stock/stock_items.hpp"

#include <fmt/format.h>

#include <cmath>

#include "pos/stock/row_upsert.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/settings.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// The columns every read of an item selects, in the order of StockItem's fields.
#define MORVIKA_STOCK_COLUMNS \
  "local_id, uid, server_id, sku, name, unit, qty_on_hand, low_threshold, unit_cost_cents, rev, source, updated_at"

// Reads by position, so the indexes 0 to 11 must follow MORVIKA_STOCK_COLUMNS; a column added in
// the middle shifts each one after it.
Result<StockItem> read_item(const db::Statement& st) {
  StockItem item;
  item.local_id = TRY(columns::i64(st, 0));
  item.uid = TRY(columns::opt_text(st, 1));
  item.server_id = TRY(columns::opt_i64(st, 2));
  item.sku = TRY(columns::opt_text(st, 3));
  item.name = TRY(columns::text(st, 4));
  item.unit = TRY(columns::text(st, 5));
  item.qty_on_hand = TRY(columns::f64(st, 6));
  item.low_threshold = TRY(columns::opt_f64(st, 7));
  item.unit_cost_cents = TRY(columns::i64(st, 8));
  item.rev = TRY(columns::i64(st, 9));
  item.source = TRY(columns::text(st, 10));
  item.updated_at = TRY(columns::text(st, 11));
  return item;
}

// One unreadable row fails the whole list; no partial list is returned.
Result<std::vector<StockItem>> read_items(db::Statement st) {
  std::vector<StockItem> out;
  while (TRY(st.step())) out.push_back(TRY(read_item(st)));
  return out;
}

}  // namespace

// Among the functions here only stock_adjust calls this; the ledger and outbox helpers write
// without asking.
Status ensure_stock_enabled(db::Db& db) {
  if (!capabilities_get(db).cap_stock) return fail("Bu işlem için yetkiniz yok (stok yönetimi kapalı)");
  return {};
}

Status stock_ledger_insert(db::Db& db, std::int64_t item_id, double delta, std::string_view reason,
                           std::optional<std::string_view> order_uid, std::string_view created_at) {
  return db.run(
      "INSERT INTO stock_movements(uid, stock_item_id, delta, reason, ref_order_uid, created_at) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
      new_uuid_string(), item_id, delta, reason, order_uid, created_at);
}

Error stock_item_not_found(std::int64_t id) {
  return Error(fmt::format("stok kalemi bulunamadi: {}", id));
}

// The two writes belong together: if the second fails, only the caller's rollback removes the
// ledger row already inserted.
Status stock_movement_apply(db::Db& db, std::int64_t item_id, double delta, std::string_view reason,
                            std::optional<std::string_view> order_uid, std::string_view created_at) {
  TRY(stock_ledger_insert(db, item_id, delta, reason, order_uid, created_at));
  return db.run("UPDATE stock_items SET qty_on_hand = qty_on_hand + ?2 WHERE local_id = ?1", item_id, delta);
}

Result<StockItem> stock_item_get(db::Db& db, std::int64_t id) {
  auto st = TRY(db.query("SELECT " MORVIKA_STOCK_COLUMNS " FROM stock_items WHERE local_id = ?1 AND deleted = 0", id));
  if (!TRY(st.step())) return fail(stock_item_not_found(id));
  return read_item(st);
}

Result<std::vector<StockItem>> stock_items_list(db::Db& db) {
  return read_items(
      TRY(db.query("SELECT " MORVIKA_STOCK_COLUMNS " FROM stock_items WHERE deleted = 0 ORDER BY name, local_id")));
}

// Sorted by the signed gap: 2 on hand against a threshold of 5 gives -3 and comes before 4 against
// 5, which gives -1. An item exactly at its threshold is included with gap 0.
Result<std::vector<StockItem>> stock_items_low(db::Db& db) {
  return read_items(
      TRY(db.query("SELECT " MORVIKA_STOCK_COLUMNS " FROM stock_items WHERE deleted = 0 AND low_threshold IS NOT NULL "
                   "AND qty_on_hand <= low_threshold ORDER BY (qty_on_hand - low_threshold) ASC, name")));
}

Result<StockItem> stock_adjust(db::Db& db, std::int64_t id, double delta, std::string_view reason,
                               std::optional<double> level) {
  TRY(ensure_stock_enabled(db));
  // The finite test is needed on its own, because NaN compares false with the limit and would
  // pass.
  if (!std::isfinite(delta) || std::abs(delta) >= kStockDeltaLimit) {
    return fail("gecersiz stok farki: {}", quote_for_log(format_plain_decimal(delta)));
  }
  // The update below does not test the deleted flag, so this check is what keeps a deleted item
  // from being adjusted.
  if (!TRY(db.query_value<std::int64_t>("SELECT 1 FROM stock_items WHERE local_id = ?1 AND deleted = 0", id))) {
    return fail(stock_item_not_found(id));
  }
  std::string_view trimmed = trim_ws(reason);
  TRY(check_text(TextField::label, trimmed));
  std::string_view stored_reason = trimmed.empty() ? std::string_view("adjust") : trimmed;
  std::string now = now_store();

  auto tx = TRY(db.begin());
  // The condition tests the sum even when a level is given: 5 on hand with a delta of -7 gives -2,
  // matches no row and changes nothing. COALESCE then stores the level if there is one, otherwise
  // the sum.
  TRY(
      db.run("UPDATE stock_items SET qty_on_hand = COALESCE(?4, qty_on_hand + ?2), rev = rev + 1, source = 'pos', "
             "updated_at = ?3 WHERE local_id = ?1 AND qty_on_hand + ?2 >= 0",
             id, delta, now, level));
  // No row changed means either too little stock or no such item; the quantity is read again to
  // tell which error to give.
  if (db.changes() == 0) {
    auto current = TRY(db.query_value<double>("SELECT qty_on_hand FROM stock_items WHERE local_id = ?1", id));
    if (current && *current + delta < 0) {
      return fail("stok yetersiz — bu islem stoğu negatife düşürür (mevcut: {:.2f}, fark: {:.2f})", *current, delta);
    }
    return fail(stock_item_not_found(id));
  }
  TRY(stock_ledger_insert(db, id, delta, stored_reason, std::nullopt, now));
  // Must follow the update, since it reads the row back: an item going from rev 3 to 4 has to be
  // queued with rev 4.
  TRY(stock_item_outbox_upsert(db, id));
  TRY(tx.commit());
  // Read after the commit, so an error from this read does not undo the adjustment.
  return stock_item_get(db, id);
}

// Reads without a deleted filter, so that a soft delete reaches the cloud too.
Status stock_item_outbox_upsert(db::Db& db, std::int64_t id) {
  SyncedRow row;
  {
    // The block ends the read before synced_row_upsert, which may write a new uid to this same
    // row.
    auto st = TRY(db.query(
        "SELECT uid, COALESCE(rev, 1), sku, name, unit, qty_on_hand, low_threshold, COALESCE(unit_cost_cents, 0), "
        "deleted, COALESCE(server_id, 0), updated_at FROM stock_items WHERE local_id = ?1",
        id));
    if (!TRY(st.step())) return {};
    row.uid = TRY(columns::opt_text(st, 0));
    row.rev = TRY(columns::i64(st, 1));
    auto sku = TRY(columns::opt_text(st, 2));
    row.data["sku"] = sku ? Json(*sku) : Json(nullptr);
    row.data["name"] = TRY(columns::text(st, 3));
    row.data["unit"] = TRY(columns::text(st, 4));
    row.data["qty_on_hand"] = finite_or_null(TRY(columns::opt_f64(st, 5)));
    row.data["low_threshold"] = finite_or_null(TRY(columns::opt_f64(st, 6)));
    row.data["unit_cost_cents"] = TRY(columns::i64(st, 7));
    row.deleted = TRY(columns::i64(st, 8)) != 0;
    row.updated_at = TRY(columns::text(st, 10));
  }
  return synced_row_upsert(db, "stock_item", "stock.upsert", id, "UPDATE stock_items SET uid = ?2 WHERE local_id = ?1",
                           std::move(row));
}

// No match is a success holding an empty optional, not an error.
Result<std::optional<std::int64_t>> stock_item_id_by_name(db::Db& db, std::string_view name) {
  return db.query_value<std::int64_t>(
      "SELECT local_id FROM stock_items WHERE deleted = 0 AND lower(trim(name)) = lower(trim(?1)) "
      "ORDER BY local_id LIMIT 1",
      name);
}

}  // namespace morvika::pos
