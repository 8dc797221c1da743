#include "util/csv.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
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

// One record as it stands in the file: its cells, and where it starts (for the line number of an error).
struct RawRecord {
  std::vector<std::string> fields;
  std::size_t start = 0;
};

// Splits the text into records by the fixed dialect. Quotes open a quoted cell only at the start of a
// cell; inside one, "" is a quote and line ends are text; after the closing quote the cell goes on as
// plain text up to the next comma or line end. A quote that never closes runs to the end of the file.
class RecordReader {
 public:
  explicit RecordReader(std::string_view text) : text_(text) {}

  // The next record, or false at the end. Empty lines are skipped.
  bool next(RawRecord& out, std::size_t keep) {
    skip_line_ends();
    if (pos_ >= text_.size()) return false;
    out.fields.clear();
    out.start = pos_;
    std::size_t count = 0;
    while (true) {
      bool kept = count < keep;
      std::string* cell = nullptr;
      if (kept) cell = &out.fields.emplace_back();
      bool more = read_field(cell);
      ++count;
      if (!more) break;
    }
    return true;
  }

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

  // Ends the record at a line end (CR LF taken as one).
  void end_line() {
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
  }

  // Reads one cell into `cell` (trimmed; null drops it). True when another cell of the record follows.
  bool read_field(std::string* cell) {
    if (pos_ < text_.size() && text_[pos_] == '"') return read_quoted(cell);
    std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
    if (cell != nullptr) cell->assign(trim_ws(text_.substr(start, pos_ - start)));
    return end_field();
  }

  bool read_quoted(std::string* cell) {
    std::string buffer;
    ++pos_;
    while (pos_ < text_.size()) {
      std::size_t close = text_.find('"', pos_);
      if (close == std::string_view::npos) {
        buffer.append(text_.substr(pos_));
        pos_ = text_.size();
        break;
      }
      buffer.append(text_.substr(pos_, close - pos_));
      pos_ = close + 1;
      if (pos_ < text_.size() && text_[pos_] == '"') {
        buffer.push_back('"');
        ++pos_;
        continue;
      }
      // Closed: anything up to the next comma or line end belongs to the same cell.
      std::size_t rest = pos_;
      while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
      buffer.append(text_.substr(rest, pos_ - rest));
      break;
    }
    if (cell != nullptr) cell->assign(trim_ws(buffer));
    return end_field();
  }

  // Consumes what ends the cell; true when it was a comma.
  bool end_field() {
    if (pos_ >= text_.size()) return false;
    if (text_[pos_] == ',') {
      ++pos_;
      return true;
    }
    end_line();
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// The cause of an unreadable record: the first cell that is not UTF-8.
std::optional<Error> invalid_cell(const RecordReader& reader, const RawRecord& record) {
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    if (!is_valid_utf8(record.fields[i])) {
      return Error(fmt::format("satır {}, alan {}: geçerli UTF-8 değil", reader.line_of(record.start), i + 1));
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
  std::vector<std::string> headers;
  std::vector<std::string> fields;
  for (const auto& [header, cell] : cells) {
    headers.emplace_back(header);
    fields.emplace_back(cell);
  }
  return CsvRow(std::make_shared<const CsvLayout>(headers), std::move(fields));
}

std::optional<std::string_view> CsvRow::find(std::string_view header) const {
  if (!layout_) return std::nullopt;
  const auto& keys = layout_->keys;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keys[k] != header) continue;
    const auto& positions = layout_->columns[k];
    for (auto p = positions.rbegin(); p != positions.rend(); ++p) {
      if (*p < fields_.size()) return std::string_view(fields_[*p]);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string_view, std::string_view>> CsvRow::entries() const {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  if (!layout_) return out;
  out.reserve(layout_->keys.size());
  for (const std::string& key : layout_->keys) {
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

Result<CsvTable> csv_table_from_text(std::string_view text) {
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  // One pass over the whole file spares the per-cell check in the usual case of a valid file.
  const bool all_valid = is_valid_utf8(text);
  RecordReader reader(text);
  RawRecord record;
  CsvTable table;
  if (!reader.next(record, SIZE_MAX)) return table;
  if (!all_valid) {
    if (auto bad = invalid_cell(reader, record)) return fail(std::move(*bad).wrap("CSV başlık satırı okunamadı"));
  }
  table.headers.reserve(record.fields.size());
  for (const std::string& cell : record.fields) table.headers.push_back(normalize_csv_header(cell));
  auto layout = std::make_shared<const CsvLayout>(table.headers);

  const std::size_t width = table.headers.size();
  // Cells past the headers are read only to be checked; a valid file drops them at once.
  const std::size_t keep = all_valid ? width : SIZE_MAX;
  while (reader.next(record, keep)) {
    if (!all_valid) {
      if (auto bad = invalid_cell(reader, record)) return fail(std::move(*bad).wrap("CSV satırı okunamadı"));
      if (record.fields.size() > width) record.fields.resize(width);
    }
    std::vector<std::string> fields = std::move(record.fields);
    record.fields = std::vector<std::string>();
    record.fields.reserve(width);
    table.rows.emplace_back(layout, std::move(fields));
  }
  return table;
}

Result<CsvTable> read_csv_table(const fs::path& path) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return fail(io_error(fmt::format("CSV dosyası okunamadı: {}", path.string()), ec));
  if (size > kCsvMaxBytes) return fail(std::string(kTooLarge));
  std::string data = TRY(read_bounded(path, size));
  if (data.size() > kCsvMaxBytes) return fail(std::string(kTooLarge));
  return csv_table_from_text(data);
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
  if (!v.is_object())
    return std::unexpected(Error(fmt::format("invalid type: {}, expected a map", describe_unexpected(v))));
  std::vector<std::string> headers;
  std::vector<std::string> fields;
  for (auto it = v.begin(); it != v.end(); ++it) {
    headers.push_back(it.key());
    fields.push_back(TRY(JsonValue<std::string>::read(it.value())));
  }
  return CsvRow(std::make_shared<const CsvLayout>(headers), std::move(fields));
}
}  // namespace

Result<CsvRow> JsonValue<CsvRow>::read(const Json& v) {
  return read_row(v);
}
Result<CsvRow> JsonValue<CsvRow>::read(const OJson& v) {
  return read_row(v);
}

}  // namespace morvika
