/*
 * Checks the sums of payments, counter orders, refunds, account credits and drawer movements over
 * a time window. The tests write rows around a window that includes its start and leaves out its
 * end, then compare rounded lira totals; a missing end leaves the window open. The last checks
 * combine the single sums into the cash flow and the amount expected in the drawer.
 */
#include "pos/cash/window_sums.hpp"

#include <gtest/gtest.h>

#include "support/drawer_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kFrom = "2025-03-07T06:00:00+00:00";
constexpr std::string_view kTo = "2025-03-07T12:00:00+00:00";

class WindowSums : public ::testing::Test {
 protected:
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
};

TEST_F(WindowSums, PaymentTotalsPerMethodAndChecksCountedOnce) {
  // Empty tables give zeros, not an error.
  EXPECT_EQ(payment_totals_in_range(*db, kFrom, kTo).value(), PaymentTotals{});
  EXPECT_EQ(cash_sales_in_range(*db, kFrom, std::nullopt).value(), 0.0);

  // Two payments of 0.105 must give 0.21: the sum is rounded, not each payment, which would give
  // 0.22. This one lies exactly on the start and counts.
  testing::insert_payment(*db, 1, "nakit", 0.105, kFrom);
  testing::insert_payment(*db, 1, "nakit", 0.105, "2025-03-07T07:00:00.250+00:00");
  testing::insert_payment(*db, 1, "kart", 100.0, "2025-03-07T11:59:59.999999+00:00");
  testing::insert_payment(*db, 2, "meal_card", 30.0, "2025-03-07T08:00:00+00:00");
  testing::insert_payment(*db, 2, "account", 12.5, "2025-03-07T08:00:00+00:00");
  testing::insert_payment(*db, 3, "online", 7.25, "2025-03-07T09:00:00+00:00");
  // A method without a field of its own stays out of the total too: 0.21 + 100 + 30 + 12.50 + 7.25
  // = 149.96.
  testing::insert_payment(*db, 3, "havale", 1000.0, "2025-03-07T09:00:00+00:00");
  // Outside [from, to): just before the start, and exactly at the end.
  testing::insert_payment(*db, 4, "nakit", 500.0, "2025-03-07T05:59:59.999+00:00");
  testing::insert_payment(*db, 5, "nakit", 600.0, kTo);

  PaymentTotals t = payment_totals_in_range(*db, kFrom, kTo).value();
  EXPECT_EQ(to_text(write_record(t)),
            R"({"total":149.96,"cash":0.21,"card":100.0,"meal_card":30.0,"account":12.5,"online":7.25,)"
            R"("session_count":3})");
  // An open end takes the payment made at the closed window's end as well.
  EXPECT_EQ(payment_totals_in_range(*db, kFrom, std::nullopt).value().cash, 600.21);
}

TEST_F(WindowSums, CounterCashCountsWhenPaidAndSumsOfTheOtherTables) {
  using testing::OrderRow;
  // Created before the window and paid in it; created in it and paid after it; paid at once in it.
  testing::insert_order(
      *db, OrderRow{.created_at = "2025-03-07T05:00:00+00:00", .total = 40.0, .paid_at = "2025-03-07T07:00:00+00:00"});
  testing::insert_order(
      *db, OrderRow{.created_at = "2025-03-07T11:00:00+00:00", .total = 70.0, .paid_at = "2025-03-07T12:30:00+00:00"});
  // A split payment counts with its cash part, 15.125; the next one has no cash part recorded and
  // adds nothing, nor does the order without a method.
  testing::insert_order(*db, OrderRow{.created_at = "2025-03-07T09:00:00+00:00",
                                      .total = 40.0,
                                      .payment_method = "parcali",
                                      .cash_amount = 15.125});
  testing::insert_order(
      *db, OrderRow{.created_at = "2025-03-07T09:00:00+00:00", .total = 40.0, .payment_method = "parcali"});
  testing::insert_order(*db, OrderRow{.created_at = "2025-03-07T09:00:00+00:00", .total = 9.0, .payment_method = {}});
  testing::insert_payment(*db, 1, "nakit", 10.0, "2025-03-07T10:00:00+00:00", 2.5);
  testing::insert_payment(*db, 1, "kart", 10.0, "2025-03-07T10:00:00+00:00", 4.0);
  // 40 + 15.125 + 10 = 65.125, rounded to 65.13. The order of 70 was created in the window but
  // paid at 12:30, so it joins when the end is open.
  EXPECT_EQ(cash_sales_in_range(*db, kFrom, kTo).value(), 65.13);
  EXPECT_EQ(cash_sales_in_range(*db, kFrom, std::nullopt).value(), 135.13);
  // The tip of 4.00 on the card payment isn't drawer cash.
  EXPECT_EQ(cash_tips_in_range(*db, kFrom, kTo).value(), 2.5);

  // Refunds are written in cents and summed in lira: 1250 is 12.50.
  testing::insert_refund(*db, 1250, "nakit", "2025-03-07T07:00:00+00:00");
  testing::insert_refund(*db, 1, "nakit", "2025-03-07T13:00:00+00:00");
  EXPECT_EQ(cash_refunds_in_range(*db, kFrom, kTo).value(), 12.5);
  EXPECT_EQ(cash_refunds_in_range(*db, kFrom, std::nullopt).value(), 12.51);

  testing::insert_ar_transaction(*db, "credit", 30.0, "nakit", "2025-03-07T07:00:00+00:00");
  // The same credit with the last argument false is left out of the sum.
  testing::insert_ar_transaction(*db, "credit", 30.0, "nakit", "2025-03-07T07:00:00+00:00", false);
  EXPECT_EQ(ar_cash_collected_in_range(*db, kFrom, kTo).value(), 30.0);

  ASSERT_TRUE(
      db->exec("INSERT INTO cash_movements(kind, amount, reason, day_session_id, created_at) VALUES"
               "('paid_in', 50, 'kasa_takviye', 1, '2025-03-07T07:00:00+00:00'),"
               "('paid_out', 12.25, 'tedarikci_odeme', 1, '2025-03-07T08:00:00+00:00'),"
               "('paid_out', 100, 'cross_day_refund', 1, '2025-03-07T08:00:00+00:00')"));
  // 50 − 12.25 − 100 = −62.25: a cross_day_refund counts like other money paid out.
  EXPECT_EQ(cash_movements_net_in_range(*db, kFrom, kTo).value(), -62.25);

  // 135.13 sold + 30 AR + 2.5 tips − 62.25 moved − 12.51 refunded.
  EXPECT_EQ(cash_flow_in_range(*db, kFrom).value(), 92.87);
  DrawerCash drawer = drawer_cash_since(*db, kFrom).value();
  // The argument is added to the flow: 100 + 92.87.
  EXPECT_EQ(drawer.expected(100.0), 192.87);
}

}  // namespace
}  // namespace morvika::pos
