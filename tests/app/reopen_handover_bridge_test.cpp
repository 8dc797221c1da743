// A check closed in cash by one cashier, the drawer handed over, then reopened by the next cashier, who
// gives the cash back and closes it by card; driven through the test bridge as the page drives it (the
// till's clock on UTC, the business in Istanbul, a cash-rounding step of 0.50 TL). Each shift's X report
// must be its own drawer, their sum the day's Z, and the check's order must count once.
#include "app/bridge_till.hpp"

namespace morvika {
namespace {

using testing::cents;
using testing::Check;
using testing::OpenedDay;

class ReopenAcrossAHandover : public testing::BridgeTill {
 protected:
  Json x_report() { return invoke("pos_shift_x_report", Json::object()); }
  // The cash and the other money the businesses settle over `period`, summed: "cash non-cash" in kuruş.
  std::string settled(const Json& period) {
    std::int64_t cash = 0, non_cash = 0;
    for (const Json& s : invoke("pos_business_settlement", period)) {
      cash += s["cash_cents"].get<std::int64_t>();
      non_cash += s["non_cash_cents"].get<std::int64_t>();
    }
    return fmt::format("{} {}", cash, non_cash);
  }
};

TEST_F(ReopenAcrossAHandover, EachShiftsDrawerHoldsWhatItTookAndWhatItGaveBack) {
  host("seed/settings", Json{{"cash_rounding", 0.5}});
  at("2026-12-14T18:00");
  log_in(ayse, "1111");
  OpenedDay day = open_day();
  invoke("pos_shift_open", Json{{"openingFloat", 100}});

  // Ayşe closes a check of 101.15 in cash: 101.00 goes into the drawer.
  at("2026-12-14T19:00");
  Check c = seat(1, Json::array({line("Mantı", 101.15, 1)}));
  pay(c, "nakit");
  Json ayse_x = x_report();
  EXPECT_EQ(ayse_x["cash_sales"], 101.0);
  EXPECT_EQ(ayse_x["expected_cash"], 201.0);
  EXPECT_EQ(ayse_x["order_count"], 1);

  // She hands the 201.00 over to Mehmet, whose shift starts from it.
  at("2026-12-14T20:00");
  Json mehmets = invoke("pos_shift_handover", Json{{"countedCash", 201}, {"newStaffPin", "2222"}});
  EXPECT_EQ(mehmets["opening_float"], 201.0);

  // Mehmet reopens the check with the manager, gives the 101.00 back and closes it by card.
  at("2026-12-14T20:30");
  Json reopened =
      invoke("pos_reopen_session", Json{{"sessionId", c.id}, {"reason", "kartla ödeyecek"}, {"approverPin", "9999"}});
  EXPECT_EQ(reopened["cash_rounding_diff"], 0.0) << "the rounding went with the close it was taken at";
  Json given_back = x_report();
  EXPECT_EQ(given_back["cash_sales"], -101.0);
  EXPECT_EQ(given_back["expected_cash"], 100.0);
  EXPECT_EQ(given_back["order_count"], 0) << "an open check has sold nothing yet";
  EXPECT_EQ(settled(Json{{"from", mehmets["opened_at"]}}), "-10100 0") << "the cash handed back, by business";
  at("2026-12-14T20:35");
  pay(c, "kart");
  Json mehmet_x = x_report();
  EXPECT_EQ(mehmet_x["cash_sales"], -101.0);
  EXPECT_EQ(mehmet_x["expected_cash"], 100.0);
  EXPECT_EQ(mehmet_x["order_count"], 1);

  // Mehmet's drawer holds 100.00: his count meets his expectation, with no reason asked.
  at("2026-12-14T21:00");
  Json closed = invoke("pos_shift_close", Json{{"countedCash", 100}});
  EXPECT_EQ(closed["over_short"], 0.0);
  EXPECT_EQ(closed["variance_reason"], nullptr);
  Json shifts = invoke("pos_shift_list", Json{{"daySessionId", day.id}});
  ASSERT_EQ(shifts.size(), 2u);
  EXPECT_EQ(shifts[0]["expected_cash"], 201.0) << "Ayşe's shift keeps the cash she took";
  EXPECT_EQ(shifts[0]["over_short"], 0.0);

  // The day: 100 in the drawer (Ayşe's 101.00 taken and given back) and 101.15 on the terminal.
  log_in(manager, "9999");
  Json day_closed = invoke("pos_day_close", Json{{"countedCash", 100}, {"countedCard", 101.15}});
  EXPECT_EQ(day_closed["over_short"], 0.0);
  Json z = invoke("pos_day_report", Json{{"daySessionId", day.id}});
  EXPECT_EQ(cents(z["cash_revenue"].get<double>()), 0);
  EXPECT_EQ(cents(z["card_revenue"].get<double>()), cents(101.15));
  EXPECT_EQ(cents(z["cash_rounding_diff"].get<double>()), 0);
  EXPECT_EQ(z["order_count"], 1);
  // The sum of the shifts' cash is the Z's: Ayşe's +101.00 and Mehmet's -101.00.
  EXPECT_EQ(cents(ayse_x["cash_sales"].get<double>() + mehmet_x["cash_sales"].get<double>()),
            cents(z["cash_revenue"].get<double>()));
  EXPECT_EQ(settled(Json{{"day", "2026-12-14"}}), "0 10115");
  Json by_date = invoke("pos_end_of_day", Json{{"day", "2026-12-14"}});
  for (const char* key : {"cash_revenue", "card_revenue", "order_count", "cash_rounding_diff"}) {
    EXPECT_EQ(by_date[key], z[key]) << key;
  }
}

// A day closed counting 245.50 is reopened: its first shift opens on that cash, and a float typed otherwise is
// a difference that needs its reason. The shift's X, its close and the day's second Z expect what the drawer
// holds after a cash sale and a cash refund.
TEST_F(ReopenAcrossAHandover, AReopenedDaysFirstShiftOpensOnTheCashItsCloseCounted) {
  at("2026-12-14T18:00");
  log_in(ayse, "1111");
  OpenedDay day = open_day();
  at("2026-12-14T19:00");
  const std::int64_t manti = counter_sale("nakit", Json::array({line("Mantı", 145.50, 1)}));
  at("2026-12-14T22:00");
  EXPECT_EQ(invoke("pos_day_close", Json{{"countedCash", 245.50}})["over_short"], 0.0);
  at("2026-12-14T22:10");
  invoke("pos_day_reopen", Json{{"daySessionId", day.id}, {"reason", "geç gelen masa"}, {"approverPin", "9999"}});

  at("2026-12-14T22:15");
  auto refused = [&](const Json& args) {
    auto r = client.Post("/invoke/pos_shift_open", to_text(args), "application/json");
    Json answer = r ? Json::parse(r->body) : Json(nullptr);
    return answer.is_object() && !answer["ok"].get<bool>() ? answer["error"].get<std::string>() : "accepted";
  };
  EXPECT_EQ(refused(Json{{"openingFloat", 0}}),
            "Gün geri açıldı: kasada kapanışta sayılan ile 245.50 TL olmalı: Kasa farkı -245.50 TL — gerekçe zorunlu");
  EXPECT_EQ(invoke("pos_shift_list", Json::object()), Json::array()) << "a refused open opens nothing";
  EXPECT_EQ(invoke("pos_shift_open", Json{{"openingFloat", 245.50}})["opening_float"], 245.50);

  at("2026-12-14T22:20");
  counter_sale("nakit", Json::array({line("Ayran", 40, 1)}));
  EXPECT_EQ(x_report()["expected_cash"], 285.50);
  EXPECT_EQ(refund(manti, "nakit"), "145.50");
  EXPECT_EQ(x_report()["expected_cash"], 140.0);
  at("2026-12-14T22:40");
  EXPECT_EQ(invoke("pos_shift_close", Json{{"countedCash", 140}})["over_short"], 0.0);
  Json second = invoke("pos_day_close", Json{{"countedCash", 140}});
  EXPECT_EQ(second["expected_cash"], 140.0);
  EXPECT_EQ(second["over_short"], 0.0);
}

// A first count short by 5.00: the reopened drawer goes on from the 240.50 counted, and a float typed otherwise
// opens with its reason.
TEST_F(ReopenAcrossAHandover, AFloatOtherThanTheReopenedDrawerOpensWithItsReason) {
  at("2026-12-14T18:00");
  log_in(ayse, "1111");
  OpenedDay day = open_day();
  counter_sale("nakit", Json::array({line("Mantı", 145.50, 1)}));
  at("2026-12-14T22:00");
  invoke("pos_day_close", Json{{"countedCash", 240.50}, {"varianceReason", "bozuk para"}});
  at("2026-12-14T22:10");
  invoke("pos_day_reopen", Json{{"daySessionId", day.id}, {"reason", "geç gelen masa"}, {"approverPin", "9999"}});
  at("2026-12-14T22:15");
  auto r = client.Post("/invoke/pos_shift_open", to_text(Json{{"openingFloat", 200}}), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(Json::parse(r->body)["error"],
            "Gün geri açıldı: kasada kapanışta sayılan ile 240.50 TL olmalı: Kasa farkı -40.50 TL — gerekçe zorunlu");
  Json opened =
      invoke("pos_shift_open", Json{{"openingFloat", 200}, {"varianceReason", "40.50 kasaya ayrıldı"}});
  EXPECT_EQ(opened["opening_float"], 200.0);
  EXPECT_EQ(x_report()["expected_cash"], 200.0);
  at("2026-12-14T22:30");
  invoke("pos_shift_close", Json{{"countedCash", 200}});
  // The day's own row is of the whole day: its second Z still finds the 5.00 its first count missed.
  Json second = invoke("pos_day_close", Json{{"countedCash", 240.50}, {"varianceReason", "bozuk para"}});
  EXPECT_EQ(second["expected_cash"], 245.50);
  EXPECT_EQ(second["over_short"], -5.0);
}

}  // namespace
}  // namespace morvika
