#include "pos/business/distribution.hpp"

#include <gtest/gtest.h>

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

SaleLine line(std::int64_t business, double total, std::int64_t qty = 1) {
  SaleLine l;
  l.business_id = business;
  l.line_total = total;
  l.qty = qty;
  return l;
}

class Distribution : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = store.lock();
    ASSERT_TRUE(
        db->run("INSERT INTO businesses(id, name, short_code, color, is_active, sort_order, updated_at) "
                "VALUES(2, 'Bar', 'B', '#111111', 1, 1, '2025-01-01T00:00:00+00:00')"));
  }
  std::int64_t sale(Sale s) {
    auto db = store.lock();
    return testing::insert_sale(*db, s);
  }
  std::int64_t refund(RefundRow r) {
    auto db = store.lock();
    return testing::insert_refund_row(*db, r);
  }
  std::vector<BusinessBreakdownRow> breakdown(std::optional<std::string> to = kTo) {
    auto db = store.lock();
    auto rows = business_breakdown_build(*db, kFrom, to);
    EXPECT_TRUE(rows) << rows.error().chain();
    return rows.value_or(std::vector<BusinessBreakdownRow>{});
  }
  BusinessDistributionCheck verify() {
    auto db = store.lock();
    return business_distribution_verify(*db, kFrom, kTo).value();
  }
  testing::TestStore store;
};

TEST_F(Distribution, AnOrderDiscountIsSpreadByLineShare) {
  Sale s;
  s.lines = {line(1, 30, 2), line(2, 10)};
  s.lines[0].cost_cents = 800;
  s.discount_applied = 10;
  sale(s);
  auto rows = breakdown();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(to_text(write_record(rows[0])),
            R"({"business_id":1,"name":"İşletme 1","short_code":"A","color":"#C2612D","gross_cents":3000,)"
            R"("discount_cents":750,"net_cents":2250,"refund_cents":0,"cost_cents":800,"profit_cents":1450,"qty":2,)"
            R"("order_count":1,"unknown_cost_qty":0})");
  EXPECT_EQ(rows[1].business_id, 2);
  EXPECT_EQ(rows[1].name, "Bar");
  EXPECT_EQ(rows[1].discount_cents, 250);
  EXPECT_EQ(rows[1].net_cents, 750);
  EXPECT_EQ(rows[1].unknown_cost_qty, 1);
  EXPECT_TRUE(verify().ok);
}

TEST_F(Distribution, EachBusinessTakesItsPartOfTheCashRoundingAsOfTheDiscount) {
  // A counter sale of 62.40 (A) and 48.35 (B), 110.75 taken as 111.00 in cash; a card sale rounds nothing.
  sale(Sale{.lines = {line(1, 62.40), line(2, 48.35)}, .total = 111.00});
  sale(Sale{.lines = {line(1, 10), line(2, 10)}, .payment_method = "kart"});
  // A check of two orders closed in cash with 0.15 off: its first live order carries the rounding.
  std::int64_t check = 0;
  {
    auto db = store.lock();
    check = testing::insert_check(*db, "closed", 60.00);
    ASSERT_TRUE(
        db->run("UPDATE sessions SET cash_rounding_diff = -0.15, closed_at = '2025-03-10T12:00:00+00:00' "
                "WHERE local_id = ?1",
                check));
  }
  sale(Sale{.lines = {line(1, 20.15), line(2, 20)}, .session_local_id = check, .payment_method = std::nullopt});
  sale(Sale{.lines = {line(2, 20)}, .session_local_id = check, .payment_method = std::nullopt});

  const auto rows = breakdown();
  ASSERT_EQ(rows.size(), 2u);
  // A: 62.40 + 0.14 of the 0.25, 10, 20.15 − 0.08 of the −0.15; B: 48.35 + 0.11, 10, 20 − 0.07, 20.
  EXPECT_EQ(rows[0].net_cents, 6254 + 1000 + 2007);
  EXPECT_EQ(rows[1].net_cents, 4846 + 1000 + 1993 + 2000);
  EXPECT_EQ(rows[0].net_cents + rows[1].net_cents, 11100 + 2000 + 6000 - 0);
  EXPECT_EQ(rows[0].gross_cents + rows[1].gross_cents, 11075 + 2000 + 6015);
  EXPECT_TRUE(verify().ok);
}

