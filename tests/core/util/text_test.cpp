/*
 * Covers the text helpers for trimming, strict number reading, counting characters, lower-casing
 * and printing decimals. The inputs are UTF-8, and malformed bytes are kept rather than repaired
 * or dropped. Number readers take the whole text or nothing, so stray spaces and separators give
 * an empty result.
 */
#include "util/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvika {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  Çınar  ", "Çınar"},
      {"\t\r\n x \x0B\x0C", "x"},
      {"\xC2\xA0"
       "kasa"
       "\xE3\x80\x80",
       "kasa"},  // no-break space, ideographic space
      {"\xE2\x80\x83"
       "a b"
       "\xE2\x80\xA8",
       "a b"},  // em space, line separator
      {"\xE2\x80\x8B"
       "x"
       "\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "x"
       "\xE2\x80\x8B"},  // zero-width space is not white space
      {"\xC2", "\xC2"},  // a cut-off sequence stays
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_ws(c.in), c.out) << c.in;
  EXPECT_TRUE(is_blank(" \t\xC2\xA0"));
  EXPECT_FALSE(is_blank(" . "));
}

// The range is exact at both ends: one above the largest value gives nothing rather than a clamped
// number. A sign and leading zeros are accepted, but only ASCII digits count, so the Arabic three
// is refused.
TEST(Text, IntegerRule) {
  struct Case {
    const char* in;
    std::optional<std::int64_t> out;
  } cases[] = {
      {"0", 0},
      {"-3", -3},
      {"+7", 7},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {" 3", std::nullopt},
      {"3 ", std::nullopt},
      {"3.0", std::nullopt},
      {"1_000", std::nullopt},
      {"٣", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_i64_strict(c.in), c.out) << c.in;
}

// Unlike the integer reader, this one does not refuse values out of range: 1e400 becomes infinity
// and 1e-400 becomes zero. A digit is needed on at least one side of the point, and the decimal
// comma is refused.
TEST(Text, NumberRule) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* in;
    std::optional<double> out;
  } cases[] = {
      {"0", 0.0},
      {"1.5", 1.5},
      {"-0.25", -0.25},
      {"+2", 2.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e3", 1000.0},
      {"2.5E-1", 0.25},
      {"1e+2", 100.0},
      {"inf", kInf},
      {"-Infinity", -kInf},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"0.000e999", 0.0},
      {".", std::nullopt},
      {"", std::nullopt},
      {"1,5", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"e5", std::nullopt},
      {"infinit", std::nullopt},
      {"1_0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_f64_strict(c.in), c.out) << c.in;
  // NaN is not equal to itself, so it cannot sit in the table.
  auto nan = parse_f64_strict("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

// A combining mark is a scalar of its own, four bytes can be one, and a cut-off sequence counts byte by byte.
TEST(Text, CountsUnicodeScalarValues) {
  struct Case {
    const char* in;
    std::size_t count;
  } cases[] = {
      {"", 0}, {"AB", 2}, {"İŞ", 2}, {"çç", 2}, {"i\u0307", 2}, {"\U0001F37A", 1}, {"a\xC2", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(count_scalars(c.in), c.count) << c.in;
}

// "I" becomes a dotted "i" even though Turkish would want "ı", so results do not depend on the
// machine's locale. Lower-casing can also lengthen a text: "İ" takes two bytes and its result
// three.
TEST(Text, LowerCaseIsUnicodesDefaultInEveryLocale) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ISPARTA", "isparta"},
      {"İZMİR", "i\xCC\x87zmi\xCC\x87r"},  // İ gives i and a combining dot above
      {"ılık ÇAĞ ŞÖÜ", "ılık çağ şöü"},
      {"ΟΔΟΣ", "οδο\u03C2"},              // final sigma
      {"ΣΑ Σ", "σα σ"},                   // not after a cased letter: plain sigma
      {"ΟΔΟΣ\u0301", "οδο\u03C2\u0301"},  // a mark after it is ignored
      {"ÅNGSTRÖM Ǆ", "ångström ǆ"},
      {"a\xFF\xC3Z", "a\xFF\xC3z"},  // bytes that are not UTF-8 pass through
  };
  for (const auto& c : cases) EXPECT_EQ(lower_unicode(c.in), c.out) << c.in;
}

// The output uses the fewest digits that read back as the same double, and never an exponent. So
// 0.1 + 0.2 shows its binary remainder, 1.7e307 is written with 308 digits, and the smallest
// double has 323 zeros after the point. Negative zero loses its sign.
TEST(Text, PlainDecimals) {
  struct Case {
    double in;
    std::string out;
  } cases[] = {
      {5, "5"},
      {2.5, "2.5"},
      {0.01, "0.01"},
      {-3, "-3"},
      {1e9, "1000000000"},
      {-1e9, "-1000000000"},
      {12.35, "12.35"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-7, "0.0000001"},
      {1.7e307, "17" + std::string(306, '0')},
      {-5e-324, "-0." + std::string(323, '0') + "5"},
      {-0.0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_plain_decimal(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace morvika
