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
#include <unordered_map>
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

  // The rows of a file, numbered from 2 in file order, each still without its verdict.
  static ImportPreview of_rows(std::vector<CsvRow> raw);
  // Row `i` has an error: action "skip", resolved "HATA: {message}", counted under `skip`. Its entry in
  // `errors` comes with list_errors, which keeps row order whatever order the rows were judged in.
  void skip(std::size_t i, std::string_view message);
  // Row `i` would be written; `action` is "create" or "update", counted as such.
  void resolve(std::size_t i, std::string_view action, std::string resolved);
  // `errors`: one entry per "skip" row, in row order.
  void list_errors();
};

// A file read and checked with no database at hand: its preview, where every row with an error is already
// final, and the checked cells of the other rows, which view the text the preview's rows keep alive.
template <class Cells>
struct CheckedFile {
  ImportPreview preview;
  std::vector<std::pair<std::size_t, Cells>> valid;  // (index in preview.rows, cells), in file order
};

// Checks every row of a table with `check` (a row to Result<Cells>).
template <class Cells, class Check>
CheckedFile<Cells> check_rows(CsvTable table, Check&& check) {
  CheckedFile<Cells> file{ImportPreview::of_rows(std::move(table.rows)), {}};
  file.valid.reserve(file.preview.rows.size());
  for (std::size_t i = 0; i < file.preview.rows.size(); ++i) {
    Result<Cells> cells = check(file.preview.rows[i].raw);
    if (cells) {
      file.valid.emplace_back(i, *cells);
    } else {
      file.preview.skip(i, cells.error().chain());
    }
  }
  file.preview.list_errors();
  return file;
}

// "{n} satır hatalı; içe aktarma iptal: {entries joined by "; "}" while the preview has errors.
Status refuse_rows_with_errors(const ImportPreview& preview);

// A quantity cell as the imports store it: parse_csv_number rounded to kuruş precision; a value whose
// rounding leaves the double range is "geçersiz sayı: '{cell}'", one beyond the bound of every amount
// "miktar çok büyük: {qty}".
Result<double> csv_quantity(std::string_view cell);

// A name cell, trimmed: at most 200 characters, with no control character or direction override (the rule
// of every stored name). `empty` is the error of an absent or blank cell.
Result<std::string_view> csv_name(std::optional<std::string_view> cell, std::string_view empty);

// Names folded as SQLite's built-in lower(trim(…)) folds them here, where SQLite has no ICU: spaces (only
// U+0020) trimmed at both ends, ASCII A–Z lowered, every other byte kept.
std::string sqlite_lower_trim(std::string_view name);

// The ids of a table's names by their folded form, loaded once for a whole file: a lookup per row would
// scan the table once per row while every other command waits for the lock. The lowest id wins among
// equal names. Names are folded while they are hashed and compared, so a lookup allocates nothing.
class NameIndex {
 public:
  // Rows of (id, name), lowest id first.
  static Result<NameIndex> load(db::Statement rows);
  std::optional<std::int64_t> find(std::string_view name) const;
  // Adds a name written during the import; a name already present keeps its id.
  void add(std::string_view name, std::int64_t id);

 private:
  struct FoldedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const;
  };
  struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  std::unordered_map<std::string, std::int64_t, FoldedHash, FoldedEqual> ids_;
};

// The live stock items (stock_item_id_by_name over every name at once).
Result<NameIndex> stock_name_index(db::Db& db);

}  // namespace morvika::pos