// A check's service charge is sold by its businesses with their lines, shared by what each sold of the check after
// the discounts: of 57.00 (A 20.00 less 2.00 of the order's 3.00; B 10.00 less 1.00, and 30.00 on a second order)
// A takes 1.89 of the 6.00 and B 4.11, so the blocks add up to what the check came to. A counter sale has none.
TEST_F(Distribution, EachBusinessTakesItsPartOfItsCheckServiceCharge) {
  std::int64_t check = 0;
  {
    auto db = store.lock();
    check = testing::insert_check(*db, "closed", 63.00);
    ASSERT_TRUE(
        db->run("UPDATE sessions SET service_charge = 6.00, closed_at = '2025-03-10T12:00:00+00:00' WHERE local_id = ?1",
                check));
  }
  sale(Sale{.lines = {line(1, 20), line(2, 10)},
            .discount_applied = 3,
            .session_local_id = check,
            .payment_method = std::nullopt});
  sale(Sale{.lines = {line(2, 30)}, .session_local_id = check, .payment_method = std::nullopt});
  sale(Sale{.lines = {line(1, 10)}, .payment_method = "kart"});

  const auto rows = breakdown();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].net_cents, 1800 + 189 + 1000);
  EXPECT_EQ(rows[1].net_cents, 3900 + 411);
  EXPECT_EQ(rows[0].net_cents + rows[1].net_cents, 6300 + 1000);
  // The charge is no line and no discount: what the lines and discounts were still adds up.
  EXPECT_EQ(rows[0].gross_cents + rows[1].gross_cents, 7000);
  EXPECT_TRUE(verify().ok);
}

// What a check collected before it was written off (an interim payment) is in the takings though none of its
// lines is sold: its businesses take it by what they would have sold of it, 30.00 and 10.00 sharing 20.00 as
// 15.00 and 5.00. A payment taken after the window is not in it.
TEST_F(Distribution, AWrittenOffCheckCollectionIsSharedOverItsBusinesses) {
  std::int64_t check = 0;
  {
    auto db = store.lock();
    check = testing::insert_check(*db, "written_off", 40.00);
    for (auto [amount, at] : {std::pair{20.0, "2025-03-10T11:00:00+00:00"}, {8.0, "2025-03-11T11:00:00+00:00"}}) {
      ASSERT_TRUE(
          db->run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day) "
                  "VALUES(?1, 'kart', ?2, ?3, substr(?3, 1, 10))",
                  check, amount, at));
    }
  }
  sale(Sale{.lines = {line(1, 30), line(2, 10)}, .session_local_id = check, .payment_method = std::nullopt});

  const auto rows = breakdown();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].net_cents, 1500);
  EXPECT_EQ(rows[1].net_cents, 500);
  EXPECT_EQ(rows[0].gross_cents + rows[1].gross_cents, 0) << "no line of a written-off check is sold";
}

