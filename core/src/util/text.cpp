/*
 * Handles text held as UTF-8 bytes: it decodes and encodes code points, cuts, trims, counts and
 * lowercases, and turns numbers into text and back. The walks over text rest on decode_utf8_at,
 * which answers 0 where no sequence can be read; each caller then decides whether to step one byte
 * on or to stop. utf8_prefix and trim_ws return views into the caller's bytes, so those bytes must
 * outlive the result. The number parsers take the whole input or give nothing. GLib supplies the
 * character categories and the simple lowercase mapping.
 */
#include "util/text.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "util/result.hpp"

namespace morvika {
namespace {

// Unicode's White_Space property, apart from the range U+2000..U+200A.
constexpr char32_t kWhiteSpace[] = {0x09, 0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                    0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

}  // namespace

bool is_unicode_white_space(char32_t c) {
  // The range ends at U+200A, so the zero-width space U+200B does not count as white space.
  if (c >= 0x2000 && c <= 0x200A) return true;
  for (char32_t w : kWhiteSpace) {
    if (c == w) return true;
  }
  return false;
}

void append_utf8(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so U+FFFD is written for them and the
  // output stays decodable.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // The lead byte carries the top bits and each following byte six more: U+0130 becomes C4 B0.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Returns the length of the sequence at i, or 0 when the lead byte is wrong, the text ends too
// early or a following byte is not a continuation. `out` is set only on success. The caller must
// keep i below s.size(), since the first byte is read unchecked.
std::size_t decode_utf8_at(std::string_view s, std::size_t i, char32_t& out) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    out = c;
    return 1;
  }
  std::size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  // Keeps only the payload bits of the lead byte. For E2 82 AC the length is 3 and the mask 0x0F,
  // which leaves 2; the two following bytes then bring it to 0x20AC.
  char32_t cp = c & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  out = cp;
  return len;
}

// Cuts to at most max_bytes without splitting a sequence, so the result may be shorter: "aé" is 61
// C3 A9, and a limit of 2 falls on A9, steps back to C3 and leaves "a".
std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // s[end] is readable in the loop below because the early return leaves max_bytes smaller than
  // the size.
  std::size_t end = max_bytes;
  // Back to the byte that starts the sequence the cut falls into.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    std::size_t n = decode_utf8_at(s, i, cp);
    if (n == 0) {
      // One U+FFFD stands for each refused byte, and decoding resumes at the very next byte so
      // that a good character after it is kept. A text cut off after E2 82 therefore ends in two
      // of them.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Letters and numbers of every script count, including number forms such as ½; combining marks do
// not.
bool is_alphanumeric(char32_t cp) {
  if (cp > 0x10FFFF) return false;
  switch (g_unichar_type(static_cast<gunichar>(cp))) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER: return true;
    default: return false;
  }
}

std::size_t count_scalars(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    char32_t cp = 0;
    std::size_t n = decode_utf8_at(s, i, cp);
    // A refused byte counts as one, which matches the single U+FFFD that utf8_lossy would put in
    // its place.
    i += n == 0 ? 1 : n;
  }
  return count;
}

namespace {
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out) {
  return decode_utf8_at(s, i, out);
}
}  // namespace

std::string_view trim_ws(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    char32_t cp = 0;
    std::size_t n = decode_at(s, start, cp);
    // A byte that cannot be decoded is content, not space, so trimming stops there.
    if (n == 0 || !is_unicode_white_space(cp)) break;
    start += n;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the first byte of the last code point.
    std::size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && end - k < 4) --k;
    char32_t cp = 0;
    std::size_t n = decode_at(s, k, cp);
    // The sequence must end exactly at `end`. With a stray 80 after a space, k lands on the space,
    // which decodes to one byte where two are left, so both stay.
    if (n != end - k || !is_unicode_white_space(cp)) break;
    end = k;
  }
  return s.substr(start, end - start);
}

