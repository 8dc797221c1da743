// Text of printed documents: fixed-column helpers that count Unicode characters (never bytes), the amount
// text of every printout and Turkish upper case. They know nothing of printer commands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morvika::printer {

// The number of Unicode characters; a byte that is not valid UTF-8 counts as one character.
std::size_t char_count(std::string_view text);

// The first n characters, or the whole text when it is not longer.
std::string truncate_chars(std::string_view text, std::size_t n);

// The text with floor((width - n) / 2) blanks in front when its length n is below `width` (nothing behind);
// otherwise the text cut to `width`.
std::string fit_center(std::string_view text, std::size_t width);

// Greedy word wrap at Unicode white space. A word longer than the width is cut into pieces of exactly
// `width` characters, each on its own line. Width 0 returns the text as one line; a text without words
// gives one empty line.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width);

// 1.234,56: the magnitude rounded to kuruş half away from zero (saturating), "." between groups of three
// lira digits, "," and two kuruş digits, "-" in front of a negative amount. No currency.
std::string money_text(double amount);

// An amount of the printed day, shift and Z reports: two decimals after a point and " TL", rounded to kuruş,
// with a minus sign only in front of an amount that is not zero once rounded (-0.001 prints as 0.00 TL).
std::string report_amount(double lira);

// An amount taken out (a refund, a waste cost) after a minus sign; nothing taken out prints as 0.00 TL, and a
// negative amount taken out, which adds back, after a plus sign.
std::string report_amount_out(double lira);

// Turkish upper case: i becomes İ, ı becomes I, every other character takes its full Unicode upper-case
// mapping (which may be several characters). Independent of the process locale.
std::string upper_tr(std::string_view text);

// Unicode lower case, also independent of the locale (I becomes i, İ becomes i and a combining dot).
std::string lower_text(std::string_view text);

}  // namespace morvika::printer
