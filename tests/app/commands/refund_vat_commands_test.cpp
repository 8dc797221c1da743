// The VAT a refund files, on a counter whose tea is sold at 10 % and whose ayran at 20 %: a refund of lines takes
// back each line at its own rate, and a full refund what is left of each rate as the sale placed it, service
// charge and cash rounding included, so that a day whose sales were all refunded has no VAT left in any rate.
#include <gtest/gtest.h>

#include "counter_fixture.hpp"

namespace morvika::app {
namespace {

class RefundVat : public testing::CounterFixture {
 protected:
  RefundVat() {
    sql("UPDATE menu_items SET vat_rate = 10 WHERE id IN (1, 2)");
    sql("UPDATE menu_items SET vat_rate = 20 WHERE id = 3");
  }
  std::int64_t sale(const char* method, Json items) {
    return sold(Json{{"payment_method", method}, {"items", std::move(items)}})["local_id"].get<std::int64_t>();
  }
  // The refund's stored VAT breakdown.
  Json refund(std::int64_t order, const char* method, Json lines = nullptr) {
    Json input{{"order_local_id", order}, {"method", method}, {"reason", "iade"}, {"full", lines.is_null()}};
    if (!lines.is_null()) input["lines"] = std::move(lines);
    const std::int64_t id = value("pos_refund_order", Json{{"input", input}})["refund_local_id"].get<std::int64_t>();
    return Json::parse(text(fmt::format("SELECT vat_breakdown_json FROM refunds WHERE local_id = {}", id)));
  }
  static Json gross(std::initializer_list<std::pair<double, double>> by_rate) {
    Json out = Json::array();
    for (auto [rate, amount] : by_rate) out.push_back(Json{{"gross", amount}, {"rate", rate}});
    return out;
  }
};

TEST_F(RefundVat, ALineRefundFilesItsOwnRateAndTheFullRefundTheRestLeavingTheDayWithoutVat) {
  const std::int64_t mixed = sale("kart", Json::array({line(1, "Çay", 10, 2), line(3, "Ayran", 12.5)}));
  EXPECT_EQ(
      refund(mixed, "kart", Json::array({Json{{"name", "Ayran"}, {"qty", 1}, {"amount", 12.5}, {"menu_item_id", 3}}})),
      gross({{20, 12.5}}));
  EXPECT_EQ(refund(mixed, "kart"), gross({{10, 20}}));

  // A check of three teas closed by card with 15.00 of service charge: the full refund pays the charge back,
  // and takes its VAT back with it.
  const std::int64_t check = pos.open_check(5);
  const std::int64_t table_order = pos.send_order(check, {pos.line(1, 3)});
  value("pos_close_session", Json{{"sessionId", check}, {"serviceCharge", 15}, {"paymentMethod", "kart"}});
  EXPECT_EQ(refund(table_order, "kart"), gross({{10, 45}}));

  // Cash rounded to 0.25: 15.10 taken as 15.00 and 15.40 as 15.50. Each refund pays back what was taken and
  // takes back the VAT of what was sold.
  set_meta("cash_rounding", "0.25");
  const std::int64_t down = sale("nakit", Json::array({line(2, "Simit", 15.10)}));
  const std::int64_t up = sale("nakit", Json::array({line(2, "Simit", 15.40)}));
  EXPECT_EQ(refund(down, "nakit"), gross({{10, 15.1}}));
  EXPECT_EQ(refund(up, "nakit"), gross({{10, 15.4}}));
  // Its line refunded by value for all that was taken: the same.
  const std::int64_t by_value = sale("nakit", Json::array({line(2, "Simit", 15.10)}));
  EXPECT_EQ(refund(by_value, "nakit",
                   Json::array({Json{{"name", "Simit"}, {"qty", 0}, {"amount", 15}, {"menu_item_id", 2}}})),
            gross({{10, 15.1}}));

  // Every rate the day sold at is left at nothing, by its date and by its Z.
  for (const Json& report :
       {value("pos_end_of_day", Json{{"day", "2025-03-07"}}), value("pos_day_report", Json::object())}) {
    ASSERT_EQ(report["vat_breakdown"].size(), 2u);
    for (const Json& bucket : report["vat_breakdown"]) {
      EXPECT_EQ(bucket["gross"], 0.0) << bucket;
      EXPECT_EQ(bucket["vat"], 0.0) << bucket;
    }
  }
}

// Two teas (10 %) and an ayran (20 %) sold by card on the 7th, the day closed, and the whole sale refunded on
// the 8th: the 8th sold nothing, so each rate gives back what it sold and goes below zero, and the rates add up
// to the day's net.
TEST_F(RefundVat, ADayWhoseRefundsOutweighItsSalesGivesEachRateBackBelowZero) {
  const std::int64_t mixed = sale("kart", Json::array({line(1, "Çay", 10, 2), line(3, "Ayran", 12.5)}));
  sql("UPDATE day_sessions SET closed_at = '2025-03-07T20:00:00+00:00' WHERE closed_at IS NULL");
  pos.clock().advance(std::chrono::hours(24));
  pos.open_day("2025-03-08T06:00:00+00:00");
  EXPECT_EQ(refund(mixed, "kart"), gross({{10, 20}, {20, 12.5}}));

  const Json expected = Json::parse(R"([{"rate":10.0,"base":-18.18,"vat":-1.82,"gross":-20.0},)"
                                    R"({"rate":20.0,"base":-10.42,"vat":-2.08,"gross":-12.5}])");
  for (const Json& report :
       {value("pos_end_of_day", Json{{"day", "2025-03-08"}}), value("pos_day_report", Json::object())}) {
    EXPECT_EQ(report["net_revenue"], -32.5);
    EXPECT_EQ(report["vat_breakdown"], expected);
  }
}

}  // namespace
}  // namespace morvika::app
