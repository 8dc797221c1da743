/*
 * Judges values from outside and gives back either the accepted value or a Turkish refusal. The
 * number checks return what the caller should go on with, which for lira is the rounded amount,
 * not the one passed in. The text checks walk the input one UTF-8 character at a time and share
 * one test for direction marks with the quoting function, which escapes what the checks refuse. No
 * state is shared, so calls may come in any order.
 */
#include "util/input_check.hpp"

#include <fmt/format.h>

#include <cmath>

#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika {

Result<double> checked_lira(double amount, double limit) {
  if (!std::isfinite(amount)) return fail(fmt::format("tutar geçersiz: {}", amount));
  // The limit is tested on the rounded amount, since that is the value handed on.
  double rounded = round2(amount);
  if (std::fabs(rounded) > limit) return fail(fmt::format("tutar çok büyük: {}", amount));
  // Negative zero compares equal to 0.0, so this turns it into plain zero and no "-0" travels
  // further.
  return rounded == 0.0 ? 0.0 : rounded;
}

Result<std::optional<double>> checked_lira(std::optional<double> amount, double limit) {
  if (!amount) return std::optional<double>();
  return std::optional<double>(TRY(checked_lira(*amount, limit)));
}

Result<double> checked_positive_lira(double amount, std::string_view not_positive, double limit) {
  // Tested before checked_lira so that NaN and infinity get the caller's sentence instead of
  // "tutar geçersiz". An amount over the limit still gets checked_lira's own error.
  if (!std::isfinite(amount)) return fail(std::string(not_positive));
  double rounded = TRY(checked_lira(amount, limit));
  if (!(rounded > 0)) return fail(std::string(not_positive));
  return rounded;
}

Result<std::int64_t> checked_kurus(std::int64_t cents, double limit_lira) {
  // Compared in kuruş as integers: the bound itself is a whole number of kuruş.
  const auto limit = static_cast<std::int64_t>(limit_lira * 100.0);
  // Both ends are compared instead of taking an absolute value, which would overflow for the
  // smallest int64. The default limit comes to 100,000,000,000 kuruş.
  if (cents > limit || cents < -limit) return fail(fmt::format("tutar çok büyük: {}", cents));
  return cents;
}

Result<std::optional<std::int64_t>> checked_kurus(std::optional<std::int64_t> cents, double limit_lira) {
  if (!cents) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(TRY(checked_kurus(*cents, limit_lira)));
}

Result<double> checked_quantity(double qty, double limit) {
  if (!std::isfinite(qty)) return fail(fmt::format("miktar geçersiz: {}", qty));
  if (std::fabs(qty) > limit) return fail(fmt::format("miktar çok büyük: {}", qty));
  return qty;
}

Result<double> checked_percent(double value) {
  // NaN is neither below 0 nor above 100, so the range tests alone would let it through.
  if (!std::isfinite(value) || value < 0 || value > 100) return fail("yüzde 0-100 arasında olmalı: {}", value);
  return value;
}

Result<std::int64_t> checked_minutes(std::int64_t minutes) {
  if (minutes > kMinutesLimit || minutes < -kMinutesLimit)
    return fail("dakika geçersiz (en fazla {}): {}", kMinutesLimit, minutes);
  return minutes;
}

Result<std::int64_t> checked_count(std::int64_t n, std::int64_t limit, std::string_view what) {
  if (n < 0 || n > limit) return fail("{} 0-{} arasında olmalı: {}", what, limit, n);
  return n;
}

Result<std::int64_t> checked_position(std::int64_t n) {
  if (n > kPositionLimit || n < -kPositionLimit)
    return fail("sıra numarası geçersiz (en fazla {}): {}", kPositionLimit, n);
  return n;
}

Result<std::int64_t> checked_id(std::int64_t id, std::string_view what) {
  if (id < 1) return fail("{} geçersiz: {}", what, id);
  return id;
}

