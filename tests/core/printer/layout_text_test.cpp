/*
 * Checks the text helpers for fixed-width receipts: money amounts, Turkish capitals, cutting,
 * centring and word wrapping. Lengths and widths are in characters, so a two-byte Turkish letter
 * takes one column.
 */
#include "printer/layout_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace morvika::printer {
namespace {

using Lines = std::vector<std::string>;

// 0.125 is exact in binary, so it is a true tie: 12.5 cents become 13, where rounding half to even
// would give 12. Infinity stops at the largest 64-bit count of cents, and not-a-number prints as
// zero.
TEST(MoneyText, RoundsHalfAwayFromZeroAndGroupsThousands) {
  struct Case {
    double amount;
    const char* text;
  } cases[] = {
      {1234.565, "1.234,57"},
      {0.125, "0,13"},
      {-5, "-5,00"},
      {0.5, "0,50"},
      {1000000, "1.000.000,00"},
      {0, "0,00"},
      {999.995, "1.000,00"},
      {-0.125, "-0,13"},
      {100, "100,00"},
      {12345.6, "12.345,60"},
      {-1234567.891, "-1.234.567,89"},
      {-0.001, "0,00"},  // nothing once rounded: no sign
      {std::numeric_limits<double>::infinity(), "92.233.720.368.547.758,07"},
      {std::numeric_limits<double>::quiet_NaN(), "0,00"},
  };
  for (const auto& c : cases) EXPECT_EQ(money_text(c.amount), c.text) << c.amount;
}

// Dotted i becomes İ and dotless ı becomes I. The result can have more characters than the input,
// as with ß to SS, so measure a text after the conversion, not before.
TEST(UpperTr, TurkishLettersAndFullMappings) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"iğdır", "İĞDIR"},
      {"şişli çiğ köfte", "ŞİŞLİ ÇİĞ KÖFTE"},
      {"İstanbul IĞDIR", "İSTANBUL IĞDIR"},
      {"straße", "STRASSE"},
      {"ﬁle", "FILE"},
      {"menü #3 (büyük)", "MENÜ #3 (BÜYÜK)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(upper_tr(c.in), c.out) << c.in;
}

// Centring pads on the left only and rounds down: "ab" in 5 gets (5 - 2) / 2 = 1 blank and nothing
// behind it.
TEST(FixedColumns, CountCharactersNotBytes) {
  EXPECT_EQ(char_count("Çiğ köfte"), 9u);
  EXPECT_EQ(truncate_chars("Çiğ köfte", 3), "Çiğ");
  EXPECT_EQ(truncate_chars("kısa", 10), "kısa");
  EXPECT_EQ(truncate_chars("abc", 0), "");
  EXPECT_EQ(fit_center("şiş", 10), "   şiş");
  EXPECT_EQ(fit_center("ab", 5), " ab");
  EXPECT_EQ(fit_center("tam", 3), "tam");
  EXPECT_EQ(fit_center("çok uzun", 5), "çok u");
}

// Text without words gives one empty line, not an empty list, and width 0 means no wrapping. Blank
// runs shrink to one space, no-break and em spaces included.
TEST(WrapWords, EdgeCases) {
  std::string word70(70, 'x');
  struct Case {
    std::string text;
    std::size_t width;
    Lines lines;
  } cases[] = {
      {"", 32, {""}},
      {" \t\n ", 32, {""}},
      {word70, 32, {std::string(32, 'x'), std::string(32, 'x'), std::string(6, 'x')}},
      {"bir iki üç", 0, {"bir iki üç"}},
      {"  bir   iki\tüç  ", 32, {"bir iki üç"}},
      {"aaa bbb ccc", 7, {"aaa bbb", "ccc"}},
      {"aaa bbbb", 7, {"aaa", "bbbb"}},
      {"şşşşşşş ğ", 7, {"şşşşşşş", "ğ"}},
      // A long word closes the line before it and the next word starts afresh.
      {"ab cdefghij k", 4, {"ab", "cdef", "ghij", "k"}},
      {"ab cdefghi k", 4, {"ab", "cdef", "ghi", "k"}},
      {"x\u00A0y\u2003z", 32, {"x y z"}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_words(c.text, c.width), c.lines) << c.text << " @" << c.width;
}

}  // namespace
}  // namespace morvika::printer
