/*
 * Checks that a discount given on a whole order is spread over its lines by their prices, and that
 * a line can be refunded up to what it cost after its share. The tests sell through the counter
 * fixture, then read the stored shares or send refunds through pos_refund_order and compare the
 * answers. Prices and refund amounts go in as lira, while shares and stored refunds are read back
 * as whole kuruş.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/commands/counter_fixture.hpp"

namespace morvika::app {
namespace {

class RefundNetShare : public testing::CounterFixture {
 protected:
  // 100 + 30 + 45.50 = 175.50 by card, with what `discount` adds to the sale.
  static Json cart(Json discount) {
    Json input{{"payment_method", "kart"},
               {"items", Json::array({line(1, "Çay", 100), line(2, "Simit", 30), line(3, "Ayran", 45.50)})}};
    for (auto& [key, value] : discount.items()) input[key] = value;
    return input;
  }
  // Answers the raw text, so that a refusal ("err ...") and a success can both be compared. A test
  // that parses the answer as JSON fails there if the refund was refused.
  std::string refund(std::int64_t order, std::int64_t menu_item, const char* name, double amount) {
    Json lines = Json::array({Json{{"name", name}, {"qty", 1}, {"amount", amount}, {"menu_item_id", menu_item}}});
    Json input{{"order_local_id", order}, {"method", "kart"}, {"reason", "eksik"}, {"lines", lines}};
    return call("pos_refund_order", Json{{"input", input}});
  }
  // Each line's share of its order's discount, in kuruş, in the order of the lines.
  std::string shares(std::int64_t order) {
    // The inner SELECT puts the rows in order before group_concat joins them; void lines are
    // listed too.
    return text(
        fmt::format("SELECT group_concat(campaign_discount_cents, ' ') FROM (SELECT campaign_discount_cents "
                    "FROM order_items WHERE order_local_id = {} ORDER BY local_id)",
                    order));
  }
};

TEST_F(RefundNetShare, EachLineIsRefundedUpToItsShareAfterTheOrdersDiscount) {
  // 175.50 less 20 %: 140.40, of which the lines keep 80.00, 24.00 and 36.40.
  std::int64_t order = sold(cart(Json{{"discount_type", "yuzde"}, {"discount_value", 20}}))["local_id"];
  EXPECT_EQ(refund(order, 1, "Çay", 100), "err iade satiri tutari kalem degerini asiyor (urun 1: 100.00 > 80.00)");
  EXPECT_EQ(refund(order, 1, "Çay", 80), fmt::format(R"({{"refund_local_id":1,"order_local_id":{},"amount":80.0,)"
                                                     R"("method":"kart","remaining_after":60.4}})",
                                                     order));
  // Simit's 30.00 less its 6.00 share is 24.00, so one kuruş more is refused. The refusal takes
  // nothing off the 60.40 still refundable: 24.00 then leaves 36.40, which is Ayran's 45.50 less
  // 9.10.
  EXPECT_EQ(refund(order, 2, "Simit", 24.01), "err iade satiri tutari kalem degerini asiyor (urun 2: 24.01 > 24.00)");
  EXPECT_EQ(Json::parse(refund(order, 2, "Simit", 24))["remaining_after"], 36.4);
  EXPECT_EQ(Json::parse(refund(order, 3, "Ayran", 36.40))["remaining_after"], 0.0) << "the last line is refundable";
  EXPECT_EQ(text("SELECT group_concat(amount_cents, ' ') FROM refunds"), "8000 2400 3640");
}

// Each discount is worth 35.10 on 175.50, so the shares agree: 100.00 / 175.50 × 35.10 = 20.00,
// then 6.00 and 9.10. The coupon states kuruş, the typed amount lira.
TEST_F(RefundNetShare, EveryKindOfOrderDiscountFallsOnTheLines) {
  struct Case {
    const char* what;
    Json discount;
  } cases[] = {
      {"a coupon", Json{{"coupon", {{"campaign_id", 7}, {"campaign_name", "Kupon"}, {"discount_cents", 3510}}}}},
      {"a percentage typed in", Json{{"discount_type", "yuzde"}, {"discount_value", 20}}},
      {"an amount typed in", Json{{"discount_type", "tutar"}, {"discount_value", 35.10}}},
  };
  for (const Case& c : cases) {
    std::int64_t order = sold(cart(c.discount))["local_id"];
    EXPECT_EQ(shares(order), "2000 600 910") << c.what;
  }
}

TEST_F(RefundNetShare, AVoidLeavesTheOrdersDiscountOnTheLinesItStillSells) {
  sql("INSERT INTO campaigns(id, name, priority, rule_json) VALUES(41, 'Çay saati', 0, "
      "'{\"discount\":{\"kind\":\"percent\",\"value\":10}}')");
  std::int64_t check = pos.open_check(5);
  Json order = value(
      "pos_send_order",
      Json{{"input", {{"session_id", check}, {"items", Json::array({line(1, "Çay", 10, 2), line(2, "Simit", 15)})}}}});
  const std::int64_t id = order["local_id"];
  ASSERT_EQ(order["discount_applied"], 3.5);
  ASSERT_EQ(shares(id), "200 150");
  std::int64_t simit = order["items"][1]["local_id"];
  value("pos_amend_order_item",
        Json{{"orderId", id}, {"itemId", simit}, {"newQty", 0}, {"reason", "musteri_vazgecti"}});
  EXPECT_EQ(number(fmt::format("SELECT discount_applied FROM orders WHERE local_id = {}", id)), 3.5);
  // Simit's 1.50 moves to the tea: 2.00 + 1.50 = 3.50. The void line keeps its old 150 in the
  // column, so a sum over both lines would read 5.00.
  EXPECT_EQ(shares(id), "350 150") << "the live line carries the order's whole discount; the void one is left out";
}

}  // namespace
}  // namespace morvika::app