// A check's cash rounding goes with its first live order; a check that sold only what its guests ordered by QR
// keeps it with its first QR order, so that it is not lost from the blocks.
TEST_F(Distribution, ACheckOfQrOrdersAloneKeepsItsCashRounding) {
  std::int64_t by_qr = 0, mixed = 0;
  {
    auto db = store.lock();
    by_qr = testing::insert_check(*db, "closed", 134.15);
    mixed = testing::insert_check(*db, "closed", 30.00);
    for (auto [check, rounding] : {std::pair{by_qr, -0.07}, {mixed, -0.05}}) {
      ASSERT_TRUE(
          db->run("UPDATE sessions SET cash_rounding_diff = ?2, closed_at = '2025-03-10T12:00:00+00:00' "
                  "WHERE local_id = ?1",
                  check, rounding));
    }
    for (auto [check, order, total] : {std::tuple{by_qr, 7005, 134.15}, {by_qr, 7006, 20.0}, {mixed, 7007, 10.0}}) {
      ASSERT_TRUE(
          db->run("INSERT INTO session_remote_items(session_local_id, remote_order_id, name_snapshot, qty, "
                  "unit_price, line_total, business_id) VALUES(?1, ?2, 'Künefe', 1, ?3, ?3, 2)",
                  check, order, total));
    }
  }
  sale(Sale{.lines = {line(1, 20)}, .session_local_id = mixed, .payment_method = std::nullopt});

  const auto rows = breakdown();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].net_cents, 2000 - 5);
  EXPECT_EQ(rows[1].net_cents, 13415 - 7 + 2000 + 1000);
}

TEST_F(Distribution, DiscountOfAnOrderWithoutLineValueGoesToItsLowestBusiness) {
  Sale s;
  s.lines = {line(2, 0), line(1, 0)};
  s.discount_applied = 5;
  sale(s);
  auto rows = breakdown();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].discount_cents, 500);
  EXPECT_EQ(rows[0].net_cents, -500);
  EXPECT_EQ(rows[1].discount_cents, 0);
}

TEST_F(Distribution, CampaignSharesOnTheLinesReplaceTheSpread) {
  Sale s;
  s.lines = {line(1, 30), line(2, 10)};
  s.lines[0].campaign_discount_cents = 120;
  s.lines[1].campaign_discount_cents = 80;
  s.discount_applied = 10;  // whatever the order says
  sale(s);
  auto rows = breakdown();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].discount_cents, 120);
  EXPECT_EQ(rows[1].discount_cents, 80);
}

TEST_F(Distribution, OnlyCountedOrdersAndLinesCount) {
  auto one = [](Sale s) {
    s.lines = {line(1, 10)};
    return s;
  };
  Sale counted = one({});
  counted.lines.push_back(line(2, 99));
  counted.lines.back().status = "void";
  sale(counted);
  Sale voided = one({});
  voided.status = "void";
  sale(voided);
  Sale staff_meal = one({});
  staff_meal.source = "personel";
  sale(staff_meal);
  Sale complimentary = one({});
  complimentary.source = "bedelsiz";
  sale(complimentary);
  Sale unpaid = one({});
  unpaid.payment_status = "unpaid";
  sale(unpaid);
  // Taken yesterday, paid today: today's sale.
  Sale pay_later = one({});
  pay_later.created_at = "2025-03-09T18:00:00+00:00";
  pay_later.payment_status = "paid";
  pay_later.paid_at = "2025-03-10T12:00:00+00:00";
  sale(pay_later);
  // Taken today, paid tomorrow: not today's.
  Sale paid_tomorrow = one({});
  paid_tomorrow.paid_at = "2025-03-11T09:00:00+00:00";
  sale(paid_tomorrow);

  auto rows = breakdown();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].gross_cents, 2000);
  EXPECT_EQ(rows[0].order_count, 2);
  auto check = verify();
  EXPECT_TRUE(check.ok) << check.message;
  EXPECT_EQ(check.expected_gross_cents, 2000);
  // Without an end the order paid tomorrow counts as well.
  EXPECT_EQ(breakdown(std::nullopt)[0].gross_cents, 3000);
}

