// What the stock and recipe imports share: the preview that says row by row what a commit would do, the
// refusal of a commit while any row is wrong, number cells, and the name lookups of a whole file.
//
// A preview writes nothing; a commit checks the whole file again and writes it in one transaction only
// when no row has an error. Nothing carries over from a preview to its commit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/csv.hpp"
#include "util/result.hpp"

namespace morvika::pos {

struct ImportPreviewRow {
  std::uint64_t row_no = 0;  // the header is row 1; counts records, not lines
  std::string action;        // "create", "update" or "skip"
  std::string resolved;      // "HATA: {message}" for a row with an error
  CsvRow raw;

  static constexpr std::string_view kRecordName = "ImportPreviewRow";
  template <class V>
  static void fields(V& v) {
    v.required("row_no", &ImportPreviewRow::row_no);
    v.required("action", &ImportPreviewRow::action);
    v.required("resolved", &ImportPreviewRow::resolved);
    v.required("raw", &ImportPreviewRow::raw);
  }
};

struct ImportPreview {
  std::vector<ImportPreviewRow> rows;
  std::vector<std::string> errors;  // "Satır {row_no}: {message}"
  ImportTotals totals;

  static constexpr std::string_view kRecordName = "ImportPreview";
  template <class V>
  static void fields(V& v) {
    v.required("rows", &ImportPreview::rows);
    v.required("errors", &ImportPreview::errors);
    v.required("totals", &ImportPreview::totals);
  }

  // The row numbered for the next data row of the file.
  std::uint64_t next_row_no() const { return rows.size() + 2; }
  void add_skip(CsvRow raw, std::string_view message);
  // `action` is "create" or "update".
  void add(CsvRow raw, std::string_view action, std::string resolved);
};

// "{n} satır hatalı; içe aktarma iptal: {entries joined by "; "}" while the preview has errors.
Status refuse_rows_with_errors(const ImportPreview& preview);

// A quantity cell as the imports store it: parse_csv_number rounded to kuruş precision; a value whose
// rounding leaves the double range is "geçersiz sayı: '{cell}'".
Result<double> csv_quantity(std::string_view cell);

// Names folded as SQLite's built-in lower(trim(…)) folds them here, where SQLite has no ICU: spaces (only
// U+0020) trimmed at both ends, ASCII A–Z lowered, every other byte kept.
std::string sqlite_lower_trim(std::string_view name);

// The ids of a table's names by their folded form, loaded once for a whole file: a lookup per row would
// scan the table once per row while every other command waits for the lock. The lowest id wins among
// equal names.
class NameIndex {
 public:
  // Rows of (id, name), lowest id first.
  static Result<NameIndex> load(db::Statement rows);
  std::optional<std::int64_t> find(std::string_view name) const;
  // Adds a name written during the import; a name already present keeps its id.
  void add(std::string_view name, std::int64_t id);

 private:
  std::unordered_map<std::string, std::int64_t> ids_;
};

// The live stock items (stock_item_id_by_name over every name at once).
Result<NameIndex> stock_name_index(db::Db& db);

}  // namespace morvika::pos
