#include "util/csv.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/file.hpp"
#include "util/input_check.hpp"
#include "util/os_error_text.hpp"
#include "util/text.hpp"

namespace morvika {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kTooLarge = "Dosya çok büyük (10MB üst sınır) — daha küçük bir dosyaya bölün";
constexpr std::string_view kTooWide = "CSV başlığı çok geniş (en fazla 64 sütun)";
constexpr std::string_view kSemicolons = "CSV ayırıcısı virgül olmalı (dosyada noktalı virgül var)";

// The file is looked at 64 bytes at a time, as masks whose bit i stands for byte i: the bytes that end a
// plain cell, and what UTF-8 and the control-character rule need to know. Cells are then found by the
// lowest set bit instead of a test per byte, and the check of printable ASCII and of two-byte characters
// (the Turkish letters) costs a few operations per 64 bytes.
struct ByteMasks {
  std::uint64_t separators = 0;    // , CR LF
  std::uint64_t line_ends = 0;     // CR LF
  std::uint64_t controls = 0;      // C0 other than tab, CR and LF; DEL
  std::uint64_t high = 0;          // 0x80 and above
  std::uint64_t continuation = 0;  // 0x80–0xBF
  std::uint64_t lead2 = 0;         // 0xC3–0xDF: a two-byte character from U+00C0 on
};

#if defined(__SSE2__)
ByteMasks masks_of(const char* p) {
  auto bits = [](__m128i v, int k) {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(v))) << (16 * k);
  };
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i del = _mm_set1_epi8(0x7F);
  // Signed compares: the bytes from 0x80 on are the negative ones.
  const __m128i below_c0 = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i above_c2 = _mm_set1_epi8(static_cast<char>(0xC2));
  const __m128i below_e0 = _mm_set1_epi8(static_cast<char>(0xE0));
  ByteMasks m;
  for (int k = 0; k < 4; ++k) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    __m128i line_end = _mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr));
    m.separators |= bits(_mm_or_si128(line_end, _mm_cmpeq_epi8(x, comma)), k);
    m.line_ends |= bits(line_end, k);
    __m128i odd = _mm_or_si128(_mm_cmplt_epi8(x, space), _mm_cmpeq_epi8(x, del));
    m.controls |= bits(_mm_andnot_si128(_mm_or_si128(line_end, _mm_cmpeq_epi8(x, tab)), odd), k);
    std::uint64_t high = bits(x, k);
    if (high == 0) continue;  // ASCII only
    m.high |= high;
    m.continuation |= bits(_mm_cmplt_epi8(x, below_c0), k);
    m.lead2 |= bits(_mm_and_si128(_mm_cmpgt_epi8(x, above_c2), _mm_cmplt_epi8(x, below_e0)), k);
  }
  m.controls &= ~m.high;
  return m;
}
#else
ByteMasks masks_of(const char* p) {
  ByteMasks m;
  for (int i = 0; i < 64; ++i) {
    auto c = static_cast<unsigned char>(p[i]);
    std::uint64_t bit = std::uint64_t{1} << i;
    if (c == ',' || c == '\n' || c == '\r') m.separators |= bit;
    if (c == '\n' || c == '\r') m.line_ends |= bit;
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) m.controls |= bit;
    if (c >= 0x80) m.high |= bit;
    if (c >= 0x80 && c < 0xC0) m.continuation |= bit;
    if (c >= 0xC3 && c < 0xE0) m.lead2 |= bit;
  }
  return m;
}
#endif

// The masks of text[base, base + 64); past the end the text reads as spaces, which are neither.
ByteMasks masks_at(std::string_view text, std::size_t base) {
  if (base + 64 <= text.size()) return masks_of(text.data() + base);
  char tail[64];
  std::memset(tail, ' ', sizeof tail);
  std::memcpy(tail, text.data() + base, text.size() - base);
  return masks_of(tail);
}

// The length of the character at text[i] when it may stand in a cell, else 0: not UTF-8 (a stray or
// missing continuation byte, an overlong form, a surrogate, past U+10FFFF), or a control character (C0
// other than tab and line ends, DEL, C1).
std::size_t cell_char_at(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0; };
  auto continues = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
  unsigned char c = byte(i);
  if (c < 0x80) return (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
  unsigned char c1 = byte(i + 1);
  if (c >= 0xC2 && c <= 0xDF) return continues(i + 1) && !(c == 0xC2 && c1 < 0xA0) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!continues(i + 1) || !continues(i + 2)) return 0;
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0)) return 0;  // overlong; surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!continues(i + 1) || !continues(i + 2) || !continues(i + 3)) return 0;
    if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) return 0;  // overlong; past U+10FFFF
    return 4;
  }
  return 0;
}