TEST_F(Distribution, RefundsCountByTheirOwnTime) {
  Sale earlier;
  earlier.created_at = "2025-03-08T10:00:00+00:00";
  earlier.lines = {line(1, 60), line(7, 40)};
  std::int64_t old_order = sale(earlier);
  Sale today;
  today.lines = {line(1, 50)};
  std::int64_t new_order = sale(today);
  refund({.order_local_id = old_order, .amount_cents = 1000});
  // A part for business 2, which has no line on today's order, is added nowhere.
  refund({.order_local_id = new_order,
          .amount_cents = 900,
          .scope = "partial",
          .lines_json = R"([{"name":"x","qty":1,"amount":5.0,"menu_item_id":404}])"});
  refund({.order_local_id = new_order, .amount_cents = 700, .created_at = "2025-03-11T10:00:00+00:00"});

  auto rows = breakdown();
  ASSERT_EQ(rows.size(), 2u);
  // The part without a business counts for business 1; the old order's 600 does too.
  EXPECT_EQ(rows[0].business_id, 1);
  EXPECT_EQ(rows[0].gross_cents, 5000);
  EXPECT_EQ(rows[0].refund_cents, 600 + 900);
  EXPECT_EQ(rows[0].profit_cents, 5000 - 1500);
  EXPECT_EQ(to_text(write_record(rows[1])),
            R"j({"business_id":7,"name":"Bilinmeyen (7)","short_code":"?","color":"#888888","gross_cents":0,)j"
            R"("discount_cents":0,"net_cents":0,"refund_cents":400,"cost_cents":0,"profit_cents":-400,"qty":0,)"
            R"("order_count":0,"unknown_cost_qty":0})");
}

TEST_F(Distribution, AShareForABusinessWithoutALineOnTheOrderIsDropped) {
  Sale s;
  // The refunded item's only line is void and belongs to business 2: the order counts for business 1 only.
  s.lines = {line(2, 5), line(1, 50)};
  s.lines[0].menu_item_id = 3;
  s.lines[0].status = "void";
  std::int64_t order = sale(s);
  refund({.order_local_id = order,
          .amount_cents = 500,
          .scope = "partial",
          .lines_json = R"([{"name":"x","qty":1,"amount":5.0,"menu_item_id":3}])"});
  auto rows = breakdown();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].business_id, 1);
  EXPECT_EQ(rows[0].refund_cents, 0);
}

TEST_F(Distribution, VerificationNamesEachMismatch) {
  auto check = verify();
  EXPECT_EQ(to_text(write_record(check)),
            R"({"ok":true,"expected_gross_cents":0,"allocated_gross_cents":0,"expected_discount_cents":0,)"
            R"("allocated_discount_cents":0,"message":"İşletme dağıtımı tutarlı."})");

  Sale s;
  s.lines = {line(1, 99.99)};
  s.subtotal = 100;
  std::int64_t order = sale(s);
  check = verify();
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.message,
            "İŞLETME DAĞITIMI DOĞRULANAMADI: ciro dağıtımı tutmuyor (beklenen 10000 kuruş, dağıtılan 9999 kuruş, "
            "fark -1)");

  {
    auto db = store.lock();
    ASSERT_TRUE(db->run("UPDATE order_items SET campaign_discount_cents = 300 WHERE order_local_id = ?1", order));
    ASSERT_TRUE(db->run("UPDATE orders SET discount_applied = 2 WHERE local_id = ?1", order));
  }
  check = verify();
  EXPECT_EQ(check.message,
            "İŞLETME DAĞITIMI DOĞRULANAMADI: ciro dağıtımı tutmuyor (beklenen 10000 kuruş, dağıtılan 9999 kuruş, "
            "fark -1); indirim dağıtımı tutmuyor (beklenen 200 kuruş, dağıtılan 300 kuruş, fark 100)");
  EXPECT_EQ(check.allocated_discount_cents, 300);
}

TEST_F(Distribution, LinesOfAWindowByOrderAndBusiness) {
  Sale a;
  a.lines = {line(2, 10.5, 3), line(1, 1.25), line(2, 0.75)};
  a.lines[0].cost_cents = 0;
  a.lines[1].cost_cents = 40;
  a.discount_applied = 0.5;
  std::int64_t first = sale(a);
  auto db = store.lock();
  auto shares = business_order_lines_in_range(*db, kFrom, kTo).value();
  EXPECT_EQ(shares,
            (std::vector<OrderBusinessShare>{{first, 50, 1, 125, 40, 1, 0, 0}, {first, 50, 2, 1125, 0, 4, 4, 0}}));
}

}  // namespace
}  // namespace morvika::pos
