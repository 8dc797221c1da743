#include "pos/stock/csv_import.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>

#include "pos/store/columns.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kErrorMark = "HATA: ";

// The name with SQLite's trim of spaces.
std::string_view space_trimmed(std::string_view name) {
  std::size_t start = name.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  return name.substr(start, name.find_last_not_of(' ') - start + 1);
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// What check_text would pass without decoding every character: at most 200 bytes of printable ASCII and
// two-byte characters from U+00C0 on (the Turkish letters among them) other than U+0600–U+063F, where the
// Arabic letter mark lies. Anything else takes the full check.
bool plainly_valid_name(std::string_view name) {
  if (name.size() > 200) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x20 && c < 0x7F) continue;
    if (c < 0xC3 || c > 0xDF || c == 0xD8 || i + 1 == name.size()) return false;
    if ((static_cast<unsigned char>(name[++i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

}  // namespace

ImportPreview ImportPreview::of_rows(std::vector<CsvRow> raw) {
  ImportPreview preview;
  preview.rows.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    preview.rows.push_back(ImportPreviewRow{i + 2, {}, {}, std::move(raw[i])});
  }
  return preview;
}

void ImportPreview::skip(std::size_t i, std::string_view message) {
  rows[i].action = "skip";
  rows[i].resolved = fmt::format("{}{}", kErrorMark, message);
  ++totals.skip;
}

void ImportPreview::resolve(std::size_t i, std::string_view action, std::string resolved) {
  rows[i].action = action;
  rows[i].resolved = std::move(resolved);
  ++(action == "update" ? totals.update : totals.create);
}

void ImportPreview::list_errors() {
  errors.clear();
  if (totals.skip == 0) return;
  for (const ImportPreviewRow& row : rows) {
    if (row.action != "skip") continue;
    errors.push_back(fmt::format("Satır {}: {}", row.row_no, std::string_view(row.resolved).substr(kErrorMark.size())));
  }
}

Status refuse_rows_with_errors(const ImportPreview& preview) {
  if (preview.errors.empty()) return {};
  return fail("{} satır hatalı; içe aktarma iptal: {}", preview.errors.size(), fmt::join(preview.errors, "; "));
}

Result<double> csv_quantity(std::string_view cell) {
  double rounded = round2(TRY(parse_csv_number(cell)));
  if (!std::isfinite(rounded)) return fail("geçersiz sayı: '{}'", quote_for_log(cell));
  return checked_quantity(rounded);
}

Result<std::string_view> csv_name(std::optional<std::string_view> cell, std::string_view empty) {
  std::string_view name = csv_trim(cell.value_or(""));
  if (name.empty()) return fail(std::string(empty));
  if (!plainly_valid_name(name)) TRY(check_text(TextField::name, name));
  return name;
}

std::string sqlite_lower_trim(std::string_view name) {
  std::string out(space_trimmed(name));
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::size_t NameIndex::FoldedHash::operator()(std::string_view name) const {
  // FNV-1a over the folded bytes.
  std::uint64_t h = 14695981039346656037ULL;
  for (char c : space_trimmed(name)) {
    h ^= static_cast<unsigned char>(ascii_lower(c));
    h *= 1099511628211ULL;
  }
  return static_cast<std::size_t>(h);
}

bool NameIndex::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
  a = space_trimmed(a);
  b = space_trimmed(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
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
  auto it = ids_.find(name);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

void NameIndex::add(std::string_view name, std::int64_t id) {
  ids_.emplace(std::string(name), id);
}

Result<NameIndex> stock_name_index(db::Db& db) {
  return NameIndex::load(TRY(db.query("SELECT local_id, name FROM stock_items WHERE deleted = 0 ORDER BY local_id")));
}

}  // namespace morvika::pos
