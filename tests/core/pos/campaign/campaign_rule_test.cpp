/*
 * Prices single campaign rules on hand-made cart lines, with no store involved. A case gives a
 * rule as JSON text, lines in cents and a local clock; priced parses the rule, applies it and
 * turns the outcome into text, so the total, the shares and their order are checked at once. Two
 * more tests cover reading a time of day and splitting an amount over lines without losing a cent.
 */
#include "pos/campaign/campaign_rule.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace morvika::pos {
namespace {

constexpr CampaignClock kFriday1405{5, 14 * 60 + 5};

// The line total is derived here so that it can't disagree with the quantity and the unit price.
CampaignLine line(std::int64_t qty, std::int64_t unit_cents, std::string uid = "",
                  std::optional<std::string> category = std::nullopt) {
  return {std::move(uid), std::move(category), qty, unit_cents, qty * unit_cents};
}

// "none", or the discount and its shares as "450 = 0:150 1:150 2:150".
std::string describe(const std::optional<CampaignOutcome>& o) {
  if (!o) return "none";
  std::string s = fmt::format("{} =", o->discount_cents);
  for (const auto& sh : o->shares) s += fmt::format(" {}:{}", sh.line, sh.cents);
  return s;
}

// The subtotal defaults to the sum of the lines; passing one lets a case hold the minimum against
// a figure the lines don't add up to. The rule must be valid JSON, as value() is taken without a
// check.
std::string priced(std::string_view rule, const std::vector<CampaignLine>& lines, CampaignClock clock = kFriday1405,
                  std::optional<std::int64_t> subtotal = std::nullopt) {
  std::int64_t total = 0;
  for (const auto& l : lines) total += l.line_cents;
  return describe(campaign_rule_apply(parse_json(rule).value(), lines, subtotal.value_or(total), clock));
}

// Outer blanks are trimmed and a one-digit or signed hour passes, so 9:05 is 9 × 60 + 5 = 545.
// Minutes need two digits, 009 is refused as an hour, and values past 23:59 or not of string type
// give no time.
TEST(CampaignTime, ReadsHoursAndMinutesStrictly) {
  struct Case {
    Json value;
    std::optional<std::int64_t> minutes;
  } cases[] = {
      {"22:00", 1320}, {" 9:05\t", 545}, {"00:00", 0},    {"23:59", 1439},     {"+9:05", 545},
      {"9:5", {}},     {"24:00", {}},    {"12:60", {}},   {"009:00", {}},      {"12", {}},
      {"ab:cd", {}},   {"9:05:00", {}},  {Json(930), {}}, {Json(nullptr), {}}, {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(campaign_time_minutes(&c.value), c.minutes) << c.value.dump();
  EXPECT_EQ(campaign_time_minutes(nullptr), std::nullopt);
}

TEST(CampaignSplit, FloorsThenGivesTheLeftoverToTheLargestRemaindersEarlierFirst) {
  struct Case {
    std::int64_t amount;
    std::vector<LineShare> weights;
    std::vector<LineShare> shares;
  } cases[] = {
      {450, {{0, 1000}, {1, 1000}, {2, 1000}}, {{0, 150}, {1, 150}, {2, 150}}},
      {67, {{0, 333}, {1, 333}}, {{0, 34}, {1, 33}}},
      {1000, {{0, 600}, {1, 900}}, {{0, 400}, {1, 600}}},
      {10, {{4, 1}, {7, 1}, {9, 1}}, {{4, 4}, {7, 3}, {9, 3}}},
      {1, {{0, 1}, {1, 2}}, {{0, 0}, {1, 1}}},
      {5, {{0, 0}, {1, 7}}, {{0, 0}, {1, 5}}},
      {5, {}, {}},
      {0, {{0, 7}}, {}},
      {5, {{0, 0}, {1, 0}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(campaign_split(c.amount, c.weights), c.shares) << c.amount;
}

// The start is inside the window and the end outside. When the start is later than the end the
// window wraps, so 22:00 to 02:00 takes minutes from 1320 on and up to 119. Equal ends, unreadable
// times and an empty day list set no limit. A day of 6.9 counts as 6. Where days and a window are
// both given, both must hold.
TEST(CampaignRule, TimeGatesUseTheLocalWeekdayAndAWindowThatMayCrossMidnight) {
  const std::vector<CampaignLine> cart = {line(1, 1000)};
  constexpr std::string_view kNight =
      R"({"time":{"start":"22:00","end":"02:00"},"discount":{"kind":"amount","value":100}})";
  struct Case {
    std::string_view rule;
    CampaignClock clock;
    bool applies;
  } cases[] = {
      {kNight, {5, 23 * 60 + 30}, true},
      {kNight, {5, 1 * 60 + 59}, true},
      {kNight, {5, 2 * 60}, false},
      {kNight, {5, 21 * 60 + 59}, false},
      {R"({"time":{"start":"10:00","end":"12:00"},"discount":{"kind":"amount","value":100}})", {5, 12 * 60}, false},
      {R"({"time":{"start":"10:00","end":"12:00"},"discount":{"kind":"amount","value":100}})", {5, 10 * 60}, true},
      {R"({"time":{"start":"10:00","end":"10:00"},"discount":{"kind":"amount","value":100}})", {5, 3 * 60}, true},
      {R"({"time":{"start":"9:5","end":"24:00"},"discount":{"kind":"amount","value":100}})", {5, 3 * 60}, true},
      {R"({"time":{"days":[6,7]},"discount":{"kind":"amount","value":100}})", {6, 0}, true},
      {R"({"time":{"days":[6,7]},"discount":{"kind":"amount","value":100}})", {7, 0}, true},
      {R"({"time":{"days":[6,7]},"discount":{"kind":"amount","value":100}})", {5, 0}, false},
      {R"({"time":{"days":[" 5 ", 6.9]},"discount":{"kind":"amount","value":100}})", {6, 0}, true},
      {R"({"time":{"days":[]},"discount":{"kind":"amount","value":100}})", {3, 0}, true},
      {R"({"time":{"days":[6],"start":"22:00","end":"02:00"},"discount":{"kind":"amount","value":100}})",
       {6, 23 * 60},
       true},
      {R"({"time":{"days":[6],"start":"22:00","end":"02:00"},"discount":{"kind":"amount","value":100}})",
       {5, 23 * 60},
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(priced(c.rule, cart, c.clock) != "none", c.applies) << c.rule << " " << c.clock.minute;
  }
}

// Amount and percent stop at the eligible total: 5000 off 3000 gives 3000, and 150% of 666 gives
// 666. 10% of 666 is 66.6 and rounds to 67, while 0.01% of 1000 rounds to nothing and yields no
// outcome.
TEST(CampaignRule, EachKindPricesTheEligibleLines) {
  const std::vector<CampaignLine> three = {line(1, 1000), line(1, 1000), line(1, 1000)};
  const std::vector<CampaignLine> two333 = {line(1, 333), line(1, 333)};
  // Bogo counts units across lines and frees the cheapest: 7 units at buy 3, free 1 make two full
  // groups, so 3000 and 4000 are free, listed cheapest first rather than in cart order. At equal
  // prices the earlier line gives its units first. A free quantity that reaches the buy quantity,
  // as in 2 and 2, voids the rule.
  struct Case {
    std::string_view rule;
    std::vector<CampaignLine> lines;
    std::string outcome;
  } cases[] = {
      {R"({"discount":{"kind":"amount","value":5000}})", three, "3000 = 0:1000 1:1000 2:1000"},
      {R"({"discount":{"kind":"amount","value":" 500 "}})", {line(1, 1000), line(3, 1000)}, "500 = 0:125 1:375"},
      {R"({"discount":{"kind":"amount","value":0}})", three, "none"},
      {R"({"discount":{"kind":"amount","value":-5}})", three, "none"},
      {R"({"discount":{"kind":"percent","value":15}})", three, "450 = 0:150 1:150 2:150"},
      {R"({"discount":{"kind":"percent","value":10}})", two333, "67 = 0:34 1:33"},
      {R"({"discount":{"kind":"percent","value":150}})", two333, "666 = 0:333 1:333"},
      {R"({"discount":{"kind":"percent","value":"12.5"}})", {line(1, 1000)}, "125 = 0:125"},
      {R"({"discount":{"kind":"percent","value":0.01}})", {line(1, 1000)}, "none"},
      {R"({"discount":{"kind":"bogo","buy_qty":3,"free_qty":1}})", {line(2, 5000), line(2, 3000)}, "3000 = 1:3000"},
      {R"({"discount":{"kind":"bogo","buy_qty":3,"free_qty":1}})",
       {line(3, 4000), line(3, 5000), line(1, 3000)},
       "7000 = 2:3000 0:4000"},
      {R"({"discount":{"kind":"bogo","buy_qty":2,"free_qty":1}})", {line(2, 1000), line(2, 1000)}, "2000 = 0:2000"},
      {R"({"discount":{"kind":"bogo","buy_qty":2,"free_qty":1}})", {line(1, 1000)}, "none"},
      {R"({"discount":{"kind":"bogo","buy_qty":2,"free_qty":2}})", {line(9, 1000)}, "none"},
      {R"({"discount":{"kind":"bogo","buy_qty":1,"free_qty":3}})", {line(9, 1000)}, "none"},
      {R"({"discount":{"kind":"Amount","value":100}})", three, "none"},
      {R"({"discount":{"kind":5,"value":100}})", three, "none"},
      {R"({"discount":"amount"})", three, "none"},
      {R"({"min_subtotal":100})", three, "none"},
      {R"([1,2])", three, "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(priced(c.rule, c.lines), c.outcome) << c.rule;

  // A quantity of millions is priced without enumerating its units.
  EXPECT_EQ(priced(R"({"discount":{"kind":"bogo","buy_qty":3,"free_qty":1}})", {line(3'000'000, 2)}),
            "2000000 = 0:2000000");
}

TEST(CampaignRule, TheMinimumAndTheCapBoundTheDiscount) {
  const std::vector<CampaignLine> cart = {line(1, 4000), line(1, 6000)};
  constexpr std::string_view kCapped = R"({"max_discount":1000,"discount":{"kind":"percent","value":15}})";
  // 15% of 10000 is 1500, cut to 1000 and shared 4 to 6. Further down, a negative cap counts as no
  // cap.
  EXPECT_EQ(priced(kCapped, cart), "1000 = 0:400 1:600");
  EXPECT_EQ(priced(R"({"max_discount":2000,"discount":{"kind":"percent","value":15}})", cart), "1500 = 0:600 1:900");
  EXPECT_EQ(priced(R"({"max_discount":-1,"discount":{"kind":"percent","value":15}})", cart), "1500 = 0:600 1:900");

  constexpr std::string_view kMinimum = R"({"min_subtotal":12000,"discount":{"kind":"amount","value":100}})";
  // The minimum is inclusive and is held against the given subtotal, not the 10000 the lines add
  // up to.
  EXPECT_EQ(priced(kMinimum, cart, kFriday1405, 12000), "100 = 0:40 1:60");
  EXPECT_EQ(priced(kMinimum, cart, kFriday1405, 11999), "none");

  // Free units priced above what the eligible lines are worth: the cap is the eligible subtotal.
  EXPECT_EQ(priced(R"({"discount":{"kind":"bogo","buy_qty":3,"free_qty":2}})", {line(2, 1000), line(1, -1500)}),
            "500 = 1:0 0:500");
}

// Either list can match a line, and uids compare exactly, so ITEM-A misses item-a. An empty uid in
// the rule doesn't match the third line's empty one. A scope without usable uids, such as [] with
// [1] or a plain string, covers the whole cart.
TEST(CampaignRule, TheScopeMatchesByUidAndRefusesLocalIds) {
  const std::vector<CampaignLine> cart = {line(1, 1000, "item-a", "cat-x"), line(1, 2000, "item-b", "cat-y"),
                                          line(1, 4000, "", "")};
  struct Case {
    std::string_view scope;
    std::string outcome;
  } cases[] = {
      {R"({"menu_item_uids":["item-b"]})", "200 = 1:200"},
      {R"({"category_uids":["cat-x"],"menu_item_uids":[""]})", "100 = 0:100"},
      {R"({"category_uids":["cat-x","cat-y",""]})", "300 = 0:100 1:200"},
      {R"({"menu_item_uids":["ITEM-A"]})", "none"},
      {R"({"menu_item_uids":[],"category_uids":[1]})", "700 = 0:100 1:200 2:400"},
      {R"("everything")", "700 = 0:100 1:200 2:400"},
  };
  for (const auto& c : cases) {
    std::string rule = fmt::format(R"({{"scope":{},"discount":{{"kind":"percent","value":10}}}})", c.scope);
    EXPECT_EQ(priced(rule, cart), c.outcome) << c.scope;
  }

  testing::ScopedLogCapture logs;
  // Local ids are refused with a warning; reading them as no scope would discount the whole cart.
  EXPECT_EQ(priced(R"({"scope":{"category_ids":[4]},"discount":{"kind":"percent","value":10}})", cart), "none");
  // The logged rule is written from the parsed JSON, which is why discount precedes scope here.
  EXPECT_EQ(logs.messages(log::Level::warn),
            std::vector<std::string>{"kampanya kapsami cozulemedi, indirim uygulanmiyor: rule="
                                     R"({"discount":{"kind":"percent","value":10},"scope":{"category_ids":[4]}})"});
  EXPECT_EQ(priced(R"({"scope":{"menu_item_uids":["nope"]},"discount":{"kind":"percent","value":10}})", cart), "none");
  // Still one: a uid that matches nothing is a normal miss and logs no warning.
  EXPECT_EQ(logs.messages(log::Level::warn).size(), 1u);
}

}  // namespace
}  // namespace morvika::pos
