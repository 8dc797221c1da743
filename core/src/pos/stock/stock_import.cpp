#include "pos/stock/stock_import.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <vector>

#include "pos/staff/staff_guards.hpp"
#include "pos/stock/stock_items.hpp"
#include "util/ids.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

namespace fs = std::filesystem;

struct CheckedFile {
  ImportPreview preview;
  std::vector<StockCsvRow> valid;  // the rows without an error, in file order
  NameIndex names;                 // the live items when the check ran
};

// "{label} '{name}' | birim={unit} miktar={qty} min={threshold or -}", built by appending: it is made for
// every row of files of up to 100,000 rows.
std::string resolved_text(std::string_view label, const StockCsvRow& row) {
  std::string qty = format_plain_decimal(row.qty);
  std::string min = row.low_threshold ? format_plain_decimal(*row.low_threshold) : std::string("-");
  std::string out;
  out.reserve(label.size() + row.name.size() + row.unit.size() + qty.size() + min.size() + 26);
  out.append(label).append(" '").append(row.name).append("' | birim=").append(row.unit);
  out.append(" miktar=").append(qty).append(" min=").append(min);
  return out;
}

// The preview of the file; with `keep_rows`, also the rows to write.
Result<CheckedFile> check_file(db::Db& db, const fs::path& path, bool keep_rows) {
  TRY(ensure_stock_enabled(db));
  CsvTable table = TRY(read_csv_table(path));
  CheckedFile file{ImportPreview{}, {}, TRY(stock_name_index(db))};
  file.preview.rows.reserve(table.rows.size());
  for (CsvRow& raw : table.rows) {
    auto row = parse_stock_csv_row(raw);
    if (!row) {
      file.preview.add_skip(std::move(raw), row.error().chain());
      continue;
    }
    bool matched = file.names.find(row->name).has_value();
    file.preview.add(std::move(raw), matched ? "update" : "create", resolved_text(matched ? "Güncelle" : "Yeni", *row));
    if (keep_rows) file.valid.push_back(std::move(*row));
  }
  return file;
}

Status write_row(db::Db& db, const StockCsvRow& row, NameIndex& names) {
  std::string now = now_store();
  std::int64_t id = 0;
  if (auto match = names.find(row.name)) {
    id = *match;
    TRY(
        db.run("UPDATE stock_items SET unit = ?2, qty_on_hand = ?3, low_threshold = ?4, rev = rev + 1, "
               "source = 'csv', updated_at = ?5 WHERE local_id = ?1",
               id, row.unit, row.qty, row.low_threshold, now));
  } else {
    TRY(
        db.run("INSERT INTO stock_items(uid, tenant_id, name, unit, qty_on_hand, low_threshold, rev, source, "
               "updated_at, deleted) VALUES(?1, 0, ?2, ?3, ?4, ?5, 1, 'csv', ?6, 0)",
               new_uuid_string(), row.name, row.unit, row.qty, row.low_threshold, now));
    id = db.last_insert_rowid();
    // A later row of the same file with this name updates the item just made.
    names.add(row.name, id);
  }
  return stock_item_outbox_upsert(db, id);
}

}  // namespace

Result<StockCsvRow> parse_stock_csv_row(const CsvRow& row) {
  StockCsvRow out;
  out.name = std::string(trim_ws(csv_column(row, {"ad", "isim", "name", "stok", "stok_adi"}).value_or("")));
  if (out.name.empty()) return fail("ad boş olamaz");

  std::string_view unit = trim_ws(csv_column(row, {"birim", "unit"}).value_or(""));
  if (unit.empty()) {
    out.unit = "adet";
  } else {
    out.unit = normalize_csv_header(unit);
    if (std::find(kStockImportUnits.begin(), kStockImportUnits.end(), out.unit) == kStockImportUnits.end()) {
      std::vector<std::string> quoted;
      for (std::string_view u : kStockImportUnits) quoted.push_back(fmt::format("\"{}\"", u));
      return fail("geçersiz birim: '{}' (izinli: [{}])", unit, fmt::join(quoted, ", "));
    }
  }

  out.qty = TRY(csv_quantity(csv_column(row, {"miktar", "qty", "stok_miktari"}).value_or("0")));

  auto threshold = csv_column(row, {"min_uyari", "min", "esik", "min_stok", "low"});
  if (threshold && !is_blank(*threshold)) out.low_threshold = TRY(csv_quantity(*threshold));
  return out;
}

Result<ImportPreview> stock_import_preview(db::Db& db, const fs::path& path) {
  return std::move(TRY(check_file(db, path, false)).preview);
}

Result<ImportTotals> stock_import_commit(db::Db& db, const fs::path& path) {
  TRY(ensure_manager(db));
  TRY(ensure_stock_enabled(db));
  // The rows written are the rows just checked: the file is read once, so a file changed meanwhile cannot
  // slip rows past the check.
  CheckedFile file = TRY(check_file(db, path, true));
  TRY(refuse_rows_with_errors(file.preview));
  auto tx = TRY(db.begin());
  for (const StockCsvRow& row : file.valid) TRY(write_row(db, row, file.names));
  TRY(tx.commit());
  return ImportTotals{file.preview.totals.create, file.preview.totals.update, 0};
}

}  // namespace morvika::pos
