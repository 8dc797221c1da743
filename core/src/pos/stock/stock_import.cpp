#include "pos/stock/stock_import.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <vector>

#include "pos/staff/staff_guards.hpp"
#include "pos/stock/stock_items.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

namespace fs = std::filesystem;

const std::initializer_list<std::string_view> kNameHeaders = {"ad", "isim", "name", "stok", "stok_adi"};
const std::initializer_list<std::string_view> kUnitHeaders = {"birim", "unit"};
const std::initializer_list<std::string_view> kQtyHeaders = {"miktar", "qty", "stok_miktari"};
// The ledger's reason for a quantity the import changed.
constexpr std::string_view kImportReason = "import";
const std::initializer_list<std::string_view> kThresholdHeaders = {"min_uyari", "min", "esik", "min_stok", "low"};

// The eight bytes of a word of at most eight bytes, zero after its end.
constexpr std::uint64_t packed(std::string_view word) {
  std::uint64_t out = 0;
  for (std::size_t i = 0; i < word.size(); ++i) out |= std::uint64_t{static_cast<unsigned char>(word[i])} << (8 * i);
  return out;
}

// The allowed unit a trimmed cell names once normalised like a header, or none. Units are short ASCII
// words: an ASCII cell is folded into one integer and compared with the units packed the same way; only
// other cells take the full Unicode folding.
std::optional<std::string_view> allowed_unit(std::string_view cell) {
  static constexpr auto kPacked = [] {
    std::array<std::uint64_t, kStockImportUnits.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = packed(kStockImportUnits[i]);
    return out;
  }();
  std::uint64_t folded = 0;
  bool ascii = true;
  for (std::size_t i = 0; i < cell.size() && ascii; ++i) {
    // Eight ASCII characters and more fold to more than any unit has.
    if (i == 8) return std::nullopt;
    auto c = static_cast<unsigned char>(cell[i]);
    if (c >= 0x80) ascii = false;
    c = c == ' ' || c == '-' ? '_' : c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    folded |= std::uint64_t{c} << (8 * i);
  }
  if (ascii) {
    for (std::size_t i = 0; i < kPacked.size(); ++i) {
      if (kPacked[i] == folded) return kStockImportUnits[i];
    }
    return std::nullopt;
  }
  auto it = std::find(kStockImportUnits.begin(), kStockImportUnits.end(), normalize_csv_header(cell));
  if (it == kStockImportUnits.end()) return std::nullopt;
  return *it;
}

Result<StockCells> check_stock_cells(std::optional<std::string_view> name, std::optional<std::string_view> unit,
                                     std::optional<std::string_view> qty, std::optional<std::string_view> threshold) {
  StockCells out;
  out.name = TRY(csv_name(name, "ad boş olamaz"));

  std::string_view unit_cell = csv_trim(unit.value_or(""));
  if (unit_cell.empty()) {
    out.unit = kStockImportUnits[0];
  } else {
    auto allowed = allowed_unit(unit_cell);
    if (!allowed) {
      std::vector<std::string> quoted;
      for (std::string_view u : kStockImportUnits) quoted.push_back(fmt::format("\"{}\"", u));
      return fail("geçersiz birim: '{}' (izinli: [{}])", quote_for_log(unit_cell), fmt::join(quoted, ", "));
    }
    out.unit = *allowed;
  }

  out.qty = TRY(csv_stock_level(qty.value_or("0")));
  if (threshold && !csv_trim(*threshold).empty()) out.low_threshold = TRY(csv_stock_level(*threshold));
  return out;
}

// The columns of one file, found once.
struct StockFields {
  explicit StockFields(const std::vector<std::string>& headers)
      : name(headers, kNameHeaders),
        unit(headers, kUnitHeaders),
        qty(headers, kQtyHeaders),
        threshold(headers, kThresholdHeaders) {}
  Result<StockCells> check(const CsvRow& row) const {
    return check_stock_cells(name.in(row), unit.in(row), qty.in(row), threshold.in(row));
  }
  CsvField name, unit, qty, threshold;
};

