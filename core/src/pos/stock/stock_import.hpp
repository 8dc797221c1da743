// Stock items from a CSV file: one row per item with its name, unit, quantity and low-stock threshold. A
// row whose name matches a live item (ASCII case and spaces aside, as stock_item_id_by_name compares)
// updates it; any other row creates one. The import sets quantities directly: it books no movement and no
// audit entry, and marks what it writes with the source "csv".
//
// Both operations run under the SharedDb lock the caller holds from the first check to the answer, the
// reading of the file included, so the checks and the writes see the same database.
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

// The row's values, or its error as the preview shows it ("ad boş olamaz", "geçersiz birim: …", "geçersiz
// sayı: …", "sayı alanı formül içeremez: …").
Result<StockCsvRow> parse_stock_csv_row(const CsvRow& row);

// What a commit of the file would do, row by row. Needs the stock capability; a database error of the
// name matching ends it.
Result<ImportPreview> stock_import_preview(db::Db& db, const std::filesystem::path& path);

// Writes the file in one transaction when a logged-in manager (while members exist) asks and no row has an
// error; answers the preview's counts.
Result<ImportTotals> stock_import_commit(db::Db& db, const std::filesystem::path& path);

}  // namespace morvika::pos
