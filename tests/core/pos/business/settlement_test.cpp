/*
 * Checks how the money of a period is divided between businesses into cash and non-cash. Tests
 * insert orders, table payments and refunds, and figures builds the settlement and reduces each
 * row to its business and two amounts in cents. Counter orders are split by their own payment
 * amounts, table checks by the payments of their session, and refunds are then subtracted. Amounts
 * booked on account enter neither column.
 */
#include "pos/business/settlement.hpp"

#include <gtest/gtest.h>

#include "support/drawer_fixture.hpp"
#include "support/sale_fixture.hpp"
#include "support/test_store.hpp"
#include "util/json.hpp"
#include "util/record.hpp"

namespace morvika::pos {
namespace {

using testing::RefundRow;
using testing::Sale;
using testing::SaleLine;

constexpr const char* kFrom = "2025-03-10T00:00:00+00:00";
constexpr const char* kTo = "2025-03-10T23:59:59+00:00";

SaleLine line(std::int64_t business, double total, std::optional<std::int64_t> menu_item = std::nullopt) {
  SaleLine l;
  l.business_id = business;
  l.line_total = total;
  l.menu_item_id = menu_item;
  return l;
}

// (business, cash, non-cash) of each row.
using Figures = std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>>;

class Settlement : public ::testing::Test {
 protected:
  static Figures figures(db::Db& db) {
    auto rows = business_settlement_build(db, kFrom, kTo);
    // On failure the error is reported here and an empty list is used below, so the test goes on
    // without reading a missing value.
    EXPECT_TRUE(rows) << rows.error().chain();
    Figures out;
    for (const auto& r : rows.value_or(std::vector<BusinessSettlementRow>{}))
      out.emplace_back(r.business_id, r.cash_cents, r.non_cash_cents);
    return out;
  }
  testing::TestStore store;
};

TEST_F(Settlement, AnEmptyPeriodHasNoRows) {
  auto db = store.lock();
  EXPECT_EQ(figures(*db), Figures{});
}

// Cents that do not divide evenly go to the smallest business ids first, whatever the line order.
// Cash of 100 over three equal lines gives 34, 33, 33, and 1400 by card gives 467, 467, 466.
// Business 2 then gets the 200 of the free order, hence 667.
TEST_F(Settlement, ACounterOrderIsSplitByItsLines) {
  auto db = store.lock();
  Sale s;
  s.lines = {line(3, 5), line(1, 5), line(2, 5)};
  s.cash_amount = 1;
  s.card_amount = 14;
  testing::insert_sale(*db, s);
  // Orders outside the sales add nothing, whatever they were paid.
  for (auto [source, status] : {std::pair{"personel", ""}, {"bedelsiz", ""}, {"pos", "unpaid"}}) {
    Sale other = s;
    other.source = source;
    // An empty text leaves the payment status of the copied sale as it is.
    if (*status) other.payment_status = status;
    testing::insert_sale(*db, other);
  }
  // An order whose lines are all free gives its money to its smallest business.
  Sale free_items;
  free_items.lines = {line(3, 0), line(2, 0)};
  free_items.meal_card_amount = 2;
  testing::insert_sale(*db, free_items);
  EXPECT_EQ(figures(*db), (Figures{{1, 34, 467}, {2, 33, 667}, {3, 33, 466}}));
}

// The check holds 60 for business 1 and 40 for business 2, so each method is split 60 to 40. Cash
// of 7000 gives 4200 and 2800; card and online together make 3000 and give 1800 and 1200.
TEST_F(Settlement, TablePaymentsAreSplitOverTheCheckLines) {
  auto db = store.lock();
  Sale first;
  first.session_local_id = 5;
  first.lines = {line(1, 60)};
  // The order carries no payment method itself; the money comes from the payment rows of its
  // session.
  first.payment_method = std::nullopt;
  testing::insert_sale(*db, first);
  // The copy keeps session 5, which puts both orders on the same check.
  Sale second = first;
  second.lines = {line(2, 40)};
  testing::insert_sale(*db, second);
  testing::insert_payment(*db, 5, "nakit", 70, "2025-03-10T12:00:00+00:00");
  testing::insert_payment(*db, 5, "kart", 20, "2025-03-10T12:00:00+00:00");
  testing::insert_payment(*db, 5, "online", 10, "2025-03-10T12:00:00+00:00");
  testing::insert_payment(*db, 5, "account", 50, "2025-03-10T12:00:00+00:00");
  testing::insert_payment(*db, 5, "nakit", 500, "2025-03-09T12:00:00+00:00");  // before the period
  // A check without lines: its money belongs to nobody. A check paid only on account is skipped.
  testing::insert_payment(*db, 6, "nakit", 25, "2025-03-10T12:00:00+00:00");
  Sale on_account = first;
  on_account.session_local_id = 7;
  on_account.lines = {line(9, 10)};
  testing::insert_sale(*db, on_account);
  testing::insert_payment(*db, 7, "account", 10, "2025-03-10T12:00:00+00:00");
  // Business 9 sold on the account-only check: it has a row, with nothing in it.
  EXPECT_EQ(figures(*db), (Figures{{1, 4200, 1800}, {2, 2800, 1200}, {9, 0, 0}}));
}

// Amounts can go below zero, since a refund counts in its own period even if the sale lies before
// it.
TEST_F(Settlement, RefundsComeOffByMethod) {
  auto db = store.lock();
  Sale s;
  s.lines = {line(2, 50, 9)};
  s.created_at = "2025-03-01T10:00:00+00:00";  // sold before the period: only the refunds count
  std::int64_t order = testing::insert_sale(*db, s);
  testing::insert_refund_row(*db, {.order_local_id = order, .amount_cents = 2000, .method = "nakit"});
  testing::insert_refund_row(*db, {.order_local_id = order, .amount_cents = 300, .method = "kart"});
  testing::insert_refund_row(*db, {.order_local_id = order, .amount_cents = 900, .method = "account"});
  // A partial refund follows its listed lines. Item 77 is not on this order, so the 150 falls to
  // business 1 and not to 2, which sold the order.
  testing::insert_refund_row(*db, {.order_local_id = order,
                                   .amount_cents = 150,
                                   .method = "meal_card",
                                   .scope = "partial",
                                   .lines_json = R"([{"name":"x","qty":1,"amount":1.5,"menu_item_id":77}])"});
  EXPECT_EQ(figures(*db), (Figures{{1, 0, -150}, {2, -2000, -300}}));
}

// Without an end the period stays open. The 2000 in cash is split evenly, and business 7, which
// has no record, still gets its share under a substitute name.
TEST_F(Settlement, RowsNameTheirBusiness) {
  auto db = store.lock();
  Sale s;
  s.lines = {line(1, 10), line(7, 10)};
  s.cash_amount = 20;
  testing::insert_sale(*db, s);
  auto rows = business_settlement_build(*db, kFrom, std::nullopt).value();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(
      to_text(write_record(rows[0])),
      R"({"business_id":1,"name":"İşletme 1","short_code":"A","color":"#C2612D","cash_cents":1000,"non_cash_cents":0})");
  // The literal needs its own delimiter, because the name ends in a bracket followed by a quote,
  // which would close a plain raw string.
  EXPECT_EQ(
      to_text(write_record(rows[1])),
      R"j({"business_id":7,"name":"Bilinmeyen (7)","short_code":"?","color":"#888888","cash_cents":1000,"non_cash_cents":0})j");
}

}  // namespace
}  // namespace morvika::pos
