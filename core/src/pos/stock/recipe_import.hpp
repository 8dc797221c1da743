// Recipe lines from a CSV file: each row says that one unit of a menu item consumes a quantity of a stock
// item, both found by name (ASCII case and spaces aside). A row adds the line or changes (and revives) the
// line already there; lines the file does not name stay as they are. No movement and no audit entry.
//
// Both operations run under the SharedDb lock the caller holds from the first check to the answer.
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

// The row's values, or its error ("ürün adı boş olamaz", "stok kalemi adı boş olamaz", "miktar pozitif
// olmalı: {}", or a number cell's refusal).
Result<RecipeCsvRow> parse_recipe_csv_row(const CsvRow& row);

// The menu item, available or not, whose name matches as SQLite's built-in lower(trim(…)) compares them;
// the lowest id when several do.
Result<std::optional<std::int64_t>> menu_item_id_by_name(db::Db& db, std::string_view name);

// Every menu item's name at once (menu_item_id_by_name for a whole file).
Result<NameIndex> menu_name_index(db::Db& db);

// What a commit would do: every valid row shows as "create", also where the line exists. A failed lookup
// is that row's error; the next row is still checked.
Result<ImportPreview> recipe_import_preview(db::Db& db, const std::filesystem::path& path);

// Writes every row in one transaction (one `updated_at` for all) when a logged-in manager (while members
// exist) asks and no row has an error; answers the counts of the lines really inserted and updated.
Result<ImportTotals> recipe_import_commit(db::Db& db, const std::filesystem::path& path);

}  // namespace morvika::pos
