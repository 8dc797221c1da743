/*
 * Pins down which numbers, folder paths, times and texts the input checks accept, and the exact
 * Turkish message for many refusals. A check returns either the value, rounded where that applies,
 * or an error whose message quotes or describes the input. The tables sit on the edges: the last
 * accepted value next to the first refused one, along with NaN, infinities, control characters and
 * broken UTF-8. The last test covers the quoting that makes such input fit for a log line.
 */
#include "util/input_check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvika {
namespace {

TEST(InputCheck, AmountsAreFiniteBoundedAndRoundedToKurus) {
  struct Case {
    double in;
    std::optional<double> out;  // none: refused
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The bound applies to the rounded amount: 1'000'000'000.004 becomes 1e9 and passes, while 1e9 +
  // 0.01 stays a kurus above and is refused. Rounding to two decimals takes 0.004 to 0 and 0.005
  // to 0.01.
  const Case cases[] = {
      {1e308, {}},  {-1e308, {}}, {1e300, {}},      {std::nan(""), {}},      {inf, {}},     {-inf, {}},
      {0.001, 0.0}, {0.004, 0.0}, {0.005, 0.01},    {-0.004, 0.0},           {12.345, 12.35},
      {1e9, 1e9},   {-1e9, -1e9}, {1e9 + 0.01, {}}, {1'000'000'000.004, 1e9},
  };
  for (const auto& c : cases) {
    auto r = checked_lira(c.in);
    if (!c.out) {
      EXPECT_FALSE(r) << c.in;
      continue;
    }
    ASSERT_TRUE(r) << c.in << ": " << r.error().chain();
    EXPECT_EQ(*r, *c.out) << c.in;
    // Rounding -0.004 can leave -0.0, which compares equal to 0.0, so the comparison above cannot
    // notice it; only the sign bit can. A negative zero would print as "-0".
    EXPECT_FALSE(std::signbit(*r) && *r == 0.0) << "no negative zero for " << c.in;
  }
  EXPECT_EQ(checked_lira(1e300).error().message(), "tutar çok büyük: 1e+300");
  // The second argument replaces the general bound with a tighter one, here a million lira, which
  // itself still passes on the next line.
  EXPECT_EQ(checked_lira(1'000'000.01, kOrderLineAmountLimitLira).error().message(), "tutar çok büyük: 1000000.01");
  EXPECT_TRUE(checked_lira(1'000'000.0, kOrderLineAmountLimitLira));
  // An absent amount is not a mistake: the check succeeds and hands back the empty optional.
  EXPECT_EQ(*checked_lira(std::optional<double>()), std::nullopt);
  // The same bound in kurus: 1e9 lira times 100 is 100'000'000'000.
  EXPECT_EQ(*checked_kurus(100'000'000'000), 100'000'000'000);
  EXPECT_EQ(*checked_kurus(-100'000'000'000), -100'000'000'000);
  EXPECT_EQ(checked_kurus(100'000'000'001).error().message(), "tutar çok büyük: 100000000001");
  // The smallest 64-bit value has no positive counterpart, so a bound check that first negated it
  // would overflow.
  EXPECT_FALSE(checked_kurus(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ(*checked_kurus(std::optional<std::int64_t>()), std::nullopt);
  EXPECT_FALSE(checked_quantity(std::nan("")));
  EXPECT_EQ(checked_quantity(-1e308).error().message(), "miktar çok büyük: -1e+308");
  EXPECT_EQ(*checked_quantity(0.125), 0.125);
}

// One bound per kind of value, each at its edge and one past it.
TEST(InputCheck, EachKindOfNumberHasOneBound) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Turns a result of any type into text, with the empty string for success, so that checks
  // returning different types fit in one table.
  auto refusal_of = [](const auto& result) { return result ? std::string() : result.error().message(); };
  struct Case {
    // Holds the outcome, not the input: the checks run while the table is being built, and the
    // loop only compares. NaN fails every ordered comparison, so its row shows that the percent
    // check does not let it slip through.
    std::string got;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {refusal_of(checked_percent(0)), ""},
      {refusal_of(checked_percent(100)), ""},
      {refusal_of(checked_percent(100.01)), "yüzde 0-100 arasında olmalı: 100.01"},
      {refusal_of(checked_percent(-0.5)), "yüzde 0-100 arasında olmalı: -0.5"},
      {refusal_of(checked_percent(std::nan(""))), "yüzde 0-100 arasında olmalı: nan"},
      {refusal_of(checked_minutes(1440)), ""},
      {refusal_of(checked_minutes(-1440)), ""},
      {refusal_of(checked_minutes(1441)), "dakika geçersiz (en fazla 1440): 1441"},
      {refusal_of(checked_minutes(-max)), "dakika geçersiz (en fazla 1440): -9223372036854775807"},
      {refusal_of(checked_count(0, kGuestCountLimit, "kişi sayısı")), ""},
      {refusal_of(checked_count(99, kGuestCountLimit, "kişi sayısı")), ""},
      {refusal_of(checked_count(100, kGuestCountLimit, "kişi sayısı")), "kişi sayısı 0-99 arasında olmalı: 100"},
      {refusal_of(checked_count(-1, kCountLimit, "kota")), "kota 0-9999 arasında olmalı: -1"},
      {refusal_of(checked_position(-999'999)), ""},
      {refusal_of(checked_position(1'000'000)), "sıra numarası geçersiz (en fazla 999999): 1000000"},
      {refusal_of(checked_id(1, "kimlik")), ""},
      {refusal_of(checked_id(0, "kimlik")), "kimlik geçersiz: 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.refusal);
}

TEST(InputCheck, FoldersAreAbsoluteAndPlainTimesAreReadable) {
  const std::string bad = "klasör yolu geçersiz: en fazla 1024 karakter; denetim karakteri ve yön işareti içeremez";
  // The second string is the expected refusal, empty when the path is fine. The slash counts
  // towards the length: with 1023 letters the path has exactly 1024 characters, and one more is
  // refused. The row with a NUL gives its length, 8, so that the text does not end early.
  const std::pair<std::string, std::string> folders[] = {
      {"/srv/mali", ""},
      {"/" + std::string(1023, 'a'), ""},
      {"/" + std::string(1024, 'a'), bad},
      {"mali", "klasör yolu tam yol olmalı (/ ile başlamalı): mali"},
      {"", "klasör yolu tam yol olmalı (/ ile başlamalı): "},
      {"/srv/a\nb", bad},
      {"/srv/abc\u202Egpj", bad},
      {std::string("/srv/a\0b", 8), bad},
      {"/srv/\xff", bad},
  };
  for (const auto& [path, refusal] : folders) {
    auto got = check_folder_path(path);
    EXPECT_EQ(got ? std::string() : got.error().message(), refusal) << path;
  }
  for (std::string_view ok :
       {"2025-03-07T19:30:00+00:00", "2025-03-07T19:30:00.250Z", "2025-03-07T19:30", "2025-03-07T19:30:15"}) {
    EXPECT_TRUE(check_time_text(ok)) << ok;
  }
  // "2025-03-07T19:30Z" is refused although the same time without the Z passes above; with the Z,
  // the accepted form has seconds. Month 13 shows that values are checked, not just the layout.
  for (std::string_view no : {"yarın", "2025-13-07T19:30", "19:30", "2025-03-07T19:30Z", ""}) {
    EXPECT_FALSE(check_time_text(no)) << no;
  }
  // The line break is quoted as \n, so the message stays on one line.
  EXPECT_EQ(check_time_text("a\nb").error().message(), "zaman geçersiz: a\\nb");
}

TEST(InputCheck, TextsRefuseControlsOverridesAndLength) {
  EXPECT_TRUE(check_text(TextField::name, "Adana Kebap İçli Köfte"));
  // Notes may hold line breaks and tabs, unlike names, but a carriage return is refused in them
  // too, as shown below.
  EXPECT_TRUE(check_text(TextField::note, "soğansız\n\tacılı"));
  EXPECT_FALSE(check_text(TextField::name, "a\nb"));
  EXPECT_FALSE(check_text(TextField::name, std::string("a\0b", 3)));
  EXPECT_FALSE(check_text(TextField::label, "x\x1b[31m"));
  EXPECT_FALSE(check_text(TextField::name, "x\u0085y"));       // C1 NEL
  EXPECT_FALSE(check_text(TextField::name, "abc\u202Egpj"));   // right-to-left override
  EXPECT_FALSE(check_text(TextField::note, "a\rb"));
  EXPECT_FALSE(check_text(TextField::name, "\xff"));
  EXPECT_TRUE(check_text(TextField::name, std::string(200, 'a')));
  EXPECT_FALSE(check_text(TextField::name, std::string(201, 'a')));
  std::string turkish;
  // Each "ş" takes two bytes in UTF-8, so this is 400 bytes but 200 characters and just fits.
  for (int i = 0; i < 200; ++i) turkish += "ş";  // characters, not bytes
  EXPECT_TRUE(check_text(TextField::name, turkish));
  EXPECT_TRUE(check_text(TextField::note, std::string(2000, 'a')));
  EXPECT_FALSE(check_text(TextField::note, std::string(2001, 'a')));
  EXPECT_EQ(check_text(TextField::phone, "05\n").error().message(),
            "telefon geçersiz: en fazla 200 karakter; denetim karakteri ve yön işareti içeremez");
  // The third argument sets another maximum: four characters against a limit of three.
  EXPECT_FALSE(check_text(TextField::label, "abcd", 3));
}

TEST(InputCheck, LogQuotesEscapeAndCut) {
  // Backslashes are doubled as well, so a typed \n cannot be confused with an escaped line break.
  EXPECT_EQ(quote_for_log("a\nb\x1b\\"), "a\\nb\\u001b\\\\");
  EXPECT_EQ(quote_for_log("Çay"), "Çay");
  std::string long_text(1'000'000, '\n');
  std::string quoted = quote_for_log(long_text);
  EXPECT_EQ(quoted.find('\n'), std::string::npos);
  // The cut counts characters of the input, not of the output: 200 line breaks become 400
  // characters, followed by the ellipsis that marks the cut.
  EXPECT_EQ(quoted, std::string() + [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "\\n";
    return s;
  }() + "…");
}

}  // namespace
}  // namespace morvika
