/*
 * Checks the arithmetic behind a close: rounding cash, sizing a discount, dividing a total among
 * cash, card and meal card, and judging whether a cashier may give a discount. Most of it is plain
 * functions fed from tables of cases, with refusals compared by their full error text. The
 * discount limit also needs staff rows and a logged-in member, so it has its own fixture with a
 * store. Within that test the order counts, because the login changes from nobody to the cashier
 * and then to the manager.
 */
#include "pos/payments/settlement_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pos/staff/pin_hash.hpp"
#include "pos/staff/staff_store.hpp"
#include "pos/store/meta.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

// Serves as an unusable step, as an amount, and as what the text "inf" parses to.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The amount goes to the nearest multiple of the step: 12.37 / 0.25 = 49.48 gives 49 steps, or
// 12.25, and 12.25 / 0.50 = 24.5 goes up to 25 steps, or 12.50. A step that is zero, negative,
// below one kuruş, infinite or NaN leaves plain rounding to the kuruş, so 12.345 becomes 12.35.
TEST(CashRound, RoundsToTheStepWithHalfStepsGoingUp) {
  struct Case {
    double amount;
    double step;
    double want;
  } cases[] = {
      {12.37, 0.25, 12.25},          {12.38, 0.25, 12.50},   {12.25, 0.50, 12.50},  {12.24, 0.50, 12.00},
      {12.50, 1.0, 13.00},           {12.49, 1.0, 12.00},    {47.30, 0.50, 47.50},  {10.14, 0.30, 10.20},
      {12.345, 0.0, 12.35},          {12.345, 0.004, 12.35}, {12.345, -1.0, 12.35}, {12.345, kInf, 12.35},
      {12.345, std::nan(""), 12.35}, {0.0, 0.25, 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(cash_round(c.amount, c.step), c.want) << c.amount << " / " << c.step;
  EXPECT_TRUE(std::isinf(cash_round(kInf, 0.5)));
}

// A stray space or a decimal comma makes the stored step no number at all, whereas "inf" does
// parse and is left to cash_round to disregard.
TEST(CashRound, TheStepIsParsedAsStoredWithoutTrimming) {
  struct Case {
    const char* stored;
    std::optional<double> step;
  } cases[] = {{"0.5", 0.5},  {" 0.5", std::nullopt}, {"0.5 ", std::nullopt}, {"0,5", std::nullopt},
               {"5e-1", 0.5}, {"", std::nullopt},     {"inf", kInf}};
  for (const auto& c : cases) EXPECT_EQ(parse_opt_f64(std::string(c.stored)), c.step) << '"' << c.stored << '"';
  EXPECT_EQ(parse_opt_f64(std::nullopt), std::nullopt);
  // As the closes read it: no number, no rounding.
  EXPECT_DOUBLE_EQ(cash_round(47.30, parse_opt_f64(std::string(" 0.5")).value_or(0)), 47.30);
}

// "tutar" takes the value as lira and "yuzde" as a percentage, both rounded to the kuruş and
// capped at the subtotal: 10 % of 45.55 is 4.555, so 4.56, and 150 % of 80 stays 80. A negative or
// absent value gives 0, and so does an unknown type, including "Yuzde", since case counts.
TEST(DiscountAmount, TypesAndBounds) {
  struct Case {
    std::optional<std::string_view> type;
    std::optional<double> value;
    double subtotal;
    double want;
  } cases[] = {
      {"tutar", 50, 30, 30},      {"tutar", 12.345, 100, 12.35},  {"tutar", 5, std::nan(""), 5},
      {"yuzde", 10, 45.55, 4.56}, {"yuzde", 150, 80, 80},         {"yuzde", 0, 80, 0},
      {"tutar", -5, 80, 0},       {"tutar", std::nullopt, 80, 0}, {std::nullopt, 10, 80, 0},
      {"kampanya", 10, 80, 0},    {"coupon", 10, 80, 0},          {"Yuzde", 10, 80, 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(discount_amount(c.type, c.value, c.subtotal), c.want)
        << c.type.value_or("-") << " " << c.value.value_or(-1) << " " << c.subtotal;
  }
}

NewOrderItemInput line(double unit_price, std::int64_t qty, std::optional<std::string> pay) {
  NewOrderItemInput l;
  l.name = "x";
  l.unit_price = unit_price;
  l.qty = qty;
  l.pay_method = std::move(pay);
  return l;
}

// Folds a split or its refusal into one text, so that both kinds of case fit the same table
// column.
std::string split_text(const Result<PaymentSplit>& r) {
  if (!r) return r.error().chain();
  return fmt::format("{} / {} / {}", r->cash, r->card, r->meal_card);
}

// A single method takes the whole rounded total and ignores the amounts passed in. "parcali" fills
// in what is missing: cash 10 and meal card 40 of 100 leave 50 for the card, and a card of 30
// alone leaves 70 for cash. Without amounts the lines decide, 10 × 2 in cash and 15 × 2 by card
// making 20 / 30, and then each line needs a method. The parts must be non-negative and meet the
// total after rounding, so 30 + 70.004 passes and 30 + 60 does not.
TEST(PaymentSplit, MethodsAmountsAndLines) {
  using L = std::vector<NewOrderItemInput>;
  std::optional<double> none;
  struct Case {
    std::string_view method;
    std::optional<double> cash, card, meal;
    double total;
    L lines;
    std::string want;
  } cases[] = {
      {"nakit", 30, none, none, 100.004, {}, "100 / 0 / 0"},
      {"kart", none, none, none, 100, {}, "0 / 100 / 0"},
      {"meal_card", 5, 5, none, 100, {}, "0 / 0 / 100"},
      {"parcali", 30, none, none, 100, {}, "30 / 70 / 0"},
      {"parcali", none, 30, none, 100, {}, "70 / 30 / 0"},
      {"parcali", none, none, 40, 100, {}, "0 / 60 / 40"},
      {"parcali", 10, none, 40, 100, {}, "10 / 50 / 40"},
      {"parcali",
       120,
       none,
       none,
       100,
       {},
       "odeme dagilimi gecersiz/negatif olamaz: nakit(120.00) / kart(-20.00) / yemek(0.00)"},
      {"parcali",
       30,
       60,
       none,
       100,
       {},
       "parcali odeme tutari uyusmuyor: nakit(30) + kart(60) + yemek(0) != ara toplam(100)"},
      {"parcali", 30, 70.004, none, 100, {}, "30 / 70 / 0"},
      {"parcali", none, none, none, 50, L{line(10, 2, "nakit"), line(15, 2, "kart")}, "20 / 30 / 0"},
      {"parcali", none, none, none, 45, L{line(10, 2, "nakit"), line(15, 2, "kart")},
       "parcali odeme tutari uyusmuyor: nakit(20) + kart(30) + yemek(0) != ara toplam(45)"},
      {"parcali", none, none, none, 50, L{line(10, 2, std::nullopt)},
       "parcali odemede nakit, kart veya yemek karti tutari verilmeli"},
      {"parcali", none, none, none, 50, L{line(10, 2, "nakit"), line(15, 2, std::nullopt)},
       "parcali (kalem-bazli) odemede her kalemin pay_method'u olmali"},
      {"parcali", none, none, none, 50, L{line(10, 2, "meal_card"), line(15, 2, "kart")},
       "gecersiz kalem odeme yontemi: meal_card"},
      {"account", none, none, none, 50, {}, "gecersiz odeme yontemi: account"},
      {"Nakit", none, none, none, 50, {}, "gecersiz odeme yontemi: Nakit"},
      {"parcali",
       std::nan(""),
       none,
       none,
       50,
       {},
       "odeme dagilimi gecersiz/negatif olamaz: nakit(nan) / kart(nan) / yemek(0.00)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_text(payment_split_compute(c.method, c.cash, c.card, c.meal, c.total, c.lines)), c.want)
        << c.method << " " << c.total;
  }
}

// "parcali" shrinks to the one kind that holds money, where 0.005 still counts as nothing; with
// two kinds or none it stays. Other methods come back unchanged whatever the amounts.
TEST(PaymentSplit, MethodNormalizeAndCashParts) {
  struct Case {
    std::string_view method;
    double cash, card, meal;
    std::string_view want;
  } cases[] = {
      {"parcali", 0, 70, 0, "kart"},     {"parcali", 30, 0.005, 0, "nakit"}, {"parcali", 0, 0, 12, "meal_card"},
      {"parcali", 30, 70, 0, "parcali"}, {"parcali", 0, 0, 0, "parcali"},    {"kart", 30, 70, 0, "kart"},
      {"nakit", 0, 0, 0, "nakit"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(payment_method_normalize(c.method, c.cash, c.card, c.meal), c.want) << c.cash << " " << c.card;
  }

  std::vector<SplitPart> parts = {
      {"nakit", 20.004, {}, {}, {}}, {"kart", 30, {}, {}, {}}, {"nakit", 27.3, {}, {}, {}}, {"Nakit", 5, {}, {}, {}}};
  // "Nakit" with a capital is not counted as cash, and the sum is not rounded: 20.004 + 27.3 stays
  // 47.304.
  EXPECT_DOUBLE_EQ(cash_parts_total(parts), 20.004 + 27.3);
}

// Blank covers Unicode spaces as well, here the no-break and the ideographic space. One text with
// a visible character makes the delivery non-empty.
TEST(DeliveryInfo, EmptyMeansEveryTextAbsentOrBlank) {
  EXPECT_TRUE(delivery_is_empty(DeliveryInfo{}));
  EXPECT_TRUE(delivery_is_empty(DeliveryInfo{"", " \t", "\u00a0\u3000", std::nullopt}));
  EXPECT_FALSE(delivery_is_empty(DeliveryInfo{std::nullopt, " 0532 ", std::nullopt, std::nullopt}));
  EXPECT_FALSE(delivery_is_empty(DeliveryInfo{std::nullopt, std::nullopt, std::nullopt, "kapıda"}));
}

class DiscountLimit : public ::testing::Test {
 protected:
  // An absent limit is stored as NULL, which means the member may give any percentage.
  std::int64_t member(std::string_view name, std::string_view role, std::string_view pin, std::optional<double> limit) {
    std::int64_t id = testing::insert_staff_row(*db, name, role, pin_hash_new(pin).value());
    EXPECT_TRUE(db->run("UPDATE staff SET discount_max_pct = ?2 WHERE id = ?1", id, limit));
    return id;
  }
  void log_in(std::int64_t id) { ASSERT_TRUE(meta_set(*db, "active_staff_id", std::to_string(id))); }
  // Tells three results apart: the refusal's text, the id of the manager whose PIN approved, or
  // "pass" when no approval was needed.
  std::string outcome(std::optional<std::string_view> pin, double percent) {
    auto r = ensure_discount_within_limit(*db, pin, percent);
    if (!r) return r.error().chain();
    return *r ? fmt::format("approved by {}", **r) : "pass";
  }

  testing::CheapPinHashing cheap;
  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
};

// The limit has a tolerance of 0.001, so 10.001 passes against 10 and 10.01 needs a manager. The
// cashier's own PIN does not count as approval; the manager's does, and his id comes back so the
// approver is known.
TEST_F(DiscountLimit, TheCashiersLimitWithAManagersPin) {
  std::int64_t ali = member("Ali", kRoleCashier, "1111", 10.0);
  std::int64_t mert = member("Mert", kRoleManager, "9999", std::nullopt);

  // Nobody logged in: every percentage passes.
  EXPECT_EQ(outcome(std::nullopt, 90), "pass");

  log_in(ali);
  // Percentages are shown without decimals, which is why 10.01 over a limit of 10 reads as %10
  // twice and 35.6 reads as %36.
  constexpr std::string_view kRefused =
      "POS_ERR:DISCOUNT_LIMIT_EXCEEDED:İndirim limitiniz %10 — %10 için yönetici onayı gerekli";
  struct Case {
    std::optional<std::string_view> pin;
    double percent;
    std::string want;
  } cases[] = {
      {std::nullopt, 10.0005, "pass"},
      {std::nullopt, 10.001, "pass"},
      {std::nullopt, 10.01, std::string(kRefused)},
      {std::nullopt, 35.6, "POS_ERR:DISCOUNT_LIMIT_EXCEEDED:İndirim limitiniz %10 — %36 için yönetici onayı gerekli"},
      {std::nullopt, std::nan(""), "pass"},
      {"1111", 10.01, "POS_ERR:WRONG_PIN:yönetici PIN'i hatalı"},
      {"9999", 10.01, fmt::format("approved by {}", mert)},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.pin, c.percent), c.want) << c.pin.value_or("-") << " " << c.percent;

  // A member without a limit may give any percentage.
  log_in(mert);
  EXPECT_EQ(outcome(std::nullopt, 100), "pass");
}

}  // namespace
}  // namespace morvika::pos
