// Recipe lines from a CSV file: each row says that one unit of a menu item consumes a quantity of a stock
// item, both found by name (ASCII case and spaces aside). A row adds the line or changes (and revives) the
// line already there; lines the file does not name stay as they are. No movement and no audit entry.
//
// As for stock items, the file is read and checked without the database (check_recipe_file); the command
// holds the lock only to look the names up and, for a commit, to write.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "pos/stock/csv_import.hpp"
#include "util/csv.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// One checked row.
struct RecipeCsvRow {
  std::string product;  // the menu item's name, trimmed, as written
  std::string stock;    // the stock item's name, trimmed, as written
  double qty = 0;       // rounded to kuruş precision, above zero
  friend bool operator==(const RecipeCsvRow&, const RecipeCsvRow&) = default;
};

// The same row viewing the file's text.
struct RecipeCells {
  std::string_view product;
  std::string_view stock;
  double qty = 0;
};

using CheckedRecipeFile = CheckedFile<RecipeCells>;

// The row's values, or its error ("ürün adı boş olamaz", "stok kalemi adı boş olamaz", a name that is too
// long or holds a control character, "miktar pozitif olmalı: {}", or a number cell's refusal).
Result<RecipeCsvRow> parse_recipe_csv_row(const CsvRow& row);

// The menu item, available or not, whose name matches as SQLite's built-in lower(trim(…)) compares them;
// the lowest id when several do.
Result<std::optional<std::int64_t>> menu_item_id_by_name(db::Db& db, std::string_view name);

// Every menu item's name at once (menu_item_id_by_name for a whole file).
Result<NameIndex> menu_name_index(db::Db& db);

// Reads a file and says for every row, in one pass, what a commit would do against the menu and stock
// items' names (loaded by the caller): every valid row shows as "create", also where the line exists. An
// index that could not be loaded is the error of every row that needs it; the next row is still checked.
// Touches no database.
Result<ImportPreview> recipe_preview_of_file(const std::filesystem::path& path, const Result<NameIndex>& menu_items,
                                             const Result<NameIndex>& stock_items);

// Reads and checks every row of a file for a commit; touches no database.
Result<CheckedRecipeFile> check_recipe_file(const std::filesystem::path& path);

// A commit's work under the caller's lock: its guards (a logged-in manager while members exist, the stock
// capability), the name lookups, the refusal of a file with a row error, then every row in one
// transaction (one `updated_at` for all). Answers the counts of the lines really inserted and updated.
Result<ImportTotals> recipe_import_write(db::Db& db, CheckedRecipeFile file);

// What a commit would do (ensure_stock_enabled, check_recipe_file, recipe_preview_of).
Result<ImportPreview> recipe_import_preview(db::Db& db, const std::filesystem::path& path);

// The guards, the file, then recipe_import_write: the whole commit under one hold of the lock.
Result<ImportTotals> recipe_import_commit(db::Db& db, const std::filesystem::path& path);

}  // namespace morvika::pos