// One pass over the whole text: where the commas and line ends are, as a bitmap the splitting walks by its
// set bits, and the first byte no cell may hold (see cell_char_at), npos when there is none.
class TextScan {
 public:
  explicit TextScan(std::string_view text)
      : size_(text.size()), words_((text.size() + 63) / 64), separators_(new std::uint64_t[words_]) {
    // A 64-byte block whose bytes are printable ASCII and two-byte characters that are each whole (taking
    // in the continuation bytes the block before left open) passes as a whole; any other block is checked
    // character by character from where the checked text ends.
    std::uint64_t open = 0;      // continuation bytes the block before left for this one
    std::size_t checked_to = 0;  // where the character-by-character check resumes
    for (std::size_t w = 0; w < words_; ++w) {
      const std::size_t base = w * 64;
      const ByteMasks m = masks_at(text, base);
      separators_[w] = m.separators;
      line_ends_ += static_cast<std::size_t>(std::popcount(m.line_ends));
      separator_count_ += static_cast<std::size_t>(std::popcount(m.separators));
      if (first_bad_ != std::string_view::npos) continue;
      std::uint64_t others = m.high & ~m.continuation & ~m.lead2;
      if (m.controls == 0 && others == 0 && m.continuation == ((m.lead2 << 1) | open)) {
        open = m.lead2 >> 63;
        checked_to = base + 64 - open;  // a character cut by the block's end is checked whole again
        continue;
      }
      std::size_t i = checked_to;
      const std::size_t end = std::min(base + 64, size_);
      while (i < end) {
        std::size_t n = cell_char_at(text, i);
        if (n == 0) {
          first_bad_ = i;
          break;
        }
        i += n;
      }
      checked_to = i;
      open = i > base + 64 ? (std::uint64_t{1} << (i - base - 64)) - 1 : 0;
    }
    // A two-byte character begun in the last byte of the text.
    if (first_bad_ == std::string_view::npos && open != 0) first_bad_ = size_ - 1;
  }

  std::size_t first_bad() const { return first_bad_; }
  // At least the number of data records: each follows a line end.
  std::size_t line_ends() const { return line_ends_; }
  // At least the number of cells after the first: each follows a comma or a line end.
  std::size_t separator_count() const { return separator_count_; }

  // The first comma or line end at or after `from`, or the end of the text.
  std::size_t next_separator(std::size_t from) const {
    std::size_t w = from >> 6;
    if (w >= words_) return size_;
    std::uint64_t m = separators_[w] >> (from & 63);
    if (m != 0) return from + static_cast<std::size_t>(std::countr_zero(m));
    while (++w < words_) {
      if (separators_[w] != 0) return w * 64 + static_cast<std::size_t>(std::countr_zero(separators_[w]));
    }
    return size_;
  }

 private:
  std::size_t size_;
  std::size_t words_;
  std::unique_ptr<std::uint64_t[]> separators_;  // bit i of word w: byte 64 w + i
  std::size_t first_bad_ = std::string_view::npos;
  std::size_t line_ends_ = 0;
  std::size_t separator_count_ = 0;
};

// What is wrong with the byte at text[i], which TextScan found.
std::string unreadable_what(std::string_view text, std::size_t i) {
  auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return fmt::format("denetim karakteri içeremez (U+{:04X})", c);
  if (c == 0xC2 && i + 1 < text.size()) {
    auto c1 = static_cast<unsigned char>(text[i + 1]);
    if (c1 >= 0x80 && c1 < 0xA0) return fmt::format("denetim karakteri içeremez (U+{:04X})", c1);
  }
  return "geçerli UTF-8 değil";
}

// Splits the text into records by the fixed dialect. Quotes open a quoted cell only at the start of a
// cell; inside one, "" is a quote and line ends are text; after the closing quote the cell goes on as
// plain text up to the next comma or line end. Cells are views into the text, or into `rebuilt` for a
// quoted cell that is no plain slice of it.
class RecordReader {
 public:
  RecordReader(std::string_view text, const TextScan& scan, std::deque<std::string>& rebuilt, std::size_t from = 0)
      : text_(text), scan_(scan), rebuilt_(rebuilt), pos_(from) {}

  // Appends the next record's cells, trimmed, or answers false at the end. Empty lines are skipped. With
  // `starts`, also where each cell begins in the text.
  bool next(std::vector<std::string_view>& cells, std::vector<std::size_t>* starts = nullptr) {
    skip_line_ends();
    if (pos_ >= text_.size()) return false;
    start_ = pos_;
    unterminated_ = false;
    while (true) {
      if (starts != nullptr) starts->push_back(pos_);
      bool more = pos_ < text_.size() && text_[pos_] == '"' ? read_quoted(cells) : read_plain(cells);
      if (!more) return true;
    }
  }

