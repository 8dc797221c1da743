#include "pos/reports/vat_breakdown.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "pos/store/meta.hpp"
#include "support/pos_fixture.hpp"
#include "support/report_rows.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

using testing::add_item;
using testing::add_order;
using testing::ReportItem;
using testing::ReportOrder;

// 2025-03-07 in Istanbul runs from 2025-03-06T21:00:00Z to 2025-03-07T21:00:00Z.
constexpr std::string_view kDay = "2025-03-07";

class VatBreakdownTest : public ::testing::Test {
 protected:
  // An order of the day with one line per (gross, rate); a rate of none leaves the line's rate NULL.
  std::int64_t order(ReportOrder o, std::vector<std::pair<double, std::optional<double>>> lines,
                     std::int64_t campaign_cents_each = 0) {
    auto id = add_order(*db, o);
    for (auto [gross, rate] : lines)
      add_item(*db, id, {.line_total = gross, .vat_rate = rate, .campaign_cents = campaign_cents_each});
    // Shares on the lines are an automatic campaign's.
    if (campaign_cents_each > 0) {
      EXPECT_TRUE(db->run("UPDATE orders SET discount_type = 'kampanya' WHERE local_id = ?1", id));
    }
    return id;
  }
  void refund(std::string_view day, std::optional<std::string_view> vat_json) {
    ASSERT_TRUE(
        db->run("INSERT INTO refunds(order_local_id, day, created_at, amount_cents, method, scope, "
                "vat_breakdown_json) VALUES(1, ?1, '2025-03-07T12:00:00+00:00', 100, 'nakit', 'full', ?2)",
                day, vat_json));
  }
  Result<std::vector<VatBucket>> breakdown(bool net = false) { return vat_breakdown_for_days(*db, kDay, kDay, net); }

  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
};

TEST_F(VatBreakdownTest, OnlyTheSalesOfTheRangeCountEachLineAtItsRateOrTheDefault) {
  EXPECT_EQ(breakdown().value(), std::vector<VatBucket>{});

  order({}, {{118, 18}, {50, 18}, {110, std::nullopt}});
  // A line without a rate takes the quick-sale rate when it is a number of at least 0, else 10.
  // A check's orders fall on the day it was paid, whenever they were sent: one sent the evening before counts
  // here, one paid the next day there; an open (carried) check counts nowhere, and a written-off one only with
  // what it collected (1.00 here, at its rate).
  auto table_order = [&](std::int64_t check, std::string created_at,
                         std::vector<std::pair<double, std::optional<double>>> lines) {
    return order({.session = check, .queue_no = std::nullopt, .day = std::nullopt, .created_at = std::move(created_at)},
                 std::move(lines));
  };
  auto check = [&](testing::ReportCheck c, std::optional<std::string> paid_on) {
    auto id = testing::add_check(*db, c);
    if (paid_on) testing::add_payment(*db, {.session = id, .amount = 1, .settled_day = *paid_on});
    return id;
  };
  table_order(check({}, std::string(kDay)), "2025-03-06T20:55:00+00:00", {{100, 20}, {0.5, 0}});
  table_order(check({.settled_day = "2025-03-08"}, "2025-03-08"), "2025-03-07T20:55:00+00:00", {{1000, 20}});
  table_order(check({.status = "open", .settled_day = std::nullopt, .closed_at = std::nullopt}, std::nullopt),
              "2025-03-07T10:00:00+00:00", {{1000, 20}});
  table_order(check({.status = "written_off"}, std::string(kDay)), "2025-03-07T10:00:00+00:00", {{1000, 20}});
  order({.day = "2025-03-08"}, {{1000, 20}});
  order({.status = "void"}, {{1000, 20}});
  order({.source = "personel"}, {{1000, 20}});
  order({.source = "bedelsiz"}, {{1000, 20}});
  order({.payment_status = "unpaid"}, {{1000, 20}});
  auto with_void_line = order({.payment_status = "paid"}, {{20, 20}});
  add_item(*db, with_void_line, {.line_total = 1000, .vat_rate = 20, .status = "void"});

  std::vector<VatBucket> expected{
      {0, 0.5, 0, 0.5}, {10, 100, 10, 110}, {18, 142.37, 25.63, 168}, {20, 100.83, 20.17, 121}};
  EXPECT_EQ(breakdown().value(), expected);

  for (auto [setting, rate] : {std::pair{"8", 8.0}, {"-1", 10.0}, {"yirmi", 10.0}, {"0", 0.0}}) {
    ASSERT_TRUE(meta_set(*db, "quick_sale_vat_rate", setting));
    auto buckets = breakdown().value();
    EXPECT_TRUE(std::ranges::any_of(buckets, [&](const VatBucket& b) { return b.rate == rate && b.gross >= 110; }))
        << setting;
  }

  // The next day alone holds its own order and the check paid on it.
  EXPECT_EQ(vat_breakdown_for_days(*db, "2025-03-08", "2025-03-08", false).value(),
            (std::vector<VatBucket>{{20, 1666.67, 333.33, 2000}}));
  auto bad = vat_breakdown_for_days(*db, "2025-02-30", kDay, false);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().chain().starts_with("gecersiz gun anahtari: 2025-02-30")) << bad.error().chain();
}

