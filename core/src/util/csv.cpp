#include "util/csv.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "util/file.hpp"
#include "util/text.hpp"

namespace morvika {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Splits the text into records by the fixed dialect. Quotes open a quoted cell only at the start of a
// cell; inside one, "" is a quote and line ends are text; after the closing quote the cell goes on as
// plain text up to the next comma or line end. A quote that never closes runs to the end of the file.
// Cells are views into the text, or into `rebuilt` for a quoted cell that is no plain slice of it.
class RecordReader {
 public:
  RecordReader(std::string_view text, std::deque<std::string>& rebuilt) : text_(text), rebuilt_(rebuilt) {}

  // The next record's cells, trimmed, or false at the end. Empty lines are skipped.
  bool next(std::vector<std::string_view>& cells) {
    skip_line_ends();
    if (pos_ >= text_.size()) return false;
    cells.clear();
    start_ = pos_;
    while (true) {
      bool quoted = pos_ < text_.size() && text_[pos_] == '"';
      bool more = quoted ? read_quoted(cells) : read_plain(cells);
      if (!more) break;
    }
    return true;
  }

  // Where the last record began.
  std::size_t start() const { return start_; }

  // The 1-based line on which `offset` lies (CR, LF and CR LF each end one line).
  std::size_t line_of(std::size_t offset) const {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
      } else if (text_[i] == '\r') {
        if (i + 1 < text_.size() && text_[i + 1] == '\n') ++i;
        ++line;
      }
    }
    return line;
  }

 private:
  void skip_line_ends() {
    while (pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r')) ++pos_;
  }

  // Up to the next comma or line end. Cells are mostly long runs of plain text, so eight bytes are tested
  // at a time for any of the three.
  std::size_t cell_end(std::size_t from) const {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    auto has_byte = [](std::uint64_t word, unsigned char b) {
      std::uint64_t x = word ^ (kOnes * b);
      return ((x - kOnes) & ~x & kHighs) != 0;
    };
    while (from + 8 <= text_.size()) {
      std::uint64_t word;
      std::memcpy(&word, text_.data() + from, 8);
      if (has_byte(word, ',') || has_byte(word, '\n') || has_byte(word, '\r')) break;
      from += 8;
    }
    while (from < text_.size()) {
      char c = text_[from];
      if (c == ',' || c == '\n' || c == '\r') break;
      ++from;
    }
    return from;
  }

  bool read_plain(std::vector<std::string_view>& cells) {
    std::size_t end = cell_end(pos_);
    cells.push_back(trim_ws(text_.substr(pos_, end - pos_)));
    pos_ = end;
    return end_cell();
  }

  bool read_quoted(std::vector<std::string_view>& cells) {
    const std::size_t open = ++pos_;
    std::string* buffer = nullptr;  // only once the cell is no plain slice of the text
    while (pos_ < text_.size()) {
      std::size_t close = text_.find('"', pos_);
      if (close == std::string_view::npos) close = text_.size();
      if (buffer != nullptr) buffer->append(text_.substr(pos_, close - pos_));
      pos_ = close == text_.size() ? close : close + 1;
      if (close == text_.size()) break;
      if (pos_ < text_.size() && text_[pos_] == '"') {
        if (buffer == nullptr) buffer = &rebuilt_.emplace_back(text_.substr(open, close - open));
        buffer->push_back('"');
        ++pos_;
        continue;
      }
      // Closed: anything up to the next comma or line end belongs to the same cell.
      std::size_t end = cell_end(pos_);
      if (end > pos_ && buffer == nullptr) buffer = &rebuilt_.emplace_back(text_.substr(open, close - open));
      if (buffer != nullptr) buffer->append(text_.substr(pos_, end - pos_));
      pos_ = end;
      if (buffer == nullptr) {
        cells.push_back(trim_ws(text_.substr(open, close - open)));
        return end_cell();
      }
      break;
    }
    if (buffer == nullptr) {
      // A quote that never closed: the rest of the file.
      cells.push_back(trim_ws(text_.substr(open)));
    } else {
      cells.push_back(trim_ws(*buffer));
    }
    return end_cell();
  }

  // Consumes what ends the cell; true when it was a comma.
  bool end_cell() {
    if (pos_ >= text_.size()) return false;
    if (text_[pos_] == ',') {
      ++pos_;
      return true;
    }
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    return false;
  }

  std::string_view text_;
  std::deque<std::string>& rebuilt_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
};

