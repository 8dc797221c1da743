/*
 * Checks how the cents of a stored refund are divided among the businesses whose lines are on the
 * order. split_after writes the order, its earlier refunds and then the refund under test into a
 * fresh store, and the split is worked out from those rows given only the refund's id. Two tables
 * of cases go through it: one for the choice between splitting by named lines and splitting in
 * proportion, one for what earlier refunds and discounts leave as the measure.
 */
#include "pos/refunds/refund_split.hpp"

#include <gtest/gtest.h>

#include "support/sale_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

using testing::RefundRow;
using testing::Sale;
using testing::SaleLine;

// Name and discount stay at the fixture's defaults, so a case that needs either one builds its
// SaleLine directly.
SaleLine line(std::int64_t business, double total, std::optional<std::int64_t> menu_item = std::nullopt,
              std::string status = "sent") {
  SaleLine l;
  l.business_id = business;
  l.line_total = total;
  l.menu_item_id = menu_item;
  l.status = std::move(status);
  return l;
}

// The split of `refund` of an order of `lines`, stored after the order's `earlier` refunds.
Result<std::vector<RefundShare>> split_after(const std::vector<SaleLine>& lines, std::vector<RefundRow> earlier,
                                             RefundRow refund) {
  // Each call gets its own store, so row ids start over; the case that names item_local_id 2
  // relies on that to mean the order's second line.
  testing::TestStore store;
  auto db = store.lock();
  Sale sale;
  sale.lines = lines;
  const std::int64_t order = testing::insert_sale(*db, sale);
  for (RefundRow& row : earlier) {
    // The order's id is known only after its insert, so any order_local_id a case's row held is
    // overwritten.
    row.order_local_id = order;
    testing::insert_refund_row(*db, row);
  }
  refund.order_local_id = order;
  return refund_split_by_business(*db, testing::insert_refund_row(*db, refund));
}

