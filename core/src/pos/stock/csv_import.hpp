// What the stock and recipe imports share: the preview that says row by row what a commit would do, the
// refusal of a commit while any row is wrong, number and name cells, and the name lookups of a whole file.
//
// A preview writes nothing; a commit checks the whole file again and writes it in one transaction only
// when no row has an error. Nothing carries over from a preview to its commit.
//
// Each import runs in phases so that the database lock is held only where the database is used: the file
// is read, split and checked row by row with no database at hand (a CheckedFile); the names are matched
// and the rows written under the lock afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
  // The next row has an error: action "skip", resolved "HATA: {message}", and its entry in `errors`.
  void add_skip(CsvRow raw, std::string_view message);
  // The next row would be written; `action` is "create" or "update".
  void add(CsvRow raw, std::string_view action, std::string resolved);

  // A commit judges some rows only once it holds the lock: the next row without a verdict yet, and a later
  // verdict of row `i` that is an error. list_errors then lists the errors again in row order.
  void add_pending(CsvRow raw);
  void set_skip(std::size_t i, std::string_view message);
  void list_errors();
};

// A file read and checked with no database at hand, for a commit: its rows, of which those with an error
// are already "skip", and the checked cells of the others (viewing the text the rows keep alive).
template <class Cells>
struct CheckedFile {
  ImportPreview preview;
  std::vector<std::pair<std::size_t, Cells>> valid;  // (index in preview.rows, cells), in file order
};

// Judges every row of a table in one pass: `check(raw)` answers the row's cells or its error; a row with an
// error is added as "skip", every other row is handed to `accept(preview, raw, cells)`.
template <class Check, class Accept>
ImportPreview judge_rows(CsvTable table, Check&& check, Accept&& accept) {
  ImportPreview preview;
  preview.rows.reserve(table.rows.size());
  for (CsvRow& raw : table.rows) {
    auto cells = check(raw);
    if (cells) {
      accept(preview, std::move(raw), *cells);
    } else {
      preview.add_skip(std::move(raw), cells.error().chain());
    }
  }
  return preview;
}

// The rows of a table checked for a commit (judge_rows keeping the cells of the valid rows).
template <class Cells, class Check>
CheckedFile<Cells> check_rows(CsvTable table, Check&& check) {
  CheckedFile<Cells> file;
  file.valid.reserve(table.rows.size());
  file.preview = judge_rows(std::move(table), check, [&](ImportPreview& preview, CsvRow raw, const Cells& cells) {
    file.valid.emplace_back(preview.rows.size(), cells);
    preview.add_pending(std::move(raw));
  });
  return file;
}

// Appends a number as resolved texts show it: format_plain_decimal, written straight from its kuruş for
// the amounts the imports store.
void append_plain_decimal(std::string& out, double value);

// "{n} satır hatalı; içe aktarma iptal: {entries joined by "; "}" while the preview has errors.
Status refuse_rows_with_errors(const ImportPreview& preview);

// A quantity cell as the recipe import stores it: parse_csv_number rounded to kuruş precision; a value whose
// rounding leaves the double range is "geçersiz sayı: '{cell}'", one beyond the bound of every amount
// "miktar çok büyük: {qty}". The usual cell (digits with up to two decimals) is read without either step,
// to the same value.
Result<double> csv_quantity(std::string_view cell);

// A stock level or threshold cell as the stock import stores it: the same, but with every decimal kept (grams
// of a kilo, millilitres of a litre), so that a level is what the file says.
Result<double> csv_stock_level(std::string_view cell);

// A name cell, trimmed: at most 200 characters, with no control character or direction override (the rule
// of every stored name). `empty` is the error of an absent or blank cell.
Result<std::string_view> csv_name(std::optional<std::string_view> cell, std::string_view empty);

// Names folded as SQLite's built-in lower(trim(…)) folds them here, where SQLite has no ICU: spaces (only
// U+0020) trimmed at both ends, ASCII A–Z lowered, every other byte kept.
std::string sqlite_lower_trim(std::string_view name);

// The ids of a table's names by their folded form, loaded once for a whole file: a lookup per row would
// scan the table once per row while every other command waits for the lock. The lowest id wins among
// equal names. A lookup folds the name as it hashes and compares it, eight bytes at a time, and allocates
// nothing.
class NameIndex {
 public:
  // Rows of (id, name), lowest id first.
  static Result<NameIndex> load(db::Statement rows);
  std::optional<std::int64_t> find(std::string_view name) const;
  // Adds a name written during the import; a name already present keeps its id.
  void add(std::string_view name, std::int64_t id);

 private:
  struct Slot {
    std::string folded;  // empty: a free slot (a folded name is never empty in the table)
    std::uint64_t hash = 0;
    std::int64_t id = 0;
  };
  // The slot of the name, or the free slot where it would go.
  std::size_t slot_of(std::string_view trimmed, std::uint64_t hash) const;
  void grow();

  std::vector<Slot> slots_;  // open addressing, a power of two, at most half full
  std::size_t used_ = 0;
  bool has_empty_name_ = false;  // a name of spaces only folds to ""
  std::int64_t empty_name_id_ = 0;
};

// The live stock items (stock_item_id_by_name over every name at once).
Result<NameIndex> stock_name_index(db::Db& db);

}  // namespace morvika::pos
