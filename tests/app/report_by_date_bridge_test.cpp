// Two evenings past midnight on a till with two businesses and a cash-rounding step of 0.50, driven through
// the test bridge as the page drives it (the machine on UTC, the business in Istanbul). A date's report holds
// what its day's Z holds (the corrections of an earlier day included), the Z shows how its products come to
// its TOPLAM and what was written off, and a date on which no day was opened shows nothing of the evening
// that ran into it.
#include "app/bridge_till.hpp"

namespace morvika {
namespace {

using testing::cents;
using testing::OpenedDay;
using testing::PrintedLines;

class ReportByDate : public testing::BridgeTill {
 protected:
  ReportByDate() {
    host("seed/settings", Json{{"cash_rounding", 0.5}});
    dessert = host("seed/businesses", Json::array({Json{{"name", "Tatlıcı"}, {"short_code", "T"}}}))[0]["id"];
    Json items = host(
        "seed/menu",
        Json::array(
            {Json{{"name", "Tatlı"},
                  {"station", "kitchen"},
                  {"items",
                   Json::array({Json{{"name", "Baklava"}, {"price", 33.20}, {"business_id", dessert}}})}}}))["items"];
    menu["Baklava"] = items[0]["id"].get<std::int64_t>();
    pay_mode("immediate");
  }
  void close_day(double cash, double card) {
    Json closed = invoke("pos_day_close", Json{{"countedCash", cash}, {"countedCard", card}});
    EXPECT_EQ(closed["over_short"], 0.0);
  }

  Json dessert;
};

TEST_F(ReportByDate, ADatesReportIsItsZAndADateWithoutADayShowsNothing) {
  // ---- 15.12, until 01:00 ----
  at("2026-12-15T18:00");
  log_in(manager, "9999");
  OpenedDay first = open_day();
  at("2026-12-15T19:00");
  pay(seat(1, Json::array({line("Adana", 250, 1)})), "kart");
  at("2026-12-15T20:00");
  counter_sale("nakit", Json::array({line("Salata", 20.10, 1)}));  // 20.10 charged 20.00
  at("2026-12-16T00:30");
  pay(seat(2, Json::array({line("Baklava", 33.20, 1), line("Çay", 15, 1)})), "nakit");  // 48.20 charged 48.00
  at("2026-12-16T00:40");
  testing::Check lost = seat(1, Json::array({line("Pide", 170, 1)}));
  invoke("pos_write_off_session", Json{{"sessionId", lost.id}, {"reason", "müşteri ödemeden ayrıldı"}});
  at("2026-12-16T01:00");
  close_day(100 + 20 + 48, 250);

  // ---- 16.12, until 00:45 on the 17th: 10.00 of the 15th's Salata given back in cash ----
  at("2026-12-16T18:00");
  OpenedDay second = open_day();
  at("2026-12-16T18:30");
  invoke("pos_cross_day_sale_refund", Json{{"refDayId", first.id},
                                           {"itemName", "Salata"},
                                           {"amount", 10},
                                           {"isCash", true},
                                           {"isTip", false},
                                           {"approverPin", "9999"}});
  at("2026-12-17T00:30");
  pay(seat(1, Json::array({line("Baklava", 33.20, 1)})), "kart");
  at("2026-12-17T00:45");
  close_day(100 - 10, 33.20);

  // The report of each date is its Z: rounding of the counter order and the check alike, the corrections of
  // an earlier day where the net is worked out.
  struct Date {
    const char* key;
    const OpenedDay& day;
    double rounding, cross_day, net;
  } dates[] = {{"2026-12-15", first, -0.30, 0, 318.00}, {"2026-12-16", second, 0, 10, 23.20}};
  for (const Date& d : dates) {
    SCOPED_TRACE(d.key);
    Json z = invoke("pos_day_report", Json{{"daySessionId", d.day.id}});
    Json day = invoke("pos_end_of_day", Json{{"day", d.key}});
    for (const Json* r : {&z, &day}) {
      EXPECT_EQ(cents((*r)["cash_rounding_diff"].get<double>()), cents(d.rounding));
      EXPECT_EQ(cents((*r)["cross_day_refund_total"].get<double>()), cents(d.cross_day));
      EXPECT_EQ(cents((*r)["net_revenue"].get<double>()), cents(d.net));
      EXPECT_EQ(cents((*r)["discount_total"].get<double>()), 0);
    }
  }

  // The 15th's Z: 20.10 + 250 + 33.20 + 15 of products, −0.30 of rounding, 318.00 taken; the written-off check.
  PrintedLines z1 = printed("pos_print_z_report", Json{{"daySessionId", first.id}}, "Z RAPORU No: 1");
  for (const char* line : {"Urun Satislari: 318.30 TL", "Yuvarlama     : -0.30 TL", "TOPLAM        : 318.00 TL",
                           "KAYBA YAZILAN", "Tahsil edilemeyen: -170.00 TL (1 adet)"}) {
    EXPECT_TRUE(testing::has_line(z1, line)) << line;
  }
  EXPECT_FALSE(testing::has_line(z1, "Indirimler    : -0.00 TL"));

  // The 17th had no day: the second evening's Baklava after midnight is on the 16th only.
  Json empty = invoke("pos_end_of_day", Json{{"day", "2026-12-17"}});
  EXPECT_EQ(empty["total_revenue"], 0.0);
  EXPECT_EQ(empty["cross_day_refund_total"], 0.0);
  for (const Json& row : invoke("pos_business_breakdown", Json{{"day", "2026-12-17"}})) {
    EXPECT_EQ(row["net_cents"], 0) << row;
    EXPECT_EQ(row["order_count"], 0) << row;
  }
  EXPECT_TRUE(invoke("pos_business_product_profit", Json{{"day", "2026-12-17"}}).empty());
  std::int64_t sixteenth = 0;
  for (const Json& row : invoke("pos_business_breakdown", Json{{"day", "2026-12-16"}})) {
    sixteenth += row["net_cents"].get<std::int64_t>();
  }
  EXPECT_EQ(sixteenth, 3320);
  PrintedLines report = printed("pos_print_eod_report", Json{{"day", "2026-12-17"}});
  EXPECT_FALSE(testing::has_line(report, "ISLETME x URUN"));
}

}  // namespace
}  // namespace morvika
