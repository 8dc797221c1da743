/*
 * Turns a CSV of recipe lines into a row-by-row preview or into rows of `recipes`, with both paths
 * sharing the same cell checks and name lookups. Cells are checked first, giving views into the
 * file's text, and then both names are resolved to ids through indexes loaded once per file. The
 * preview does this in a single pass, while a commit keeps the checked cells, resolves them in a
 * second pass and writes only if no row failed. Each line written is also queued for the outbox in
 * the same transaction.
 */
#include "pos/stock/recipe_import.hpp"

#include <fmt/format.h>

#include <vector>

#include "pos/staff/staff_guards.hpp"
#include "pos/stock/recipes.hpp"
#include "pos/stock/stock_items.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

namespace fs = std::filesystem;

// The header spellings serve both the whole-file path (RecipeFields) and the single-row path
// (parse_recipe_csv_row), so a spelling added here counts for both.
const std::initializer_list<std::string_view> kProductHeaders = {"urun", "product", "menu", "menu_urun"};
const std::initializer_list<std::string_view> kStockHeaders = {"stok_kalemi", "stok", "malzeme", "stock", "ingredient"};
const std::initializer_list<std::string_view> kQtyHeaders = {"miktar", "qty", "qty_per_unit"};

// A row whose names were both found.
struct MatchedLine {
  std::size_t row = 0;  // its place in the preview
  // The names still view the file's text, so this must not outlive the rows they came from; the
  // write needs only the ids and the quantity.
  RecipeCells cells;
  std::int64_t menu_item_id = 0;
  std::int64_t stock_item_id = 0;
};

// The columns of one file, found once.
struct RecipeFields {
  explicit RecipeFields(const std::vector<std::string>& headers)
      : product(headers, kProductHeaders), stock(headers, kStockHeaders), qty(headers, kQtyHeaders) {}
  Result<RecipeCells> check(const CsvRow& row) const;
  CsvField product, stock, qty;
};

// Stops at the first error, in the order product, stock, quantity, so a row reports one problem at
// a time.
Result<RecipeCells> check_recipe_cells(std::optional<std::string_view> product, std::optional<std::string_view> stock,
                                       std::optional<std::string_view> qty) {
  RecipeCells out;
  out.product = TRY(csv_name(product, "ürün adı boş olamaz"));
  out.stock = TRY(csv_name(stock, "stok kalemi adı boş olamaz"));
  // An absent quantity cell is read as "0", which the check below then refuses.
  out.qty = TRY(csv_quantity(qty.value_or("0")));
  // Tested after rounding: 0.004 has become 0 by now and is refused. The negated form would also
  // refuse a NaN.
  if (!(out.qty > 0)) return fail("miktar pozitif olmalı: {}", quote_for_log(format_plain_decimal(out.qty)));
  return out;
}

// A name looked up in an index that may have failed to load: the load's error is then every row's error.
Result<std::int64_t> look_up(const Result<NameIndex>& index, std::string_view name, std::string_view missing) {
  if (!index) return fail(index.error().chain());
  auto id = index->find(name);
  // `missing` is a format string with one {} for the name; fmt::runtime is needed because it is
  // not known at compile time.
  if (!id) return fail(fmt::format(fmt::runtime(missing), name));
  return *id;
}

// Both names of a checked row looked up.
Result<MatchedLine> look_up_line(std::size_t row, const RecipeCells& cells, const Result<NameIndex>& menu_items,
                                 const Result<NameIndex>& stock_items) {
  // The product is looked up first, so a row with two unknown names reports only the product.
  std::int64_t menu_item_id = TRY(look_up(menu_items, cells.product, "ürün bulunamadı: '{}'"));
  std::int64_t stock_item_id = TRY(look_up(stock_items, cells.stock, "stok kalemi bulunamadı: '{}'"));
  return MatchedLine{row, cells, menu_item_id, stock_item_id};
}

Result<RecipeCells> RecipeFields::check(const CsvRow& row) const {
  return check_recipe_cells(product.in(row), stock.in(row), qty.in(row));
}

}  // namespace

// Copies the names into strings of their own, so the result may outlive `row`.
Result<RecipeCsvRow> parse_recipe_csv_row(const CsvRow& row) {
  RecipeCells cells = TRY(check_recipe_cells(csv_column(row, kProductHeaders), csv_column(row, kStockHeaders),
                                             csv_column(row, kQtyHeaders)));
  return RecipeCsvRow{std::string(cells.product), std::string(cells.stock), cells.qty};
}

Result<std::optional<std::int64_t>> menu_item_id_by_name(db::Db& db, std::string_view name) {
  return db.query_value<std::int64_t>(
      "SELECT id FROM menu_items WHERE lower(trim(name)) = lower(trim(?1)) ORDER BY id LIMIT 1", name);
}