namespace {

constexpr std::size_t kFolderPathLimit = 1024;

std::size_t default_limit(TextField field) { return field == TextField::note ? 2000 : 200; }

std::string_view field_name(TextField field) {
  switch (field) {
    case TextField::name: return "ad";
    case TextField::label: return "etiket";
    case TextField::note: return "not";
    case TextField::phone: return "telefon";
    case TextField::printer: return "yazıcı bilgisi";
  }
  return "metin";
}

// The Arabic letter mark, the left-to-right and right-to-left marks, the embeddings and overrides
// (202A to 202E) and the isolates (2066 to 2069). They can make text display in another order than
// it is stored.
bool is_bidi_control(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string text_field_error(TextField field, std::size_t max_chars) {
  if (field == TextField::note) {
    return fmt::format(
        "not geçersiz: en fazla {} karakter; sekme ve satır sonu dışında denetim karakteri ve yön işareti "
        "içeremez",
        max_chars);
  }
  return fmt::format("{} geçersiz: en fazla {} karakter; denetim karakteri ve yön işareti içeremez",
                     field_name(field), max_chars);
}

Status check_text(TextField field, std::string_view value, std::optional<std::size_t> max_chars) {
  std::size_t limit = max_chars.value_or(default_limit(field));
  std::size_t chars = 0;
  for (std::size_t i = 0; i < value.size();) {
    char32_t cp = 0;
    std::size_t len = decode_utf8_at(value, i, cp);
    // A length of zero means the bytes at i do not decode. Returning here also keeps the loop from
    // standing still, since i would not advance.
    if (len == 0) return fail(text_field_error(field, limit));
    bool allowed_control = field == TextField::note && (cp == U'\t' || cp == U'\n');
    // C0 controls, DEL and C1 controls. Carriage return is not among the exceptions above, so a
    // note with "\r\n" line ends is refused.
    bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    if ((control && !allowed_control) || is_bidi_control(cp)) return fail(text_field_error(field, limit));
    // Counts characters, not bytes: 200 times "ş" is 400 bytes and still fits a limit of 200. The
    // walk stops at the first character too many.
    if (++chars > limit) return fail(text_field_error(field, limit));
    i += len;
  }
  return {};
}

Status check_folder_path(std::string_view path) {
  for (std::size_t i = 0, chars = 0; i < path.size(); ++chars) {
    char32_t cp = 0;
    std::size_t len = decode_utf8_at(path, i, cp);
    // chars holds the number of characters already accepted, so the 1,024th passes and the 1,025th
    // is refused.
    if (len == 0 || chars == kFolderPathLimit || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || is_bidi_control(cp)) {
      return fail("klasör yolu geçersiz: en fazla {} karakter; denetim karakteri ve yön işareti içeremez",
                  kFolderPathLimit);
    }
    i += len;
  }
  // An empty path skips the loop and is caught here; testing it first keeps front() from being
  // called on an empty view.
  if (path.empty() || path.front() != '/')
    return fail("klasör yolu tam yol olmalı (/ ile başlamalı): {}", quote_for_log(path));
  return {};
}

Status check_time_text(std::string_view text) {
  if (parse_rfc3339(text)) return {};
  // A date-time field's own value: minutes or seconds, no zone.
  if ((text.size() == 16 || text.size() == 19) && text.find_first_of("Zz+") == std::string_view::npos) {
    // Seconds and a zone are added to a copy only to test it: "2025-03-07T12:00" is tried as
    // "2025-03-07T12:00:00Z". The caller's text stays as it was.
    std::string zoned(text);
    if (zoned.size() == 16) zoned += ":00";
    if (parse_rfc3339(zoned + "Z")) return {};
  }
  return fail("zaman geçersiz: {}", quote_for_log(text));
}

std::string quote_for_log(std::string_view value, std::size_t max_chars) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < value.size();) {
    // Tested only while input remains, so a text of exactly max_chars gets no "…". The limit
    // counts characters read; escapes can make the result longer.
    if (chars == max_chars) {
      out += "…";
      break;
    }
    char32_t cp = 0;
    std::size_t len = decode_utf8_at(value, i, cp);
    if (len == 0) {
      // An undecodable byte is shown by its value, 0xff as \xff, and skipped alone, so decoding
      // resumes at the very next byte.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(value[i]));
      ++i;
      ++chars;
      continue;
    }
    switch (cp) {
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      // Doubled so that a typed backslash and n cannot be mistaken for an escaped line feed.
      case U'\\': out += "\\\\"; break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || is_bidi_control(cp) || cp == 0x2028 || cp == 0x2029) {
          out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(cp));
        } else {
          out.append(value.substr(i, len));
        }
    }
    i += len;
    ++chars;
  }
  return out;
}

}  // namespace morvika