// The cause of an unreadable record: the first cell that is not UTF-8.
std::optional<Error> invalid_cell(const RecordReader& reader, const std::vector<std::string_view>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (!is_valid_utf8(cells[i])) {
      return Error(fmt::format("satır {}, alan {}: geçerli UTF-8 değil", reader.line_of(reader.start()), i + 1));
    }
  }
  return std::nullopt;
}

Error io_error(std::string message, const std::error_code& ec) {
  return Error(ec.message()).wrap(std::move(message));
}

// The whole file, but never more than kCsvMaxBytes + 1 bytes, so that a file that grew after its size was
// checked cannot run away with the memory. `expected` is the size the check saw.
Result<std::string> read_bounded(const fs::path& path, std::uintmax_t expected) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    return fail(
        io_error(fmt::format("CSV açılamadı: {}", path.string()), std::error_code(errno, std::generic_category())));
  }
  constexpr std::size_t kCap = static_cast<std::size_t>(kCsvMaxBytes) + 1;
  std::string data;
  std::size_t used = 0;
  // One byte more than expected shows at once whether the file is longer than it was.
  data.resize(std::min<std::size_t>(static_cast<std::size_t>(expected) + 1, kCap));
  while (true) {
    used += std::fread(data.data() + used, 1, data.size() - used, file.get());
    if (std::ferror(file.get())) {
      return fail(io_error("CSV başlık satırı okunamadı", std::error_code(errno, std::generic_category())));
    }
    if (used < data.size() || data.size() == kCap) break;
    data.resize(std::min(data.size() * 2, kCap));
  }
  data.resize(used);
  return data;
}

constexpr std::string_view kTooLarge = "Dosya çok büyük (10MB üst sınır) — daha küçük bir dosyaya bölün";

}  // namespace

CsvLayout::CsvLayout(const std::vector<std::string>& headers) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    auto it = std::find(keys.begin(), keys.end(), headers[i]);
    if (it == keys.end()) {
      keys.push_back(headers[i]);
      columns.push_back({i});
    } else {
      columns[static_cast<std::size_t>(it - keys.begin())].push_back(i);
    }
  }
}

CsvRow CsvRow::of(std::initializer_list<std::pair<std::string_view, std::string_view>> cells) {
  auto storage = std::make_shared<CsvStorage>();
  std::vector<std::string> headers;
  for (const auto& [header, cell] : cells) {
    headers.emplace_back(header);
    storage->cells.emplace_back(storage->rebuilt.emplace_back(cell));
  }
  storage->layout = CsvLayout(headers);
  return CsvRow(std::move(storage), 0, cells.size());
}

