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
    EXPECT_FALSE(std::signbit(*r) && *r == 0.0) << "no negative zero for " << c.in;
  }
  EXPECT_EQ(checked_lira(1e300).error().message(), "tutar çok büyük: 1e+300");
  EXPECT_EQ(checked_lira(1'000'000.01, kOrderLineAmountLimitLira).error().message(), "tutar çok büyük: 1000000.01");
  EXPECT_TRUE(checked_lira(1'000'000.0, kOrderLineAmountLimitLira));
  EXPECT_EQ(*checked_lira(std::optional<double>()), std::nullopt);
  EXPECT_EQ(*checked_kurus(100'000'000'000), 100'000'000'000);
  EXPECT_EQ(*checked_kurus(-100'000'000'000), -100'000'000'000);
  EXPECT_EQ(checked_kurus(100'000'000'001).error().message(), "tutar çok büyük: 100000000001");
  EXPECT_FALSE(checked_kurus(std::numeric_limits<std::int64_t>::min()));
  EXPECT_EQ(*checked_kurus(std::optional<std::int64_t>()), std::nullopt);
  EXPECT_FALSE(checked_quantity(std::nan("")));
  EXPECT_EQ(checked_quantity(-1e308).error().message(), "miktar çok büyük: -1e+308");
  EXPECT_EQ(*checked_quantity(0.125), 0.125);
}

TEST(InputCheck, TextsRefuseControlsOverridesAndLength) {
  EXPECT_TRUE(check_text(TextField::name, "Adana Kebap İçli Köfte"));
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
  for (int i = 0; i < 200; ++i) turkish += "ş";  // characters, not bytes
  EXPECT_TRUE(check_text(TextField::name, turkish));
  EXPECT_TRUE(check_text(TextField::note, std::string(2000, 'a')));
  EXPECT_FALSE(check_text(TextField::note, std::string(2001, 'a')));
  EXPECT_EQ(check_text(TextField::phone, "05\n").error().message(),
            "telefon geçersiz: en fazla 200 karakter; denetim karakteri ve yön işareti içeremez");
  EXPECT_FALSE(check_text(TextField::label, "abcd", 3));
}

TEST(InputCheck, LogQuotesEscapeAndCut) {
  EXPECT_EQ(quote_for_log("a\nb\x1b\\"), "a\\nb\\u001b\\\\");
  EXPECT_EQ(quote_for_log("Çay"), "Çay");
  std::string long_text(1'000'000, '\n');
  std::string quoted = quote_for_log(long_text);
  EXPECT_EQ(quoted.find('\n'), std::string::npos);
  EXPECT_EQ(quoted, std::string() + [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "\\n";
    return s;
  }() + "…");
}

}  // namespace
}  // namespace morvika
