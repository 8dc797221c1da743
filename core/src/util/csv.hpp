// CSV files that staff pick for imports (stock items, recipes): read whole into a table whose rows are keyed
// by normalised header names, with the cell rules every import shares.
//
// The dialect is fixed, never sniffed: comma only (a file separated by semicolons reads as one column),
// double-quote quoting with "" for a quote, the first record as the header, records of any length, CR, LF
// or CR LF line ends, empty lines skipped, a UTF-8 byte-order mark ignored, every cell trimmed of white
// space, and UTF-8 only.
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

namespace morvika {

// Files above this size are refused before they are opened; the whole table is held in memory.
inline constexpr std::uintmax_t kCsvMaxBytes = 10'485'760;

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
// opened, "CSV başlık satırı okunamadı" and "CSV satırı okunamadı" for a header or record that cannot be
// read (not UTF-8); the causes follow as the error's chain. A file without any record is an empty table.
Result<CsvTable> read_csv_table(const std::filesystem::path& path);

// The table of the file's bytes (read_csv_table without the file).
Result<CsvTable> csv_table_from_text(std::string_view text);

// The form headers are compared in: trimmed of white space, lower-cased by the Unicode default mapping in
// every locale (so İ gives i and U+0307), then ç ö ü ğ ı ş folded to c o u g i s and blanks and hyphens
// made "_": 'Stok Adı' and 'Min-Uyarı' give "stok_adi" and "min_uyari".
std::string normalize_csv_header(std::string_view text);

// The cell of the first accepted header that the row has (even an empty one), or none.
std::optional<std::string_view> csv_column(const CsvRow& row, std::initializer_list<std::string_view> names);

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