Result<NameIndex> menu_name_index(db::Db& db) {
  // The order matters: the index keeps the first id it meets for a name, which makes the lowest id
  // win as in menu_item_id_by_name.
  return NameIndex::load(TRY(db.query("SELECT id, name FROM menu_items ORDER BY id")));
}

Result<ImportPreview> recipe_preview_of_file(const fs::path& path, const Result<NameIndex>& menu_items,
                                             const Result<NameIndex>& stock_items) {
  CsvTable table = TRY(read_csv_table(path));
  // Built before the table is moved away below, while its headers are still there.
  const RecipeFields fields(table.headers);
  return judge_rows(
      std::move(table), [&](const CsvRow& row) { return fields.check(row); },
      [&](ImportPreview& preview, CsvRow raw, const RecipeCells& cells) {
        auto line = look_up_line(preview.rows.size(), cells, menu_items, stock_items);
        if (!line) return preview.add_skip(std::move(raw), line.error().chain());
        std::string resolved = fmt::format("'{}' reçetesine '{}' x", cells.product, cells.stock);
        append_plain_decimal(resolved, cells.qty);
        resolved.append(" eklenecek");
        preview.add(std::move(raw), "create", std::move(resolved));
      });
}

Result<CheckedRecipeFile> check_recipe_file(const fs::path& path) {
  CsvTable table = TRY(read_csv_table(path));
  const RecipeFields fields(table.headers);
  return check_rows<RecipeCells>(std::move(table), [&](const CsvRow& row) { return fields.check(row); });
}

Result<ImportTotals> recipe_import_write(db::Db& db, CheckedRecipeFile file) {
  TRY(ensure_manager(db));
  TRY(ensure_stock_enabled(db));
  // Neither load is wrapped in TRY: a failed one becomes the error of the rows that look a name up
  // in it.
  const Result<NameIndex> menu_items = menu_name_index(db);
  const Result<NameIndex> stock_items = stock_name_index(db);
  std::vector<MatchedLine> lines;
  lines.reserve(file.valid.size());
  for (const auto& [i, cells] : file.valid) {
    auto line = look_up_line(i, cells, menu_items, stock_items);
    if (line) {
      lines.push_back(*line);
    } else {
      file.preview.set_skip(i, line.error().chain());
    }
  }
  // Cell errors were found before lookup errors; with a bad quantity in row 5 and an unknown
  // product in row 3, this puts row 3 first again.
  file.preview.list_errors();
  TRY(refuse_rows_with_errors(file.preview));
  ImportTotals totals;
  // Begun only after the refusal above, so a file with a bad row writes nothing. A TRY that fails
  // from here on leaves before the commit, and the lines already written are rolled back.
  auto tx = TRY(db.begin());
  std::string now = now_store();
  for (const MatchedLine& line : lines) {
    // Update first, insert only if no row matched. The UPDATE does not filter on `deleted`, so a
    // removed line is revived instead of colliding with the unique pair. A pair named twice in a
    // new file is inserted, then updated: it counts as 1 create and 1 update, and the later
    // quantity stays.
    TRY(
        db.run("UPDATE recipes SET qty_per_unit = ?3, deleted = 0, rev = rev + 1, updated_at = ?4 "
               "WHERE menu_item_id = ?1 AND stock_item_id = ?2",
               line.menu_item_id, line.stock_item_id, line.cells.qty, now));
    std::int64_t recipe_id = 0;
    // Must be read straight after the UPDATE, before another write changes the count.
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
                 new_uuid_string(), line.menu_item_id, line.stock_item_id, line.cells.qty, now));
      recipe_id = db.last_insert_rowid();
      ++totals.create;
    }
    // Reads the row back from the database, so it has to follow the write to queue the new
    // quantity and `rev`.
    TRY(recipe_outbox_upsert(db, recipe_id));
  }
  TRY(tx.commit());
  return totals;
}

Result<ImportPreview> recipe_import_preview(db::Db& db, const fs::path& path) {
  TRY(ensure_stock_enabled(db));
  // Both indexes are loaded before the file is read, and a load error is passed on as it is, to
  // show up in the rows.
  return recipe_preview_of_file(path, menu_name_index(db), stock_name_index(db));
}

Result<ImportTotals> recipe_import_commit(db::Db& db, const fs::path& path) {
  // The guards run here so that a refused caller is turned away before the file is read;
  // recipe_import_write repeats them because it can also be called directly with a checked file.
  TRY(ensure_manager(db));
  TRY(ensure_stock_enabled(db));
  return recipe_import_write(db, TRY(check_recipe_file(path)));
}

}  // namespace morvika::pos
