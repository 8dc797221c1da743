// Text helpers shared by readers of stored and entered text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvika {

// Removes leading and trailing white space: every code point of Unicode's White_Space property (ASCII
// blanks and controls \t..\r, NEL, no-break space, the Unicode spaces, line and paragraph separators,
// ideographic space). Invalid UTF-8 is never removed.
std::string_view trim_ws(std::string_view s);

// Empty, or white space only.
inline bool is_blank(std::string_view s) {
  return trim_ws(s).empty();
}
// The text trimmed, or none when it is absent or blank: how optional names, phones and notes are stored.
std::optional<std::string> trimmed_nonblank(std::optional<std::string_view> s);

// The integer form of stored settings: an optional sign and one or more decimal digits, nothing else, within
// the signed 64-bit range.
std::optional<std::int64_t> parse_i64_strict(std::string_view s);

// The number form of stored settings: an optional sign, then digits with an optional decimal point (digits
// on at least one side) and an optional exponent, or inf, infinity or nan in any letter case. No blanks, no
// grouping. Independent of the process locale. Magnitudes beyond the double range give infinity or zero.
std::optional<double> parse_f64_strict(std::string_view s);

// Decodes the code point starting at s[i]; returns its length in bytes, 0 when the bytes there are not
// valid UTF-8.
std::size_t decode_utf8_at(std::string_view s, std::size_t i, char32_t& out);

// The longest beginning of `s` of at most `max_bytes` bytes that ends between two characters: a multi-byte
// UTF-8 sequence is kept whole or left out, never cut in two.
std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes);

// The text with every byte that does not start a valid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view s);

// A letter or a number of any script (Unicode categories L* and N*).
bool is_alphanumeric(char32_t cp);

// The number of Unicode scalar values: "İŞ" counts 2. A byte that is not part of valid UTF-8 counts as one.
std::size_t count_scalars(std::string_view s);

// Unicode's White_Space property (the set trim_ws removes).
bool is_unicode_white_space(char32_t cp);

// Appends the UTF-8 form of a code point (U+FFFD for a surrogate or a value past U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

// ASCII-only case-insensitive equality.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// Unicode's default full lower-case mapping, the same in every locale: I becomes i, İ (U+0130) becomes i
// followed by U+0307, Σ becomes ς at the end of a word; ı stays. Bytes that are not valid UTF-8 pass through.
// The process locale plays no part (a Turkish locale would turn I into ı).
std::string lower_unicode(std::string_view s);

// A number as the fewest decimal digits that read back to the same double, never with an exponent and
// without trailing zeros: 5, 2.5, 0.01, -3, 1000000000. Negative zero is written 0; the non-finite
// values "NaN", "inf" and "-inf".
std::string format_plain_decimal(double v);

}  // namespace morvika