  // Where the last record began and where it ended.
  std::size_t start() const { return start_; }
  std::size_t end() const { return pos_; }
  // The last record ran into the end of the text inside a quoted cell.
  bool unterminated() const { return unterminated_; }

 private:
  void skip_line_ends() {
    while (pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r')) ++pos_;
  }

  bool read_plain(std::vector<std::string_view>& cells) {
    std::size_t end = scan_.next_separator(pos_);
    cells.push_back(csv_trim(std::string_view(text_.data() + pos_, end - pos_)));
    pos_ = end;
    return end_cell();
  }

  bool read_quoted(std::vector<std::string_view>& cells) {
    const std::size_t open = ++pos_;
    std::string* buffer = nullptr;  // only once the cell is no plain slice of the text
    auto rebuild_from = [&](std::size_t close) {
      if (buffer == nullptr) buffer = &rebuilt_.emplace_back(text_.substr(open, close - open));
    };
    while (true) {
      std::size_t close = text_.find('"', pos_);
      if (close == std::string_view::npos) {
        unterminated_ = true;
        rebuild_from(pos_);
        buffer->append(text_.substr(pos_));
        cells.push_back(csv_trim(*buffer));
        pos_ = text_.size();
        return false;
      }
      if (buffer != nullptr) buffer->append(text_.substr(pos_, close - pos_));
      pos_ = close + 1;
      if (pos_ < text_.size() && text_[pos_] == '"') {
        rebuild_from(close);
        buffer->push_back('"');
        ++pos_;
        continue;
      }
      // Closed: anything up to the next comma or line end belongs to the same cell.
      std::size_t end = scan_.next_separator(pos_);
      if (end > pos_) {
        rebuild_from(close);
        buffer->append(text_.substr(pos_, end - pos_));
      }
      pos_ = end;
      cells.push_back(csv_trim(buffer != nullptr ? std::string_view(*buffer) : text_.substr(open, close - open)));
      return end_cell();
    }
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
  const TextScan& scan_;
  std::deque<std::string>& rebuilt_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
  bool unterminated_ = false;
};

// The 1-based line on which `offset` lies (CR, LF and CR LF each end one line).
std::size_t line_of(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
    } else if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++line;
    }
  }
  return line;
}

// The cause of an unreadable record: its line, the cell that holds the byte at `bad`, and what is wrong.
Error unreadable_record(std::string_view text, const TextScan& scan, std::size_t record_start, std::size_t bad) {
  std::deque<std::string> rebuilt;
  std::vector<std::string_view> cells;
  std::vector<std::size_t> starts;
  RecordReader(text, scan, rebuilt, record_start).next(cells, &starts);
  auto cell = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), bad) - starts.begin());
  return Error(fmt::format("satır {}, alan {}: {}", line_of(text, record_start), cell, unreadable_what(text, bad)));
}

Error io_error(std::string message, const std::error_code& ec) {
  return Error(error_code_text(ec)).wrap(std::move(message));
}

// The whole file, but never more than kCsvMaxBytes + 1 bytes, so that a file that grew after its size was
// checked cannot run away with the memory. `expected` is the size the check saw. Only a regular file is
// read: a FIFO or a device put in its place would block the import or never end.
Result<std::string> read_bounded(const fs::path& path, std::uintmax_t expected) {
  auto opened = open_regular_file(path);
  if (!opened) return fail(std::move(opened).error().wrap(fmt::format("CSV açılamadı: {}", path.string())));
  const int fd = opened->get();

  constexpr std::size_t kCap = static_cast<std::size_t>(kCsvMaxBytes) + 1;
  std::string data;
  std::size_t used = 0;
  // One byte more than expected shows at once whether the file is longer than it was. The bytes are left
  // unset: the reads fill them, and what they do not fill is cut off below.
  data.resize_and_overwrite(std::min<std::size_t>(static_cast<std::size_t>(expected) + 1, kCap),
                            [](char*, std::size_t n) { return n; });
  while (true) {
    ssize_t got = ::read(fd, data.data() + used, data.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(io_error("CSV başlık satırı okunamadı", std::error_code(errno, std::generic_category())));
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
    if (used == data.size()) {
      if (data.size() == kCap) break;
      data.resize(std::min(data.size() * 2, kCap));
    }
  }
  data.resize(used);
  return data;
}

}  // namespace