TEST_F(VatBreakdownTest, OrderDiscountsAreCappedAndACampaignTakesEachRatesOwnShare) {
  // 50.00 off 110 at 10 % and 120 at 20 %, spread by gross, and an order whose discount exceeds its sum.
  order({.discount_applied = 23}, {{110, 10}, {120, 20}});
  order({.discount_applied = 500}, {{40, 10}, {60, 20}});
  // A campaign of 2.50 on each line: the order discount of 30 is not spread as well.
  order({.discount_applied = 30}, {{10, 10}, {20, 20}}, 250);
  EXPECT_EQ(breakdown().value(), (std::vector<VatBucket>{{10, 96.82, 9.68, 106.5}, {20, 104.58, 20.92, 125.5}}));
  // By net bases the 20 % rate takes a little more of the discount.
  EXPECT_EQ(breakdown(true).value(), (std::vector<VatBucket>{{10, 96.36, 9.64, 106}, {20, 105, 21, 126}}));
}

TEST(VatBreakdown, AChecksBoxMenuAllowanceAndServiceChargeAreSpreadOverItsOrders) {
  // Two box menus at 10 % that each include one drink; one drink at 20 % on the check: 10.00 allowance.
  testing::PosFixture pos;
  pos.menu_item({.id = 10, .name = "Burger Menü", .price = 10, .vat_rate = 10, .is_box_menu = true});
  pos.menu_item({.id = 20, .name = "Kola", .price = 10, .vat_rate = 20});
  pos.bundle(10, 20, 1);
  auto check = pos.open_check();
  pos.insert_order(check, {.lines = {pos.line(10), pos.line(20)}});
  pos.insert_order(check, {.lines = {pos.line(10)}});
  auto db = pos.lock();
  ASSERT_TRUE(db->run("UPDATE order_items SET vat_rate = CASE menu_item_id WHEN 20 THEN 20 ELSE 10 END"));
  ASSERT_TRUE(db->run("UPDATE sessions SET service_charge = 1 WHERE local_id = ?1", check));
  // Paid and closed on the day, which puts the check's orders on it.
  ASSERT_TRUE(
      db->run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day) "
              "VALUES(?1, 'nakit', 21, '2025-03-07T10:00:00+00:00', ?2)",
              check, kDay));
  ASSERT_TRUE(db->run("UPDATE sessions SET status = 'closed', closed_at = '2025-03-07T10:00:00+00:00', settled_day = ?2 "
                      "WHERE local_id = ?1",
                      check, kDay));

  // 10.00 taken off 10/10/10 by gross amounts leaves 6.67 each; the 1.00 charge adds 0.33, 0.33 and 0.34.
  EXPECT_EQ(vat_breakdown_for_days(*db, kDay, kDay, false).value(),
            (std::vector<VatBucket>{{10, 12.74, 1.27, 14.01}, {20, 5.83, 1.17, 7}}));
  // An allowance that cannot be computed counts as none: the charge alone, 10.33/10.33/10.34.
  ASSERT_TRUE(db->exec("ALTER TABLE menu_item_bundles RENAME TO menu_item_bundles_gone"));
  EXPECT_EQ(vat_breakdown_for_days(*db, kDay, kDay, false).value(),
            (std::vector<VatBucket>{{10, 18.79, 1.88, 20.67}, {20, 8.61, 1.72, 10.33}}));
}

TEST_F(VatBreakdownTest, RefundsOfTheRangeAreTakenOffAtTheirRatesEvenBelowZero) {
  order({}, {{100, 10}, {50, 20}});
  refund(kDay, R"([{"rate":10,"gross":30},{"rate":1,"gross":5}])");
  refund(kDay, R"([{"gross":20},{"rate":"20","gross":"7"}])");  // no numeric rate: 10; no numeric gross: 0
  refund(kDay, R"([{"rate":20,"gross":80}])");                  // more than the rate sold
  refund(kDay, R"({"rate":10,"gross":30})");                    // not an array: skipped
  refund(kDay, "bozuk");
  refund(kDay, std::nullopt);
  refund("2025-03-08", R"([{"rate":10,"gross":50}])");
  // A rate given back beyond what the day sold at it stays below zero, so that the rates add up to the day's
  // net: 150.00 sold less 135.00 refunded.
  std::vector<VatBucket> expected{{1, -4.95, -0.05, -5}, {10, 45.45, 4.55, 50}, {20, -25, -5, -30}};
  const auto buckets = breakdown().value();
  EXPECT_EQ(buckets, expected);
  double gross = 0;
  for (const auto& b : buckets) gross += b.gross;
  EXPECT_DOUBLE_EQ(gross, 15);
}

}  // namespace
}  // namespace morvika::pos