// "{label} '{name}' | birim={unit} miktar={qty} min={threshold or -}", built by appending: it is made for
// every row of files of up to 100,000 rows.
std::string resolved_text(std::string_view label, const StockCells& row) {
  std::string out;
  out.reserve(label.size() + row.name.size() + row.unit.size() + 40);
  out.append(label).append(" '").append(row.name).append("' | birim=").append(row.unit).append(" miktar=");
  append_plain_decimal(out, row.qty);
  out.append(" min=");
  if (row.low_threshold) {
    append_plain_decimal(out, *row.low_threshold);
  } else {
    out.push_back('-');
  }
  return out;
}

// The file sets the quantity; the ledger books exactly the change as an "import" movement, so that the
// movements still add up to what is on hand.
Status write_row(db::Db& db, const StockCells& row, NameIndex& names) {
  std::string now = now_store();
  std::int64_t id = 0;
  double change = row.qty;
  if (auto match = names.find(row.name)) {
    id = *match;
    auto before = TRY(db.query_value<double>("SELECT qty_on_hand FROM stock_items WHERE local_id = ?1", id));
    change = row.qty - before.value_or(0.0);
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
  if (change != 0) TRY(stock_ledger_insert(db, id, change, kImportReason, std::nullopt, now));
  return stock_item_outbox_upsert(db, id);
}

}  // namespace

Result<StockCsvRow> parse_stock_csv_row(const CsvRow& row) {
  StockCells cells = TRY(check_stock_cells(csv_column(row, kNameHeaders), csv_column(row, kUnitHeaders),
                                           csv_column(row, kQtyHeaders), csv_column(row, kThresholdHeaders)));
  return StockCsvRow{std::string(cells.name), std::string(cells.unit), cells.qty, cells.low_threshold};
}

Result<ImportPreview> stock_preview_of_file(const fs::path& path, const NameIndex& items) {
  CsvTable table = TRY(read_csv_table(path));
  const StockFields fields(table.headers);
  return judge_rows(
      std::move(table), [&](const CsvRow& row) { return fields.check(row); },
      [&](ImportPreview& preview, CsvRow raw, const StockCells& cells) {
        bool matched = items.find(cells.name).has_value();
        preview.add(std::move(raw), matched ? "update" : "create", resolved_text(matched ? "Güncelle" : "Yeni", cells));
      });
}

Result<CheckedStockFile> check_stock_file(const fs::path& path) {
  CsvTable table = TRY(read_csv_table(path));
  const StockFields fields(table.headers);
  return check_rows<StockCells>(std::move(table), [&](const CsvRow& row) { return fields.check(row); });
}

Result<ImportTotals> stock_import_write(db::Db& db, const CheckedStockFile& file) {
  TRY(ensure_manager(db));
  TRY(ensure_stock_enabled(db));
  TRY(refuse_rows_with_errors(file.preview));
  auto tx = TRY(db.begin());
  NameIndex names = TRY(stock_name_index(db));
  // Counted as the preview counts them: against the items there were before the first write.
  ImportTotals totals;
  for (const auto& [i, cells] : file.valid) ++(names.find(cells.name) ? totals.update : totals.create);
  for (const auto& [i, cells] : file.valid) TRY(write_row(db, cells, names));
  TRY(tx.commit());
  return totals;
}

Result<ImportPreview> stock_import_preview(db::Db& db, const fs::path& path) {
  TRY(ensure_stock_enabled(db));
  const Result<NameIndex> items = stock_name_index(db);
  const NameIndex none;
  // The file's own failure comes before a failure to load the names.
  ImportPreview preview = TRY(stock_preview_of_file(path, items ? *items : none));
  if (!items) return fail(items.error());
  return preview;
}

Result<ImportTotals> stock_import_commit(db::Db& db, const fs::path& path) {
  TRY(ensure_manager(db));
  TRY(ensure_stock_enabled(db));
  return stock_import_write(db, TRY(check_stock_file(path)));
}

}  // namespace morvika::pos
