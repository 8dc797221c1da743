#include "pos/stock/csv_import.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>

#include "pos/store/columns.hpp"
#include "util/money.hpp"

namespace morvika::pos {

void ImportPreview::add_skip(CsvRow raw, std::string_view message) {
  std::uint64_t row_no = next_row_no();
  errors.push_back(fmt::format("Satır {}: {}", row_no, message));
  ++totals.skip;
  rows.push_back(ImportPreviewRow{row_no, "skip", fmt::format("HATA: {}", message), std::move(raw)});
}

void ImportPreview::add(CsvRow raw, std::string_view action, std::string resolved) {
  std::uint64_t row_no = next_row_no();
  ++(action == "update" ? totals.update : totals.create);
  rows.push_back(ImportPreviewRow{row_no, std::string(action), std::move(resolved), std::move(raw)});
}

Status refuse_rows_with_errors(const ImportPreview& preview) {
  if (preview.errors.empty()) return {};
  return fail("{} satır hatalı; içe aktarma iptal: {}", preview.errors.size(), fmt::join(preview.errors, "; "));
}

Result<double> csv_quantity(std::string_view cell) {
  double rounded = round2(TRY(parse_csv_number(cell)));
  if (!std::isfinite(rounded)) return fail("geçersiz sayı: '{}'", cell);
  return rounded;
}

std::string sqlite_lower_trim(std::string_view name) {
  std::size_t start = name.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  std::size_t end = name.find_last_not_of(' ');
  std::string out(name.substr(start, end - start + 1));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Result<NameIndex> NameIndex::load(db::Statement rows) {
  NameIndex index;
  while (TRY(rows.step())) {
    std::int64_t id = TRY(columns::i64(rows, 0));
    index.add(TRY(columns::text(rows, 1)), id);
  }
  return index;
}

std::optional<std::int64_t> NameIndex::find(std::string_view name) const {
  auto it = ids_.find(sqlite_lower_trim(name));
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

void NameIndex::add(std::string_view name, std::int64_t id) {
  ids_.emplace(sqlite_lower_trim(name), id);
}

Result<NameIndex> stock_name_index(db::Db& db) {
  return NameIndex::load(TRY(db.query("SELECT local_id, name FROM stock_items WHERE deleted = 0 ORDER BY local_id")));
}

}  // namespace morvika::pos
