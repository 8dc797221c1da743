// CSV files that staff pick for imports (stock items, recipes): read whole into a table whose rows are keyed
// by normalised header names, with the cell rules every import shares.
//
// The dialect is fixed, never sniffed: comma only, double-quote quoting with "" for a quote, the first
// record as the header, records of any length, CR, LF or CR LF line ends, empty lines skipped, a UTF-8
// byte-order mark ignored, every cell trimmed of white space, and UTF-8 only. What would otherwise slip
// broken data into stored names is refused: a quote that never closes (it would swallow the rest of the
// file), a control character other than tab (line ends only inside a quoted cell, where they are text), a
// header wider than 64 columns, and a header of one cell that holds ";" but no "," — a spreadsheet's
// semicolon export, which would otherwise read as one column and fail every row.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/record.hpp"
#include "util/result.hpp"
#include "util/text.hpp"

namespace morvika {

// Files above this size are refused before they are opened; the whole table is held in memory.
inline constexpr std::uintmax_t kCsvMaxBytes = 10'485'760;
// The widest header read; no import names more than a handful of columns.
inline constexpr std::size_t kCsvMaxColumns = 64;

// The headers of one file: the normalised header of every position, and each distinct header with the
// positions that carry it.
struct CsvLayout {
  std::vector<std::string> keys;                  // distinct headers, in order of first appearance
  std::vector<std::vector<std::size_t>> columns;  // positions of keys[k], ascending

  CsvLayout() = default;
  explicit CsvLayout(const std::vector<std::string>& headers);
};

// What the rows of one file point into, kept alive by every row: the file's bytes, the cells that are no
// plain slice of them (quoted cells with "" or text after the closing quote), and the cells of every row
// one after the other. A whole file thus costs a few allocations instead of several per cell.
struct CsvStorage {
  std::string text;
  std::deque<std::string> rebuilt;
  std::vector<std::string_view> cells;
  CsvLayout layout;
};

// One data record as a map from normalised header to cell. Only positions that have a header count; a
// header repeated in the file maps to the cell of its last position that the record reaches; a record
// shorter than the header row lacks the headers past its end.
class CsvRow {
 public:
  CsvRow() = default;
  // The cells storage->cells[first, first + count) at positions 0..count-1.
  CsvRow(std::shared_ptr<const CsvStorage> storage, std::size_t first, std::size_t count)
      : storage_(std::move(storage)), first_(first), count_(count) {}
  // The row a file with these headers and cells would give (headers taken as already normalised).
  static CsvRow of(std::initializer_list<std::pair<std::string_view, std::string_view>> cells);

  // The cell under `header`, or none when the row has no such key.
  std::optional<std::string_view> find(std::string_view header) const;
  // Every (header, cell) pair of the row, headers in order of first appearance.
  std::vector<std::pair<std::string_view, std::string_view>> entries() const;

  // The record's cells up to the number of headers, by position.
  std::size_t size() const { return count_; }
  std::string_view at(std::size_t position) const { return storage_->cells[first_ + position]; }

  // Same keys with the same cells.
  friend bool operator==(const CsvRow& a, const CsvRow& b);

 private:
  std::shared_ptr<const CsvStorage> storage_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;  // the record's cells, up to the number of headers
};

struct CsvTable {
  std::vector<std::string> headers;  // every header cell, normalised, in file order
  std::vector<CsvRow> rows;          // data records in file order
};

// Reads a file: "CSV dosyası okunamadı: {path}" when its size cannot be learnt, "Dosya çok büyük (10MB üst
// sınır) — daha küçük bir dosyaya bölün" above kCsvMaxBytes, "CSV açılamadı: {path}" when it cannot be
// opened or is no regular file, "CSV başlık satırı okunamadı" and "CSV satırı okunamadı" for a header or
// record that cannot be read (not UTF-8, a control character; the cause names the line and the cell),
// "Satır {n}: kapanmamış tırnak" for a quote opened in the n-th record (the header is 1) and never closed,
// "CSV ayırıcısı virgül olmalı (dosyada noktalı virgül var)" and "CSV başlığı çok geniş (en fazla 64 sütun)".
// A file without any record is an empty table.
Result<CsvTable> read_csv_table(const std::filesystem::path& path);

// The table of the file's bytes (read_csv_table without the file).
Result<CsvTable> csv_table_from_text(std::string_view text);

// The form headers are compared in: trimmed of white space, lower-cased by the Unicode default mapping in
// every locale (so İ gives i and U+0307), then ç ö ü ğ ı ş folded to c o u g i s and blanks and hyphens
// made "_": 'Stok Adı' and 'Min-Uyarı' give "stok_adi" and "min_uyari".
std::string normalize_csv_header(std::string_view text);

// The cell of the first accepted header that the row has (even an empty one), or none.
std::optional<std::string_view> csv_column(const CsvRow& row, std::initializer_list<std::string_view> names);

// One field's accepted header names resolved against a file's headers once: for a row of that file, the
// cell csv_column would find, without comparing names row by row.
class CsvField {
 public:
  CsvField(const std::vector<std::string>& headers, std::initializer_list<std::string_view> names);
  std::optional<std::string_view> in(const CsvRow& row) const;

 private:
  // For each accepted name the file has, in list order: its positions, the last first (a later column
  // with the same header wins, as far as the row reaches).
  std::vector<std::vector<std::size_t>> positions_;
  // The usual file names the field once: its one position, or npos.
  std::size_t only_ = static_cast<std::size_t>(-1);
};

// trim_ws, answered at once for the usual cell whose first and last characters are no white space:
// printable ASCII, or a character from U+00C0 on outside the blocks of Unicode's other spaces (U+1680,
// U+2000–U+205F, U+3000).
inline std::string_view csv_trim(std::string_view cell) {
  auto solid = [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c > 0x20 && c < 0x7F) || (c >= 0xC3 && c != 0xE1 && c != 0xE2 && c != 0xE3);
  };
  if (cell.empty() || !solid(cell.front())) return trim_ws(cell);
  std::size_t last = cell.size() - 1;  // the first byte of the last character
  while (last > 0 && (static_cast<unsigned char>(cell[last]) & 0xC0) == 0x80 && cell.size() - last < 4) --last;
  return solid(cell[last]) ? cell : trim_ws(cell);
}

// A number cell: trimmed; empty is 0; "," is the decimal mark. Refused: "sayı alanı formül içeremez: '{}'"
// for a cell that begins with +, =, @ or -= (what a spreadsheet would run), and "geçersiz sayı: '{}'" for
// anything else that is not a finite decimal number (the cell quoted as given).
Result<double> parse_csv_number(std::string_view cell);

// A row reads from and writes to a JSON object of header to cell text.
template <>
struct JsonValue<CsvRow> {
  static constexpr std::string_view expected() { return "a map"; }
  static OJson write(const CsvRow& row);
  static Result<CsvRow> read(const Json& v);
  static Result<CsvRow> read(const OJson& v);
};

}  // namespace morvika