std::optional<std::string_view> CsvRow::find(std::string_view header) const {
  if (!storage_) return std::nullopt;
  const CsvLayout& layout = storage_->layout;
  for (std::size_t k = 0; k < layout.keys.size(); ++k) {
    if (layout.keys[k] != header) continue;
    const auto& positions = layout.columns[k];
    for (auto p = positions.rbegin(); p != positions.rend(); ++p) {
      if (*p < count_) return storage_->cells[first_ + *p];
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string_view, std::string_view>> CsvRow::entries() const {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  if (!storage_) return out;
  out.reserve(storage_->layout.keys.size());
  for (const std::string& key : storage_->layout.keys) {
    if (auto cell = find(key)) out.emplace_back(key, *cell);
  }
  return out;
}

bool operator==(const CsvRow& a, const CsvRow& b) {
  auto x = a.entries();
  auto y = b.entries();
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  return x == y;
}

namespace {

Result<CsvTable> table_of(std::string owned) {
  auto storage = std::make_shared<CsvStorage>();
  storage->text = std::move(owned);
  std::string_view text = storage->text;
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  // One pass over the whole file spares the check of every cell in the usual case of a valid file.
  const bool all_valid = is_valid_utf8(text);
  RecordReader reader(text, storage->rebuilt);
  std::vector<std::string_view> cells;
  CsvTable table;
  if (!reader.next(cells)) return table;
  if (!all_valid) {
    if (auto bad = invalid_cell(reader, cells)) return fail(std::move(*bad).wrap("CSV başlık satırı okunamadı"));
  }
  table.headers.reserve(cells.size());
  for (std::string_view cell : cells) table.headers.push_back(normalize_csv_header(cell));
  storage->layout = CsvLayout(table.headers);

  const std::size_t width = table.headers.size();
  // Rows refer to their cells by position, so they can be made while the cells still grow.
  std::shared_ptr<const CsvStorage> shared = storage;
  storage->cells.reserve(text.size() / 16);
  while (reader.next(cells)) {
    if (!all_valid) {
      if (auto bad = invalid_cell(reader, cells)) return fail(std::move(*bad).wrap("CSV satırı okunamadı"));
    }
    std::size_t count = std::min(cells.size(), width);
    table.rows.emplace_back(shared, storage->cells.size(), count);
    storage->cells.insert(storage->cells.end(), cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(count));
  }
  return table;
}

}  // namespace

Result<CsvTable> csv_table_from_text(std::string_view text) {
  return table_of(std::string(text));
}

Result<CsvTable> read_csv_table(const fs::path& path) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return fail(io_error(fmt::format("CSV dosyası okunamadı: {}", path.string()), ec));
  if (size > kCsvMaxBytes) return fail(std::string(kTooLarge));
  std::string data = TRY(read_bounded(path, size));
  if (data.size() > kCsvMaxBytes) return fail(std::string(kTooLarge));
  return table_of(std::move(data));
}

std::string normalize_csv_header(std::string_view text) {
  std::string lower = lower_unicode(trim_ws(text));
  std::string out;
  out.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size();) {
    char32_t cp = 0;
    std::size_t n = decode_utf8_at(lower, i, cp);
    if (n == 0) {
      out.push_back(lower[i++]);
      continue;
    }
    switch (cp) {
      case U' ':
      case U'-': out.push_back('_'); break;
      case U'ç': out.push_back('c'); break;
      case U'ö': out.push_back('o'); break;
      case U'ü': out.push_back('u'); break;
      case U'ğ': out.push_back('g'); break;
      case U'ı': out.push_back('i'); break;
      case U'ş': out.push_back('s'); break;
      default: out.append(lower, i, n);
    }
    i += n;
  }
  return out;
}

std::optional<std::string_view> csv_column(const CsvRow& row, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (auto cell = row.find(name)) return cell;
  }
  return std::nullopt;
}

Result<double> parse_csv_number(std::string_view cell) {
  std::string_view text = trim_ws(cell);
  if (text.empty()) return 0.0;
  if (text[0] == '+' || text[0] == '=' || text[0] == '@' || text.starts_with("-=")) {
    return fail("sayı alanı formül içeremez: '{}'", cell);
  }
  std::string decimal(text);
  std::replace(decimal.begin(), decimal.end(), ',', '.');
  // "inf" and "nan" read as numbers but would store a non-number in a quantity column.
  auto value = parse_f64_strict(decimal);
  if (!value || !std::isfinite(*value)) return fail("geçersiz sayı: '{}'", cell);
  return *value;
}

OJson JsonValue<CsvRow>::write(const CsvRow& row) {
  OJson out = OJson::object();
  for (const auto& [key, cell] : row.entries()) out[std::string(key)] = std::string(cell);
  return out;
}

namespace {
template <class J>
Result<CsvRow> read_row(const J& v) {
  if (!v.is_object()) {
    return std::unexpected(Error(fmt::format("invalid type: {}, expected a map", describe_unexpected(v))));
  }
  auto storage = std::make_shared<CsvStorage>();
  std::vector<std::string> headers;
  for (auto it = v.begin(); it != v.end(); ++it) {
    headers.push_back(it.key());
    storage->cells.emplace_back(storage->rebuilt.emplace_back(TRY(JsonValue<std::string>::read(it.value()))));
  }
  storage->layout = CsvLayout(headers);
  std::size_t count = headers.size();
  return CsvRow(std::move(storage), 0, count);
}
}  // namespace

Result<CsvRow> JsonValue<CsvRow>::read(const Json& v) {
  return read_row(v);
}
Result<CsvRow> JsonValue<CsvRow>::read(const OJson& v) {
  return read_row(v);
}

}  // namespace morvika