CsvLayout::CsvLayout(const std::vector<std::string>& headers) {
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(headers.size());
  for (std::size_t i = 0; i < headers.size(); ++i) {
    auto [it, added] = index.try_emplace(headers[i], keys.size());
    if (added) {
      keys.push_back(headers[i]);
      columns.push_back({i});
    } else {
      columns[it->second].push_back(i);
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
  // One pass over the whole file spares a check of every cell in the usual case of a valid file.
  const TextScan scan(text);
  const std::size_t bad = scan.first_bad();
  RecordReader reader(text, scan, storage->rebuilt);
  CsvTable table;
  std::vector<std::string_view> header;
  if (!reader.next(header)) return table;
  if (reader.end() > bad)
    return fail(unreadable_record(text, scan, reader.start(), bad).wrap("CSV başlık satırı okunamadı"));
  if (reader.unterminated()) return fail("Satır 1: kapanmamış tırnak");
  if (header.size() == 1 && header[0].find(';') != std::string_view::npos &&
      header[0].find(',') == std::string_view::npos) {
    return fail(std::string(kSemicolons));
  }
  if (header.size() > kCsvMaxColumns) return fail(std::string(kTooWide));
  table.headers.reserve(header.size());
  for (std::string_view cell : header) table.headers.push_back(normalize_csv_header(cell));
  storage->layout = CsvLayout(table.headers);

  const std::size_t width = table.headers.size();
  // Rows refer to their cells by position, so they can be made while the cells still grow.
  std::shared_ptr<const CsvStorage> shared = storage;
  std::vector<std::string_view>& cells = storage->cells;
  cells.reserve(scan.separator_count() + 1);
  table.rows.reserve(scan.line_ends());
  std::uint64_t record = 1;
  while (true) {
    const std::size_t first = cells.size();
    if (!reader.next(cells)) break;
    ++record;
    if (reader.end() > bad)
      return fail(unreadable_record(text, scan, reader.start(), bad).wrap("CSV satırı okunamadı"));
    if (reader.unterminated()) return fail("Satır {}: kapanmamış tırnak", record);
    std::size_t count = std::min(cells.size() - first, width);
    cells.resize(first + count);
    table.rows.emplace_back(shared, first, count);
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

CsvField::CsvField(const std::vector<std::string>& headers, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    std::vector<std::size_t> positions;
    for (std::size_t i = headers.size(); i-- > 0;) {
      if (headers[i] == name) positions.push_back(i);
    }
    if (!positions.empty()) positions_.push_back(std::move(positions));
  }
  if (positions_.size() == 1 && positions_[0].size() == 1) only_ = positions_[0][0];
}

std::optional<std::string_view> CsvField::in(const CsvRow& row) const {
  if (only_ != static_cast<std::size_t>(-1)) {
    if (only_ < row.size()) return row.at(only_);
    return std::nullopt;
  }
  for (const auto& positions : positions_) {
    for (std::size_t p : positions) {
      if (p < row.size()) return row.at(p);
    }
  }
  return std::nullopt;
}

Result<double> parse_csv_number(std::string_view cell) {
  std::string_view text = csv_trim(cell);
  if (text.empty()) return 0.0;
  if (text[0] == '+' || text[0] == '=' || text[0] == '@' || text.starts_with("-=")) {
    return fail("sayı alanı formül içeremez: '{}'", quote_for_log(cell));
  }
  // The decimal comma becomes a point in a copy on the stack; a cell too long for it is no number anyway.
  char decimal[64];
  if (text.find(',') != std::string_view::npos) {
    if (text.size() > sizeof decimal) return fail("geçersiz sayı: '{}'", quote_for_log(cell));
    std::replace_copy(text.begin(), text.end(), decimal, ',', '.');
    text = std::string_view(decimal, text.size());
  }
  // "inf" and "nan" read as numbers but would store a non-number in a quantity column.
  auto value = parse_f64_strict(text);
  if (!value || !std::isfinite(*value)) return fail("geçersiz sayı: '{}'", quote_for_log(cell));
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
    return std::unexpected(record_detail::invalid_type(v, JsonValue<CsvRow>::expected()));
  }
  auto storage = std::make_shared<CsvStorage>();
  std::vector<std::string> headers;
  for (auto it = v.begin(); it != v.end(); ++it) {
    headers.push_back(it.key());
    auto cell = JsonValue<std::string>::read(it.value());
    if (!cell) return std::unexpected(record_detail::field_failure(std::move(cell.error()), quote_for_log(it.key())));
    storage->cells.emplace_back(storage->rebuilt.emplace_back(std::move(*cell)));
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