// An absent text and a blank one both give nullopt. The result is a copy and does not depend on
// the caller's bytes.
std::optional<std::string> trimmed_nonblank(std::optional<std::string_view> s) {
  if (!s) return std::nullopt;
  std::string_view t = trim_ws(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Takes an optional sign and then ASCII digits only; spaces, an empty text, a lone sign and values
// outside the 64-bit range give nullopt.
std::optional<std::int64_t> parse_i64_strict(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. At
    // 1844674407370955161 a next digit of 5 still fits and 6 is refused.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    // The lowest value has a magnitude one above the highest, so it cannot be made by negating a
    // positive int64 and is returned directly.
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// Only A to Z are folded; bytes of non-ASCII letters must be identical.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Checks the grammar by hand before from_chars converts, because from_chars would accept a valid
// beginning and refuse a leading plus. ".5" and "5." pass; ".", "1e" and " 1" do not. Numbers too
// large become infinity and those too small zero, rather than failing.
std::optional<double> parse_f64_strict(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  double sign = negative ? -1.0 : 1.0;
  if (equals_ignore_ascii_case(body, "inf") || equals_ignore_ascii_case(body, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (equals_ignore_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // digits [. digits] [e [sign] digits], with digits on at least one side of the point.
  std::size_t i = 0;
  std::size_t int_digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  std::size_t mantissa_end = i;
  std::int64_t exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) exp_negative = body[i++] == '-';
    std::size_t exp_start = i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
      // Further digits are still consumed but no longer added once the exponent reaches 100000000,
      // so a long run of them cannot overflow.
      if (exponent < 100000000) exponent = exponent * 10 + (body[i] - '0');
      ++i;
    }
    if (i == exp_start) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  // Anything left over refuses the whole text, as in "1.5kg".
  if (i != body.size()) return std::nullopt;

  double value = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // from_chars leaves `value` untouched when out of range, so the result must be chosen here.
  if (ec == std::errc::result_out_of_range) {
    // The decimal exponent of the leading significant digit tells overflow from underflow.
    std::string_view mantissa = body.substr(0, mantissa_end);
    std::int64_t lead = 0;
    bool found = false;
    std::size_t dot = mantissa.find('.');
    std::size_t int_len = dot == std::string_view::npos ? mantissa.size() : dot;
    for (std::size_t k = 0; k < mantissa.size() && !found; ++k) {
      if (mantissa[k] == '.' || mantissa[k] == '0') continue;
      found = true;
      // The power of ten of the first nonzero digit: 2 for "250", -3 for "0.001".
      lead = k < int_len ? static_cast<std::int64_t>(int_len - k - 1) : -static_cast<std::int64_t>(k - int_len);
    }
    // "0.001e400" gives -3 + 400 = 397 and so infinity; "1e-400" gives -400 and so zero.
    value = (found && lead + exponent > 0) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  // Multiplying keeps the sign of zero, so "-0" yields negative zero.
  return sign * value;
}

namespace {

constexpr char32_t kCapitalIWithDot = 0x0130;
constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;
// Above any value that four bytes can decode to, so it cannot be mistaken for a character of the
// text.
constexpr char32_t kNotDecoded = 0xFFFFFFFF;

// Letters with a case (Unicode's Cased property, by general category).
bool is_cased(char32_t cp) {
  if (cp > 0x10FFFF) return false;
  auto t = g_unichar_type(static_cast<gunichar>(cp));
  return t == G_UNICODE_UPPERCASE_LETTER || t == G_UNICODE_LOWERCASE_LETTER || t == G_UNICODE_TITLECASE_LETTER;
}

// Unicode's Case_Ignorable property: marks, format characters, modifier letters and symbols, and the
// apostrophes and word-inner points.
bool is_case_ignorable(char32_t cp) {
  if (cp > 0x10FFFF) return false;
  static constexpr std::array<char32_t, 16> kWordInner = {0x0027, 0x002E, 0x003A, 0x00B7, 0x0387, 0x05F4,
                                                          0x2018, 0x2019, 0x2024, 0x2027, 0xFE13, 0xFE52,
                                                          0xFE55, 0xFF07, 0xFF0E, 0xFF1A};
  for (char32_t w : kWordInner) {
    if (cp == w) return true;
  }
  switch (g_unichar_type(static_cast<gunichar>(cp))) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL: return true;
    default: return false;
  }
}

// Σ ends a word when a cased letter comes before it and none after it, case-ignorable characters skipped.
bool sigma_is_final(const std::vector<char32_t>& cps, std::size_t at) {
  std::size_t i = at;
  bool cased_before = false;
  while (i > 0) {
    char32_t c = cps[--i];
    if (is_case_ignorable(c)) continue;
    cased_before = is_cased(c);
    break;
  }
  // A sigma standing alone, or first in its word, takes the ordinary small form.
  if (!cased_before) return false;
  for (std::size_t k = at + 1; k < cps.size(); ++k) {
    if (is_case_ignorable(cps[k])) continue;
    // The first character that is not ignorable decides. An undecoded byte is neither ignorable
    // nor cased, so it ends the word.
    return !is_cased(cps[k]);
  }
  return true;
}

}  // namespace

// Lowercases independently of the locale: "I" becomes "i", not the dotless "ı". Pure ASCII text
// takes a short path that needs no decoding.
std::string lower_unicode(std::string_view s) {
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // Code points with their bytes; a byte that starts no valid sequence stands for itself.
  std::vector<char32_t> cps;
  std::vector<std::size_t> starts;
  cps.reserve(s.size());
  starts.reserve(s.size() + 1);
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    std::size_t n = decode_utf8_at(s, i, cp);
    starts.push_back(i);
    cps.push_back(n == 0 ? kNotDecoded : cp);
    i += n == 0 ? 1 : n;
  }
  // The extra entry gives the last code point an end too, so starts[k + 1] is valid for every k.
  starts.push_back(s.size());

  std::string out;
  out.reserve(s.size() + 2);
  for (std::size_t k = 0; k < cps.size(); ++k) {
    char32_t cp = cps[k];
    if (cp == kNotDecoded || cp > 0x10FFFF) {
      // The original bytes are copied, since append_utf8 would turn them into U+FFFD.
      out.append(s.substr(starts[k], starts[k + 1] - starts[k]));
    } else if (cp < 0x80) {
      out.push_back(cp >= 'A' && cp <= 'Z' ? static_cast<char>(cp - 'A' + 'a') : static_cast<char>(cp));
    } else if (cp == kCapitalIWithDot) {
      // g_unichar_tolower returns a single code point, but İ lowers to two: "i" and the combining
      // dot above. This grows it from two bytes to three.
      out.push_back('i');
      append_utf8(out, 0x0307);
    } else if (cp == kCapitalSigma && sigma_is_final(cps, k)) {
      // The last sigma of "ΟΔΟΣ" becomes ς; elsewhere GLib's mapping below gives σ.
      append_utf8(out, kFinalSigma);
    } else {
      append_utf8(out, static_cast<char32_t>(g_unichar_tolower(static_cast<gunichar>(cp))));
    }
  }
  return out;
}

std::string format_plain_decimal(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Also catches negative zero, which would otherwise print as "-0".
  if (v == 0) return "0";
  // Below 2^53 the shortest fixed form is the answer itself; above it the fixed form would print the exact
  // binary value ("16999…" for 1.7e307), so the digits are placed by hand.
  if (std::abs(v) < 9007199254740992.0) {
    // Tiny values need the room: 5e-324 alone has 324 decimals.
    std::array<char, 400> fixed{};
    auto [end, ec] = std::to_chars(fixed.data(), fixed.data() + fixed.size(), v, std::chars_format::fixed);
    MORVIKA_VERIFY(ec == std::errc(), "a double below 2^53 fits the decimal buffer");
    return std::string(fixed.data(), end);
  }
  // The shortest digits come in scientific form ("-1.7e+307"); they are then placed around the decimal
  // point, padded with zeros where the exponent reaches past them.
  std::array<char, 40> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  MORVIKA_VERIFY(ec == std::errc(), "a double fits 40 characters in scientific form");
  std::string_view text(buf.data(), static_cast<std::size_t>(end - buf.data()));
  std::string out;
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = text.substr(e + 1);
  // from_chars does not accept a leading plus, which to_chars writes for positive exponents.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  // Digits before the point.
  const int whole = exponent + 1;
  const int n = static_cast<int>(digits.size());
  if (whole <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-whole), '0');
    out += digits;
  } else if (whole >= n) {
    out += digits;
    // For 1.7e307 the digits are "17" and `whole` is 308, so 306 zeros follow.
    out.append(static_cast<std::size_t>(whole - n), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(whole));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(whole));
  }
  return out;
}

}  // namespace morvika
