// Stock items from a CSV file: one row per item with its name, unit, quantity and low-stock threshold. A
// row whose name matches a live item (ASCII case and spaces aside, as stock_item_id_by_name compares)
// updates it; any other row creates one. The import sets quantities; each change of one (a new item's
// quantity included) is booked in the ledger as an "import" movement. It writes no audit entry, and marks
// what it writes with the source "csv".
//
// The file is read and checked without the database (check_stock_file), so the command holds the lock
// only to match names and, for a commit, for the one transaction that matches and writes: a large file
// never keeps the other commands waiting while it is read.
#pragma once

#include <array>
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

// The units an imported item may have, in the order the refusal lists them.
inline constexpr std::array<std::string_view, 8> kStockImportUnits = {"adet", "kg",    "gr",   "lt",
                                                                      "ml",   "paket", "kutu", "porsiyon"};

// One checked row.
struct StockCsvRow {
  std::string name;  // trimmed, as written
  std::string unit;  // one of kStockImportUnits
  double qty = 0;    // rounded to kuruş precision; may be negative
  std::optional<double> low_threshold;
  friend bool operator==(const StockCsvRow&, const StockCsvRow&) = default;
};

// The same row viewing the file's text.
struct StockCells {
  std::string_view name;
  std::string_view unit;
  double qty = 0;
  std::optional<double> low_threshold;
};

using CheckedStockFile = CheckedFile<StockCells>;

// The row's values, or its error as the preview shows it ("ad boş olamaz", a name that is too long or holds
// a control character, "geçersiz birim: …", "geçersiz sayı: …", "sayı alanı formül içeremez: …", "miktar
// çok büyük: …").
Result<StockCsvRow> parse_stock_csv_row(const CsvRow& row);

// Reads a file and says for every row, in one pass, what a commit would do against the live items' names
// (stock_name_index, loaded by the caller). Touches no database.
Result<ImportPreview> stock_preview_of_file(const std::filesystem::path& path, const NameIndex& items);

// Reads and checks every row of a file for a commit; touches no database.
Result<CheckedStockFile> check_stock_file(const std::filesystem::path& path);

// A commit's work under the caller's lock: its guards (a logged-in manager while members exist, the stock
// capability), the refusal of a file with a row error, then one transaction that matches the names and
// writes every row. Answers the counts the preview shows.
Result<ImportTotals> stock_import_write(db::Db& db, const CheckedStockFile& file);

// What a commit of the file would do, row by row. Needs the stock capability; a database error of the
// name matching ends it.
Result<ImportPreview> stock_import_preview(db::Db& db, const std::filesystem::path& path);

// The guards, the file, then stock_import_write: the whole commit under one hold of the lock.
Result<ImportTotals> stock_import_commit(db::Db& db, const std::filesystem::path& path);

}  // namespace morvika::pos
