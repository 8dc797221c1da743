#include "pos/stock/recipe_import.hpp"

#include <fmt/format.h>

#include <vector>

#include "pos/staff/staff_guards.hpp"
#include "pos/stock/recipes.hpp"
#include "pos/stock/stock_items.hpp"
#include "util/ids.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

namespace fs = std::filesystem;

struct RecipeWrite {
  std::int64_t menu_item_id = 0;
  std::int64_t stock_item_id = 0;
  double qty = 0;
};

struct CheckedFile {
  ImportPreview preview;
  std::vector<RecipeWrite> valid;  // the rows without an error, in file order
};

// A name looked up in an index that may have failed to load: the load's error is then every row's error.
Result<std::int64_t> look_up(const Result<NameIndex>& index, const std::string& name, std::string_view missing) {
  if (!index) return fail(index.error().chain());
  auto id = index->find(name);
  if (!id) return fail(fmt::format(fmt::runtime(missing), name));
  return *id;
}

Result<CheckedFile> check_file(db::Db& db, const fs::path& path) {
  TRY(ensure_stock_enabled(db));
  CsvTable table = TRY(read_csv_table(path));
  Result<NameIndex> menu_items = menu_name_index(db);
  Result<NameIndex> stock_items = stock_name_index(db);
  CheckedFile file;
  file.preview.rows.reserve(table.rows.size());
  for (CsvRow& raw : table.rows) {
    auto write = [&]() -> Result<RecipeWrite> {
      RecipeCsvRow row = TRY(parse_recipe_csv_row(raw));
      std::int64_t menu_item_id = TRY(look_up(menu_items, row.product, "ürün bulunamadı: '{}'"));
      std::int64_t stock_item_id = TRY(look_up(stock_items, row.stock, "stok kalemi bulunamadı: '{}'"));
      file.preview.add(
          std::move(raw), "create",
          fmt::format("'{}' reçetesine '{}' x{} eklenecek", row.product, row.stock, format_plain_decimal(row.qty)));
      return RecipeWrite{menu_item_id, stock_item_id, row.qty};
    }();
    if (write) {
      file.valid.push_back(*write);
    } else {
      file.preview.add_skip(std::move(raw), write.error().chain());
    }
  }
  return file;
}

}  // namespace

Result<RecipeCsvRow> parse_recipe_csv_row(const CsvRow& row) {
  RecipeCsvRow out;
  out.product = std::string(trim_ws(csv_column(row, {"urun", "product", "menu", "menu_urun"}).value_or("")));
  if (out.product.empty()) return fail("ürün adı boş olamaz");
  out.stock =
      std::string(trim_ws(csv_column(row, {"stok_kalemi", "stok", "malzeme", "stock", "ingredient"}).value_or("")));
  if (out.stock.empty()) return fail("stok kalemi adı boş olamaz");
  out.qty = TRY(csv_quantity(csv_column(row, {"miktar", "qty", "qty_per_unit"}).value_or("0")));
  if (!(out.qty > 0)) return fail("miktar pozitif olmalı: {}", format_plain_decimal(out.qty));
  return out;
}

Result<std::optional<std::int64_t>> menu_item_id_by_name(db::Db& db, std::string_view name) {
  return db.query_value<std::int64_t>(
      "SELECT id FROM menu_items WHERE lower(trim(name)) = lower(trim(?1)) ORDER BY id LIMIT 1", name);
}

Result<NameIndex> menu_name_index(db::Db& db) {
  return NameIndex::load(TRY(db.query("SELECT id, name FROM menu_items ORDER BY id")));
}

Result<ImportPreview> recipe_import_preview(db::Db& db, const fs::path& path) {
  return std::move(TRY(check_file(db, path)).preview);
}

Result<ImportTotals> recipe_import_commit(db::Db& db, const fs::path& path) {
  TRY(ensure_manager(db));
  TRY(ensure_stock_enabled(db));
  // The lines written are the lines just checked: the file is read once.
  CheckedFile file = TRY(check_file(db, path));
  TRY(refuse_rows_with_errors(file.preview));
  ImportTotals totals;
  auto tx = TRY(db.begin());
  std::string now = now_store();
  for (const RecipeWrite& line : file.valid) {
    TRY(
        db.run("UPDATE recipes SET qty_per_unit = ?3, deleted = 0, rev = rev + 1, updated_at = ?4 "
               "WHERE menu_item_id = ?1 AND stock_item_id = ?2",
               line.menu_item_id, line.stock_item_id, line.qty, now));
    std::int64_t recipe_id = 0;
    if (db.changes() > 0) {
      auto existing = TRY(
          db.query_value<std::int64_t>("SELECT local_id FROM recipes WHERE menu_item_id = ?1 AND stock_item_id = ?2",
                                       line.menu_item_id, line.stock_item_id));
      recipe_id = existing.value_or(0);
      ++totals.update;
    } else {
      TRY(
          db.run("INSERT INTO recipes(uid, menu_item_id, stock_item_id, qty_per_unit, rev, updated_at, deleted) "
                 "VALUES(?1, ?2, ?3, ?4, 1, ?5, 0)",
                 new_uuid_string(), line.menu_item_id, line.stock_item_id, line.qty, now));
      recipe_id = db.last_insert_rowid();
      ++totals.create;
    }
    TRY(recipe_outbox_upsert(db, recipe_id));
  }
  TRY(tx.commit());
  return totals;
}

}  // namespace morvika::pos