TEST(RefundSplit, SharesOfEachKindOfRefund) {
  using Shares = std::vector<RefundShare>;
  struct Case {
    const char* what;
    std::vector<SaleLine> lines;
    // In cents, while the amounts inside lines_json are in currency units: 10.0 there is 1000
    // here.
    std::int64_t amount_cents;
    const char* scope;
    // A line finds its business by item_local_id, by menu item or by name. One with no menu item
    // and no matching name sends the whole refund to the proportional split, as do an empty list
    // and a text with a repeated key. A menu item the order never had does not: its amount goes to
    // a share without a business.
    const char* lines_json;
    // Shares stand in ascending business order, the one without a business first. They add up to
    // amount_cents, unless the order has no live line and there are no shares. 1000 over three
    // equal businesses is 333 each, and the odd cent goes to business 1. Two lines of 12.5 cents
    // round to 13 each, one more than 25, so business 2 ends with 12.
    Shares expected;
  } cases[] = {
      {"full over 60/40",
       {line(1, 60), line(2, 40), line(2, 25, std::nullopt, "void")},
       1000,
       "full",
       "[]",
       {{1, 600}, {2, 400}}},
      {"full over three equal",
       {line(3, 10), line(1, 10), line(2, 10)},
       1000,
       "full",
       "[]",
       {{1, 334}, {2, 333}, {3, 333}}},
      {"all lines zero", {line(5, 0), line(3, 0)}, 1000, "full", "[]", {{3, 1000}, {5, 0}}},
      {"by lines, the difference to the last largest",
       {line(1, 5, 11), line(2, 5, 12)},
       25,
       "partial",
       R"([{"name":"A","qty":1,"amount":0.125,"menu_item_id":11},{"name":"B","qty":1,"amount":0.125,"menu_item_id":12}])",
       {{1, 13}, {2, 12}}},
      {"by lines, an item never on the order first",
       {line(2, 50, 9)},
       3000,
       "partial",
       R"([{"name":"A","qty":1,"amount":20.0,"menu_item_id":9},{"name":"B","qty":1,"amount":10.0,"menu_item_id":40}])",
       {{std::nullopt, 1000}, {2, 2000}}},
      {"by lines, a void line still names the business",
       {line(2, 50, 9, "void"), line(1, 50, 10)},
       500,
       "partial",
       R"([{"name":"A","qty":1,"amount":5.0,"menu_item_id":9}])",
       {{2, 500}}},
      {"a line without a menu item: proportional",
       {line(1, 60, 9), line(2, 40)},
       1000,
       "partial",
       R"([{"name":"A","qty":1,"amount":6.0,"menu_item_id":9},{"name":"B","qty":1,"amount":4.0,"menu_item_id":null}])",
       {{1, 600}, {2, 400}}},
      {"a line without a menu item that names one of the order's by its name: by lines",
       {line(1, 60, 9), SaleLine{.business_id = 2, .line_total = 40, .name = "B"}},
       1000,
       "partial",
       R"([{"name":"A","qty":1,"amount":2.0,"menu_item_id":9},{"name":"B","qty":1,"amount":8.0,"menu_item_id":null}])",
       {{1, 200}, {2, 800}}},
      {"a line named by its order line: that line's business",
       {line(1, 60, 9), line(2, 40, 9)},
       1000,
       "partial",
       R"([{"name":"A","qty":1,"amount":10.0,"menu_item_id":9,"item_local_id":2}])",
       {{2, 1000}}},
      {"no lines: proportional", {line(1, 60, 9), line(2, 40)}, 1000, "partial", "[]", {{1, 600}, {2, 400}}},
      {"lines that do not read: proportional",
       {line(1, 60, 9), line(2, 40)},
       1000,
       "partial",
       R"([{"name":"A","name":"B","menu_item_id":9}])",
       {{1, 600}, {2, 400}}},
      {"an order without non-void lines", {line(1, 60, 9, "void")}, 1000, "full", "[]", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto shares = split_after(c.lines, {},
                              RefundRow{.amount_cents = c.amount_cents, .scope = c.scope, .lines_json = c.lines_json});
    // Ends the test at the first error, before the result is dereferenced below.
    ASSERT_TRUE(shares) << shares.error().chain();
    EXPECT_EQ(*shares, c.expected);
  }
}

// The measure is what each business sold, less its discount and what earlier refunds took from it.
// With 60 and 40 sold and 50 already refunded from business 1, 10 and 40 are left, so 5000 splits
// into 1000 and 4000. Once nothing is left there is no ratio to take, and the 30 to 10 sold turns
// 20 cents into 15 and 5. A business with nothing left still gets an entry of 0.
TEST(RefundSplit, ARefundInProportionSplitsWhatEachBusinessHasLeft) {
  struct Case {
    const char* what;
    std::vector<SaleLine> lines;
    std::vector<RefundRow> earlier;
    std::int64_t amount_cents;
    std::vector<RefundShare> expected;
  } cases[] = {
      {"the rest after one business's line was refunded goes to the other",
       {line(1, 12.35, 11), line(2, 33.20, 12)},
       {{.amount_cents = 3320,
         .scope = "partial",
         .lines_json = R"([{"name":"Künefe","qty":1,"amount":33.2,"menu_item_id":12}])"}},
       1235,
       {{1, 1235}, {2, 0}}},
      {"after part of one business's line, by what each still has",
       {line(1, 60, 11), line(2, 40, 12)},
       {{.amount_cents = 5000,
         .scope = "partial",
         .lines_json = R"([{"name":"A","qty":1,"amount":50.0,"menu_item_id":11}])"}},
       5000,
       {{1, 1000}, {2, 4000}}},
      {"each business less its share of the order's discount",
       {SaleLine{.business_id = 1, .line_total = 60, .campaign_discount_cents = 2000}, line(2, 40)},
       {},
       8000,
       {{1, 4000}, {2, 4000}}},
      {"with nothing left anywhere, what each sold is the measure",
       {line(1, 30, 11), line(2, 10, 12)},
       {{.amount_cents = 4000,
         .scope = "partial",
         .lines_json = R"([{"name":"A","qty":1,"amount":30.0,"menu_item_id":11},)"
                       R"({"name":"B","qty":1,"amount":10.0,"menu_item_id":12}])"}},
       20,
       {{1, 15}, {2, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(split_after(c.lines, c.earlier, RefundRow{.amount_cents = c.amount_cents}).value(), c.expected);
  }
}

TEST(RefundSplit, AMissingRefundSplitsIntoNothingAndABrokenRowFails) {
  testing::TestStore store;
  auto db = store.lock();
  // An unknown refund id gives an empty success, not an error.
  EXPECT_EQ(refund_split_by_business(*db, 404).value(), std::vector<RefundShare>{});
  std::int64_t refund = testing::insert_refund_row(*db, RefundRow{.order_local_id = 1, .amount_cents = 100});
  // 1.5 keeps its fraction in the table, so it is no whole number of cents and the split fails
  // instead of rounding it.
  ASSERT_TRUE(db->run("UPDATE refunds SET amount_cents = 1.5 WHERE local_id = ?1", refund));
  EXPECT_FALSE(refund_split_by_business(*db, refund));
}

}  // namespace
}  // namespace morvika::pos
