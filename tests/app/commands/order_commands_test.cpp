/*
 * Exercises two day reports, pos_stale_price_items and pos_end_of_day, over orders inserted with
 * chosen timestamps. Each test stores sales through the fixture's helper, then calls the command
 * and compares its JSON. Which day a sale belongs to follows from its UTC time and Istanbul's
 * midnight, so the tenant time zone state is cleared before and after each test.
 */
#include <gtest/gtest.h>

#include "pos/store/tenant_tz.hpp"
#include "table_service_fixture.hpp"

namespace morvika::app {
namespace {

class OrderReportCommands : public testing::TableServiceFixture {
 protected:
  OrderReportCommands() { pos::tenant_tz_clear_for_testing(); }  // the day is Istanbul's: it starts at 21:00Z
  ~OrderReportCommands() override { pos::tenant_tz_clear_for_testing(); }

  std::int64_t sale(std::string created_at, std::vector<pos::NewOrderItemInput> lines, std::string status = "sent") {
    return pos.insert_counter_order({.lines = std::move(lines), .status = std::move(status), .created_at = created_at});
  }
};

TEST_F(OrderReportCommands, ItemsSoldAwayFromTheirMenuPriceAreGroupedLargestDifferenceFirst) {
  pos.menu_item({.id = 1, .name = "Lahmacun", .price = 50});
  pos.menu_item({.id = 2, .name = "Ayran", .price = 15});
  pos.menu_item({.id = 3, .name = "Künefe", .price = 80});
  pos.menu_item({.id = 4, .name = "Pide", .price = 60});
  pos.menu_item({.id = 5, .name = "Su", .price = 20});
  sale("2025-03-06T21:00:00+00:00", {pos.line(1, 1, 45.0)});
  // Rows are grouped by item and sold price, so these ten single lines must come back as one row
  // with qty 10. Grouping crosses orders too: Lahmacun at 45 is 1 from the sale above plus 2 here,
  // hence qty 3.
  std::vector<pos::NewOrderItemInput> ayran(10, pos.line(2, 1, 14.0));
  ayran.push_back(pos.line(1, 2, 45.0));
  ayran.push_back(pos.line(1, 1, 40.0));
  ayran.push_back(pos.line(5, 1, 20.005));  // less than half a kuruş away
  ayran.push_back(pos.line(3, 1, 90.0));
  ayran.push_back(pos.line(4, 1, 58.0));
  ayran.push_back(pos.line(4, 1, 30.0));
  ayran.push_back(pos::NewOrderItemInput{.name = "Pide", .qty = 1, .unit_price = 10});  // typed in, no menu item
  std::int64_t busy = sale("2025-03-07T10:00:00+00:00", ayran);
  testing::must(
      lock()->run("UPDATE order_items SET status = 'void' WHERE order_local_id = ?1 AND unit_price = 30", busy),
      "void line");
  // These three must stay out of the 7 March report: a void order, a sale one second before the
  // day starts, and one at the very instant it ends.
  sale("2025-03-07T11:00:00+00:00", {pos.line(4, 1, 20.0)}, "void");
  sale("2025-03-06T20:59:59+00:00", {pos.line(4, 1, 25.0)});
  sale("2025-03-07T21:00:00+00:00", {pos.line(4, 1, 26.0)});

  // The order follows the difference per unit, ignoring its sign and the quantity: Künefe, sold 10
  // above its price, stands before Lahmacun at 5 below with qty 3, and Ayran, 1 below, comes last
  // despite qty 10.
  EXPECT_EQ(call("pos_stale_price_items", Json{{"day", "2025-03-07"}}),
            R"([{"currentPrice":80.0,"name":"Künefe","qty":1,"soldPrice":90.0},)"
            R"({"currentPrice":50.0,"name":"Lahmacun","qty":1,"soldPrice":40.0},)"
            R"({"currentPrice":50.0,"name":"Lahmacun","qty":3,"soldPrice":45.0},)"
            R"({"currentPrice":60.0,"name":"Pide","qty":1,"soldPrice":58.0},)"
            R"({"currentPrice":15.0,"name":"Ayran","qty":10,"soldPrice":14.0}])");
  EXPECT_EQ(call("pos_stale_price_items", Json{{"day", "2025-03-08"}}),
            R"([{"currentPrice":60.0,"name":"Pide","qty":1,"soldPrice":26.0}])")
      << "sold at the local midnight that starts the next day";
  EXPECT_EQ(call("pos_stale_price_items", Json{{"day", "2025-03-09"}}), "[]");
  EXPECT_TRUE(error("pos_stale_price_items", Json{{"day", "07.03.2025"}}).starts_with("gecersiz gun anahtari: "));
  EXPECT_TRUE(error("pos_stale_price_items").starts_with("`pos_stale_price_items` komutunun `day` değeri geçersiz: "));
}

TEST_F(OrderReportCommands, TheLiveDayReportIsOfTheOpenDayUnlessADayIsGiven) {
  std::vector<std::string> keys = keys_of(ordered("pos_end_of_day", Json::object()));
  ASSERT_EQ(keys.size(), 58u);
  EXPECT_EQ(keys.front(), "day");
  EXPECT_EQ(keys.back(), "earlier_days_taken");
  EXPECT_EQ(value("pos_end_of_day")["day"], "2025-03-07") << "no day open: today's";

  pos.open_day("2025-03-06T07:00:00+00:00");  // yesterday's day, still open
  std::int64_t tea =
      sale("2025-03-06T12:00:00+00:00", {pos::NewOrderItemInput{.name = "Çay", .qty = 3, .unit_price = 15}});
  testing::must(lock()->run("UPDATE orders SET queue_no = 1 WHERE local_id = ?1", tea), "queue number");
  // A null day counts as none given, so the open day, 6 March, is reported: 3 teas at 15 make
  // 45.0. Naming 7 March below overrides the open day.
  Json open_day = value("pos_end_of_day", Json{{"day", nullptr}});
  EXPECT_EQ(open_day["day"], "2025-03-06");
  EXPECT_EQ(open_day["total_revenue"], 45.0);
  EXPECT_EQ(open_day["order_count"], 1);
  Json today = value("pos_end_of_day", Json{{"day", "2025-03-07"}});
  EXPECT_EQ(today["day"], "2025-03-07");
  EXPECT_EQ(today["total_revenue"], 0.0);
}

}  // namespace
}  // namespace morvika::app
