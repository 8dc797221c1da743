// A day's tips shared out of the drawer once, whatever the manager asks for afterwards, and a card tip of that
// day refunded the next day: both days' counts balance and the Z names the refund, driven through the test
// bridge as the page drives it (the till's clock on UTC, the business in Istanbul).
#include <algorithm>

#include "app/bridge_till.hpp"

namespace morvika {
namespace {

using testing::OpenedDay;
using testing::PrintedLines;
using testing::tl;

class TipsPaidOnce : public testing::BridgeTill {
 protected:
  // The refusal a command answers with; a success fails the test.
  std::string refused(const std::string& command, const Json& args) {
    auto r = client.Post(("/invoke/" + command).c_str(), to_text(args), "application/json");
    if (!r) return "no answer";
    Json answer = Json::parse(r->body);
    if (answer["ok"].get<bool>()) {
      ADD_FAILURE() << command << " succeeded: " << r->body;
      return {};
    }
    return answer["error"].get<std::string>();
  }
  Json tip_refund(const OpenedDay& day, double amount, bool is_cash) {
    return Json{{"refDayId", day.id}, {"itemName", "Bahşiş"}, {"amount", amount}, {"isCash", is_cash}, {"isTip", true}};
  }
  void close_day(double cash, double card) {
    Json closed = invoke("pos_day_close", Json{{"countedCash", cash}, {"countedCard", card}});
    EXPECT_EQ(closed["over_short"], 0.0);
  }
  PrintedLines z_of(const OpenedDay& day) {
    return printed("pos_print_z_report", Json{{"daySessionId", day.id}}, fmt::format("Z RAPORU No: {}", day.z_no));
  }
};

TEST_F(TipsPaidOnce, ADaysTipsArePaidOutOnceAndACardTipRefundedTheNextDayBalances) {
  // ---- 14.12: 5.00 of tips on the card, 60.00 in the drawer ----
  at("2026-12-14T17:50");
  log_in(ayse, "1111");
  OpenedDay first = open_day();
  at("2026-12-14T19:00");
  pay(seat(1, Json::array({line("Adana", 250, 1)})), "kart", 5);
  at("2026-12-14T20:00");
  pay(seat(2, Json::array({line("Pide", 170, 1)})), "nakit", 60);

  at("2026-12-14T22:00");
  log_in(manager, "9999");
  EXPECT_EQ(invoke("pos_apply_tip_distribution", Json{{"mode", "esit"}, {"paidFromDrawer", true}}), 3);
  const std::string paid = "bu tarih araligi (2026-12-14:2026-12-14:esit) icin bahsis dagitimi zaten uygulanmis";
  EXPECT_EQ(refused("pos_apply_tip_distribution", Json{{"mode", "ciro"}, {"paidFromDrawer", true}}), paid);
  EXPECT_EQ(
      refused("pos_apply_tip_distribution",
              Json{{"mode", "esit"}, {"fromDay", "2026-12-14"}, {"toDay", "2026-12-15"}, {"paidFromDrawer", true}}),
      paid);
  at("2026-12-14T23:00");
  close_day(100 + 170 + 60 - 65, 250 + 5);
  PrintedLines z1 = z_of(first);
  EXPECT_TRUE(testing::has_line(z1, "Kasa Hareketi : -65.00 TL")) << "the pool left the drawer once";
  EXPECT_TRUE(testing::has_line(z1, "Beklenen Kasa : 265.00 TL"));

  // ---- 15.12: the card tip of the 14th goes back to the guest's card ----
  at("2026-12-15T18:00");
  log_in(manager, "9999");
  OpenedDay second = open_day();
  at("2026-12-15T18:30");
  EXPECT_EQ(refused("pos_cross_day_sale_refund", tip_refund(first, 500, true)),
            "iade tutarı (500.00 TL), Z-1 gününün nakit bahşişinden kalanı (60.00 TL) aşıyor");
  invoke("pos_cross_day_sale_refund", tip_refund(first, 5, false));
  EXPECT_EQ(refused("pos_cross_day_sale_refund", tip_refund(first, 0.01, false)),
            "iade tutarı (0.01 TL), Z-1 gününün kart bahşişinden kalanı (0.00 TL) aşıyor");
  at("2026-12-15T19:00");
  pay(seat(1, Json::array({line("Ayran", 40, 2)})), "kart");
  at("2026-12-15T23:00");
  close_day(100, 80 - 5);

  PrintedLines z2 = z_of(second);
  for (const char* line : {"Kart Ciro      : 80.00 TL", "Onc.Gun Iade   : -5.00 TL", "Beklenen Kart  : 75.00 TL",
                           "Fark (Tam)     : 0.00 TL", "ONCEKI GUN IADELERI", "  Nakit: 0.00 TL  Kart: 5.00 TL"}) {
    EXPECT_TRUE(testing::has_line(z2, line)) << line;
  }
  EXPECT_FALSE(testing::has_line(z2, "Fark (Eksik)   : -5.00 TL"));
  Json report = invoke("pos_day_report", Json{{"daySessionId", second.id}});
  EXPECT_EQ(report["cross_day_refund_total"], 5.0);
  EXPECT_EQ(report["cross_day_refund_cash"], 0.0);
}

}  // namespace
}  // namespace morvika
