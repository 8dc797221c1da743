#include "pos/stock/csv_import.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <cstring>

#include "pos/store/columns.hpp"
#include "util/input_check.hpp"
#include "util/money.hpp"
#include "util/text.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kErrorMark = "HATA: ";

// The name with SQLite's trim of spaces.
std::string_view space_trimmed(std::string_view name) {
  if (!name.empty() && name.front() != ' ' && name.back() != ' ') return name;
  std::size_t start = name.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  return name.substr(start, name.find_last_not_of(' ') - start + 1);
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The eight bytes of a name from `at` (fewer at its end, the rest zero), A–Z lowered in all of them at
// once (bytes from 0x80 untouched).
std::uint64_t folded_word(std::string_view name, std::size_t at) {
  std::uint64_t word = 0;
  std::size_t left = name.size() - at;
  if (left >= 8) {
    std::memcpy(&word, name.data() + at, 8);
  } else if (name.size() >= 8) {
    // The last eight bytes of the name, shifted down to the ones from `at`.
    std::memcpy(&word, name.data() + name.size() - 8, 8);
    word >>= 8 * (8 - left);
  } else {
    for (std::size_t i = 0; i < left; ++i) word |= std::uint64_t{static_cast<unsigned char>(name[at + i])} << (8 * i);
  }
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::uint64_t low7 = word & ~kHighs;
  std::uint64_t at_least_a = low7 + kOnes * (0x80 - 'A');
  std::uint64_t past_z = low7 + kOnes * (0x80 - 'Z' - 1);
  std::uint64_t upper = (at_least_a ^ past_z) & ~word & kHighs;
  return word | (upper >> 2);
}

std::uint64_t folded_hash(std::string_view trimmed) {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ trimmed.size();
  for (std::size_t at = 0; at < trimmed.size(); at += 8) {
    h = (h ^ folded_word(trimmed, at)) * 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 32;
  }
  // Every input bit reaches the low bits, which pick the slot: names often differ only in their last
  // characters ("Malzeme 12", "Malzeme 13").
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  return h ^ (h >> 33);
}

bool folded_equal(std::string_view trimmed, std::string_view folded) {
  if (trimmed.size() != folded.size()) return false;
  for (std::size_t at = 0; at < trimmed.size(); at += 8) {
    if (folded_word(trimmed, at) != folded_word(folded, at)) return false;
  }
  return true;
}

// What check_text would pass without decoding every character: at most 200 bytes of printable ASCII and
// two-byte characters from U+00C0 on (the Turkish letters among them) other than U+0600–U+063F, where the
// Arabic letter mark lies. Anything else takes the full check.
bool plainly_valid_name(std::string_view name) {
  if (name.size() > 200) return false;
  std::size_t i = 0;
  // Printable ASCII eight bytes at a time: no byte below 0x20 or from 0x7F on.
  for (; i + 8 <= name.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, name.data() + i, 8);
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    if ((word | (word - kOnes * 0x20) | (word + kOnes)) & kHighs) break;
  }
  for (; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x20 && c < 0x7F) continue;
    if (c < 0xC3 || c > 0xDF || c == 0xD8 || i + 1 == name.size()) return false;
    if ((static_cast<unsigned char>(name[++i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

// The usual quantity cell — an optional "-", one to thirteen digits, and one or two decimals after "," or
// "." — as its kuruş over 100: the double nearest to the decimal, which is what parsing it and round2
// give. Anything else (formulas, exponents, more decimals) is none and takes the general path.
std::optional<double> plain_amount(std::string_view cell) {
  std::string_view text = csv_trim(cell);
  std::size_t i = 0;
  bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  auto digit = [&] { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  std::int64_t kurus = 0;
  std::size_t whole_digits = 0;
  for (; digit(); ++i, ++whole_digits) kurus = kurus * 10 + (text[i] - '0');
  if (whole_digits == 0 || whole_digits > 13) return std::nullopt;
  kurus *= 100;
  if (i < text.size() && (text[i] == ',' || text[i] == '.')) {
    ++i;
    std::size_t decimals = 0;
    std::int64_t scale = 10;
    for (; digit() && decimals < 3; ++i, ++decimals, scale /= 10) kurus += (text[i] - '0') * scale;
    if (decimals == 0 || decimals > 2) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  return static_cast<double>(negative ? -kurus : kurus) / 100.0;
}

}  // namespace

void ImportPreview::add_skip(CsvRow raw, std::string_view message) {
  std::uint64_t row_no = next_row_no();
  errors.push_back(fmt::format("Satır {}: {}", row_no, message));
  ++totals.skip;
  rows.emplace_back(row_no, std::string("skip"), fmt::format("{}{}", kErrorMark, message), std::move(raw));
}

void ImportPreview::add(CsvRow raw, std::string_view action, std::string resolved) {
  std::uint64_t row_no = next_row_no();
  ++(action == "update" ? totals.update : totals.create);
  rows.emplace_back(row_no, std::string(action), std::move(resolved), std::move(raw));
}

void ImportPreview::add_pending(CsvRow raw) {
  rows.emplace_back(next_row_no(), std::string(), std::string(), std::move(raw));
}

void ImportPreview::set_skip(std::size_t i, std::string_view message) {
  rows[i].action = "skip";
  rows[i].resolved = fmt::format("{}{}", kErrorMark, message);
  ++totals.skip;
}

void ImportPreview::list_errors() {
  errors.clear();
  for (const ImportPreviewRow& row : rows) {
    if (row.action != "skip") continue;
    errors.push_back(fmt::format("Satır {}: {}", row.row_no, std::string_view(row.resolved).substr(kErrorMark.size())));
  }
}

void append_plain_decimal(std::string& out, double value) {
  // A value that is its kuruş over 100 is the double nearest to that decimal, so the decimal with its
  // trailing zeros dropped is also its shortest round-trip form.
  if (std::fabs(value) <= 1e13) {
    double scaled = value * 100.0;
    auto kurus = static_cast<std::int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    if (static_cast<double>(kurus) / 100.0 == value) {
      char text[24];
      char* end = text + sizeof text;
      char* p = end;
      std::uint64_t magnitude = kurus < 0 ? static_cast<std::uint64_t>(-kurus) : static_cast<std::uint64_t>(kurus);
      auto cents = static_cast<unsigned>(magnitude % 100);
      if (cents != 0) {
        if (cents % 10 != 0) *--p = static_cast<char>('0' + cents % 10);
        *--p = static_cast<char>('0' + cents / 10);
        *--p = '.';
      }
      magnitude /= 100;
      do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
      if (kurus < 0) *--p = '-';
      out.append(p, static_cast<std::size_t>(end - p));
      return;
    }
  }
  out.append(format_plain_decimal(value));
}

Status refuse_rows_with_errors(const ImportPreview& preview) {
  if (preview.errors.empty()) return {};
  return fail("{} satır hatalı; içe aktarma iptal: {}", preview.errors.size(), fmt::join(preview.errors, "; "));
}

namespace {

// A quantity cell, rounded to kuruş precision or with every decimal kept.
Result<double> read_quantity(std::string_view cell, bool keep_decimals) {
  double qty = 0;
  if (auto plain = plain_amount(cell)) {
    qty = *plain;
  } else {
    qty = TRY(parse_csv_number(cell));
    if (!keep_decimals) qty = round2(qty);
    if (!std::isfinite(qty)) return fail("geçersiz sayı: '{}'", quote_for_log(cell));
  }
  if (std::fabs(qty) <= kAmountLimitLira) return qty;
  return checked_quantity(qty);
}

}  // namespace

Result<double> csv_quantity(std::string_view cell) {
  return read_quantity(cell, false);
}

Result<double> csv_stock_level(std::string_view cell) {
  return read_quantity(cell, true);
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

Result<NameIndex> NameIndex::load(db::Statement rows) {
  NameIndex index;
  while (TRY(rows.step())) {
    std::int64_t id = TRY(columns::i64(rows, 0));
    index.add(TRY(columns::text(rows, 1)), id);
  }
  return index;
}

std::size_t NameIndex::slot_of(std::string_view trimmed, std::uint64_t hash) const {
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.folded.empty() || (slot.hash == hash && folded_equal(trimmed, slot.folded))) return i;
  }
}

std::optional<std::int64_t> NameIndex::find(std::string_view name) const {
  std::string_view trimmed = space_trimmed(name);
  if (trimmed.empty()) return has_empty_name_ ? std::optional(empty_name_id_) : std::nullopt;
  if (slots_.empty()) return std::nullopt;
  const Slot& slot = slots_[slot_of(trimmed, folded_hash(trimmed))];
  if (slot.folded.empty()) return std::nullopt;
  return slot.id;
}

void NameIndex::add(std::string_view name, std::int64_t id) {
  std::string_view trimmed = space_trimmed(name);
  if (trimmed.empty()) {
    if (!has_empty_name_) empty_name_id_ = id;
    has_empty_name_ = true;
    return;
  }
  if (2 * (used_ + 1) > slots_.size()) grow();
  Slot& slot = slots_[slot_of(trimmed, folded_hash(trimmed))];
  if (!slot.folded.empty()) return;
  slot.folded = sqlite_lower_trim(trimmed);
  slot.hash = folded_hash(trimmed);
  slot.id = id;
  ++used_;
}

void NameIndex::grow() {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(16, slots_.size() * 2)));
  for (Slot& slot : old) {
    if (slot.folded.empty()) continue;
    slots_[slot_of(slot.folded, slot.hash)] = std::move(slot);
  }
}

Result<NameIndex> stock_name_index(db::Db& db) {
  return NameIndex::load(TRY(db.query("SELECT local_id, name FROM stock_items WHERE deleted = 0 ORDER BY local_id")));
}

}  // namespace morvika::pos
