// A check whose guests ordered and paid from their phones (QR): the orders the cloud took for the table are
// sold with the check, and the money they paid online is the check's alone.
#include <gtest/gtest.h>

#include "checkout_fixture.hpp"
#include "pos/sessions/session_store.hpp"

namespace morvika::app {
namespace {

class QrCheckCommands : public testing::CheckoutFixture {
 protected:
  Json close_args(std::int64_t id, std::string method) {
    return Json{{"sessionId", id}, {"serviceCharge", 0}, {"paymentMethod", std::move(method)}};
  }
  // The guests of table 5 ordered two baklavas (24.00, VAT 20 %) from the QR menu and paid `online` of it there.
  void qr_order_paid(double online) {
    pos.menu_item({.id = 3, .name = "Baklava", .price = 12, .vat_rate = 20, .uid = "menu-baklava"});
    remote_order(9001, 5, 24, "new", "open",
                 R"([{"name_snapshot":"Baklava","qty":2,"unit_price":12.0,"line_total":24.0,)"
                 R"("menu_item_uid":"menu-baklava"}])");
    sql(fmt::format("UPDATE tables SET online_paid = {} WHERE id = 5", online));
    ASSERT_TRUE(pos::sessions_refresh_remote_totals(*lock()));
  }
  std::string online_credit() { return text("SELECT printf('%.2f', online_paid) FROM tables WHERE id = 5"); }
  // The next guests on table 5: a check of 20.00.
  std::int64_t next_guests() {
    std::int64_t next = pos.open_check(5);
    pos.send_order(next, {testing::PosFixture::free_line("Izgara", 20)});
    return next;
  }
};

// The table's online credit belongs to the check that took it: each way a check ends (a close, a split close,
// a write-off) ends the credit with it, a reopen gives it back, and the next guests' check starts with none.
TEST_F(QrCheckCommands, TheTablesOnlineCreditEndsWithTheCheckThatTookIt) {
  qr_order_paid(5);  // 12.35 + 24.00 = 36.35, 5.00 of it paid online
  ok("pos_close_session", close_args(check, "kart"));
  EXPECT_EQ(payments(check), "online 5.00, kart 31.35");
  EXPECT_EQ(online_credit(), "0.00");

  ok("pos_reopen_session", Json{{"sessionId", check}, {"reason", "yanlış yöntem"}});
  EXPECT_EQ(online_credit(), "5.00");
  ok("pos_close_session_split",
     Json{{"sessionId", check},
          {"serviceCharge", 0},
          {"splits", Json::array({Json{{"method", "nakit"}, {"amount", 20}, {"items", Json::array()}},
                                  Json{{"method", "kart"}, {"amount", 11.35}, {"items", Json::array()}}})}});
  // The first close stays on the check with its reversal beside it; the online 5.00 is booked once more.
  EXPECT_EQ(payments(check),
            "online 5.00, kart 31.35, online -5.00, kart -31.35, online 5.00, nakit 20.00, kart 11.35");
  EXPECT_EQ(online_credit(), "0.00");

  std::int64_t second = next_guests();
  ok("pos_close_session", close_args(second, "kart"));
  EXPECT_EQ(payments(second), "kart 20.00");

  // Guests who paid 3.00 by QR and then left: the write-off books what they paid and ends their credit too.
  std::int64_t third = next_guests();
  sql("UPDATE tables SET online_paid = 3 WHERE id = 5");
  ok("pos_write_off_session", Json{{"sessionId", third}, {"reason", "müşteri kaçtı"}});
  EXPECT_EQ(payments(third), "online 3.00");
  EXPECT_EQ(online_credit(), "0.00");
  std::int64_t fourth = next_guests();
  ok("pos_close_session", close_args(fourth, "kart"));
  EXPECT_EQ(payments(fourth), "kart 20.00");
}

// The baklavas ordered by QR are on the day's product lines and in the fiscal sale's lines; the close's outbox
// row and fiscal row say what the cash rounding added, so that the payments add up to the total with it.
TEST_F(QrCheckCommands, QrItemsAreSoldWithTheCheckAndTheCloseCarriesItsCashRounding) {
  sql("INSERT OR REPLACE INTO meta(key, value) VALUES('cash_rounding', '0.50')");
  qr_order_paid(4);  // 36.35, 4.00 online, 32.35 due in cash, 32.50 taken
  Json closed = ok("pos_close_session", close_args(check, "nakit"));
  EXPECT_EQ(closed["total"], 36.35);
  EXPECT_EQ(payments(check), "online 4.00, nakit 32.50");

  Json row = Json::parse(close_payload(check));
  EXPECT_EQ(row["total"], 36.35);
  EXPECT_EQ(row["cash_rounding_diff"], 0.15);
  double paid = 0;
  for (const Json& p : row["payment_breakdown"]) paid += p["amount"].get<double>();
  EXPECT_NEAR(paid, 36.50, 1e-9);

  auto fiscal = json_rows("SELECT payload_json FROM fiscal_events WHERE kind = 'sale'");
  ASSERT_EQ(fiscal.size(), 1u);
  EXPECT_EQ(fiscal[0]["total"], 36.35);
  EXPECT_EQ(fiscal[0]["online_paid"], 4.0);
  EXPECT_EQ(fiscal[0]["cash_due"], 32.35);
  EXPECT_EQ(fiscal[0]["cash_rounding_diff"], 0.15);
  EXPECT_EQ(fiscal[0]["lines"], Json::parse(R"([{"name":"SATIS %10","qty":1,"unit_price_gross_kurus":1235,"vat":10},)"
                                            R"({"name":"SATIS %20","qty":1,"unit_price_gross_kurus":2400,"vat":20}])"));

  // The products of the day, by its business day and by its Z's window, hold the baklavas beside the soup.
  const Json products =
      Json::parse(R"([{"name":"Baklava","qty":2,"revenue":24.0},{"name":"Çorba","qty":1,"revenue":12.35}])");
  EXPECT_EQ(ok("pos_end_of_day", Json{{"day", "2025-03-07"}})["products"], products);
  EXPECT_EQ(ok("pos_day_report", Json::object())["products"], products);
}

// A guest's künefe, an item the menu gives no rate, is filed at the rate the same künefe rung up at the till takes:
// the quick-sale rate. So is a line of an item this till does not know.
TEST_F(QrCheckCommands, AQrLineWithoutARateIsFiledAtTheRateTheTillGivesItsOwnLines) {
  sql("INSERT OR REPLACE INTO meta(key, value) VALUES('quick_sale_vat_rate', '8')");
  pos.menu_item({.id = 4, .name = "Künefe", .price = 30, .uid = "menu-kunefe"});
  pos.send_order(check, {pos.line(4)});
  remote_order(9002, 5, 35, "new", "open",
               R"([{"name_snapshot":"Künefe","qty":1,"unit_price":30.0,"line_total":30.0,)"
               R"("menu_item_uid":"menu-kunefe"},{"name_snapshot":"Su","qty":1,"unit_price":5.0,"line_total":5.0,)"
               R"("menu_item_uid":"menu-bilinmeyen"}])");
  ASSERT_TRUE(pos::sessions_refresh_remote_totals(*lock()));
  ok("pos_close_session", close_args(check, "kart"));
  EXPECT_EQ(text("SELECT group_concat(name_snapshot || ' ' || vat_rate, ', ') FROM session_remote_items"),
            "Künefe 8.0, Su 8.0");
  auto fiscal = json_rows("SELECT payload_json FROM fiscal_events WHERE kind = 'sale'");
  ASSERT_EQ(fiscal.size(), 1u);
  EXPECT_EQ(fiscal[0]["lines"], Json::parse(R"([{"name":"SATIS %8","qty":1,"unit_price_gross_kurus":6500,"vat":8},)"
                                            R"({"name":"SATIS %10","qty":1,"unit_price_gross_kurus":1235,"vat":10}])"));
}

}  // namespace
}  // namespace morvika::app
