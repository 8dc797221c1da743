// Two evenings past Istanbul midnight on a till whose clock reads UTC, cash rounded to 0.50, a restaurant (A)
// and a dessert counter (T) filing their fiscal ledgers, a handover after midnight each evening, driven
// through the test bridge as the page drives it. Every refund, cancel, edit, switch and reopen is drawn from
// its own line and its own money, once, at its own time: a line gives back no more than its share, by
// portions or by value alone; a written-off check gives back by each method what that method collected; a
// cross-day refund counts the refunds of the named day's sales made since; a check with a refund standing is
// neither reopened nor switched; a correction in the next shift is that shift's; the businesses' shares add
// up to what was taken. Every expected figure is worked out here by hand.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/bridge_till.hpp"
#include "util/json.hpp"

namespace morvika {
namespace {

using testing::Check;
using testing::OpenedDay;

std::int64_t kurus(const Json& lira) {
  return std::llround(lira.get<double>() * 100);
}

class RefundsDrawnOnce : public testing::BridgeTill {
 protected:
  RefundsDrawnOnce() {
    dessert = seed_dessert_shop(ledger);
    host("seed/tables", Json::array({Json{{"id", 3}}, Json{{"id", 4}}}));
    pay_mode("immediate");
  }

  // A counter sale with its extra input (discount, coupon); answers the order.
  Json sell(const char* method, Json items, Json extra = Json::object()) {
    Json input{{"payment_method", method}, {"items", std::move(items)}};
    for (auto& [key, value] : extra.items()) input[key] = value;
    return invoke("pos_create_order_counter", Json{{"input", std::move(input)}});
  }
  // A refund as the page sends it: the rest when `lines` is null, else those lines. The amount, or "err " and
  // the refusal.
  std::string pay_back(const Json& order, const char* method, Json lines = nullptr) {
    Json input{
        {"order_local_id", order}, {"method", method}, {"reason", "müşteri iade etti"}, {"full", lines.is_null()}};
    if (!lines.is_null()) input["lines"] = std::move(lines);
    return answer("pos_refund_order", Json{{"input", std::move(input)}}, "amount");
  }
  Json refund_line(const std::string& item, std::int64_t qty, double amount) {
    return Json::array({Json{{"name", item}, {"qty", qty}, {"amount", amount}, {"menu_item_id", menu.at(item)}}});
  }
  // A command's answer (`key` of it, as an amount, when named), or "err " and the refusal.
  std::string answer(const std::string& command, const Json& args, const char* key = nullptr) {
    auto r = client.Post("/invoke/" + command, to_text(args), "application/json");
    if (!r) return "no answer";
    Json a = Json::parse(r->body);
    if (!a["ok"].get<bool>()) return "err " + a["error"].get<std::string>();
    if (key == nullptr) return "ok";
    return fmt::format("{:.2f}", a["value"][key].get<double>());
  }
  std::string reopen(const Check& c) {
    return answer("pos_reopen_session",
                  Json{{"sessionId", c.id}, {"reason", "yanlış kapanış"}, {"approverPin", "9999"}});
  }
  // The switch waits for a sync cycle that may be sending the check's close: asked again, as the page asks,
  // until no cycle runs.
  std::string switch_check(const Check& c, const char* method) {
    const std::string syncing = "err Senkronizasyon şu an çalışıyor — birkaç saniye bekleyip tekrar deneyin.";
    std::string got = syncing;
    for (int attempt = 0; attempt < 1000 && got == syncing; ++attempt) {
      got = answer("pos_change_session_payment",
                   Json{{"sessionId", c.id}, {"newMethod", method}, {"approverPin", "9999"}});
    }
    return got;
  }
  std::string cross_day(const OpenedDay& day, double amount) {
    return answer("pos_cross_day_sale_refund", Json{{"refDayId", day.id},
                                                    {"itemName", "Mantı"},
                                                    {"amount", amount},
                                                    {"isCash", false},
                                                    {"isTip", false},
                                                    {"approverPin", "9999"}});
  }
  Json close(const Check& c, const char* method) {
    return invoke("pos_close_session", Json{{"sessionId", c.id}, {"serviceCharge", 0}, {"paymentMethod", method}});
  }
  Json x_report() { return invoke("pos_shift_x_report", Json::object()); }
  std::string too_much(std::int64_t item, const char* asked, const char* share) {
    return fmt::format("err iade satiri tutari kalem degerini asiyor (urun {}: {} > {})", item, asked, share);
  }

  std::filesystem::path ledger = home.home() / "mali";
  std::int64_t dessert = 0;
};

TEST_F(RefundsDrawnOnce, EachRefundCancelAndReopenIsDrawnFromItsOwnLineAndMoneyOnceAtItsOwnTime) {
  const std::int64_t A = 1;
  const std::int64_t T = dessert;
  const std::string refunded_reopen =
      "err İade uygulanmış siparişi olan adisyon geri açılamaz (iade, kapanışta alınan paradan ödendi)";
  const std::string refunded_switch =
      "err İade uygulanmış siparişi olan adisyonun ödeme tipi değiştirilemez (iade, alınan yöntemle geri ödendi)";

  // ======== the first evening, 14.12: Ayşe until a quarter past midnight, then Mehmet ========
  at("2026-12-14T18:00");
  log_in(manager, "9999");
  const OpenedDay first = open_day();
  log_in(ayse, "1111");
  invoke("pos_shift_open", Json{{"openingFloat", 100}});

  // 2 × Baklava 64.80 (T) and a Çay 41.30 (A) at 20 % off, by card: 170.90 less 34.18, 136.72. A portion of
  // Baklava is worth 51.84 of it, the Çay 33.04.
  at("2026-12-14T19:00");
  const Json discounted = sell("kart", Json::array({line("Baklava", 64.80, 2), line("Çay", 41.30, 1)}),
                               Json{{"discount_type", "yuzde"}, {"discount_value", 20}});
  EXPECT_EQ(kurus(discounted["total"]), 13672);
  const Json sweets = discounted["local_id"];
  const std::int64_t baklava = menu.at("Baklava");
  EXPECT_EQ(pay_back(sweets, "kart", refund_line("Baklava", 1, 64.80)), too_much(baklava, "64.80", "51.84"));
  EXPECT_EQ(pay_back(sweets, "kart", refund_line("Baklava", 1, 51.84)), "51.84");
  EXPECT_EQ(pay_back(sweets, "kart", refund_line("Baklava", 0, 51.85)), too_much(baklava, "51.85", "51.84"));
  EXPECT_EQ(pay_back(sweets, "kart", refund_line("Çay", 0, 33.04)), "33.04");
  EXPECT_EQ(pay_back(sweets, "kart"), "51.84");
  EXPECT_EQ(pay_back(sweets, "kart"), "err bu siparis zaten tamamen iade edilmis");

  // Lahmacun and Ayran at 55.25 each with a coupon of 10.50, by card: 100.00, each line worth 50.00.
  at("2026-12-14T19:10");
  const Json couponed = sell(
      "kart", Json::array({line("Lahmacun", 55.25, 1), line("Ayran", 55.25, 1)}),
      Json{{"coupon", {{"campaign_id", 7}, {"campaign_name", "Hafta içi"}, {"discount_cents", 1050}}}})["local_id"];
  EXPECT_EQ(pay_back(couponed, "kart", refund_line("Lahmacun", 1, 55.25)),
            too_much(menu.at("Lahmacun"), "55.25", "50.00"));
  EXPECT_EQ(pay_back(couponed, "kart", refund_line("Lahmacun", 1, 50.00)), "50.00");

  // Adana 100 and Ayran 15.50 in cash, given back by value alone: the Adana line has 100 to give, no more.
  at("2026-12-14T19:20");
  const Json grill = sell("nakit", Json::array({line("Adana", 100, 1), line("Ayran", 15.50, 1)}))["local_id"];
  EXPECT_EQ(pay_back(grill, "nakit", refund_line("Adana", 0, 100)), "100.00");
  EXPECT_EQ(pay_back(grill, "nakit", refund_line("Adana", 0, 15.49)), too_much(menu.at("Adana"), "15.49", "0.00"));
  EXPECT_EQ(pay_back(grill, "nakit", refund_line("Ayran", 1, 15.50)), "15.50");

  // Çorba 62.40 (A) and Baklava 48.35 (T) in cash, 110.75 taken as 111.00, kept: A takes 0.14 of the 0.25, T 0.11.
  at("2026-12-14T19:30");
  const Json mixed = sell("nakit", Json::array({line("Çorba", 62.40, 1), line("Baklava", 48.35, 1)}));
  EXPECT_EQ(kurus(mixed["total"]), 11100);

  // A check of 82.50 by card, given back in full: it is neither reopened nor switched while the refund stands.
  at("2026-12-14T19:40");
  const Check refunded = seat(1, Json::array({line("Pide", 82.50, 1)}));
  close(refunded, "kart");
  EXPECT_EQ(pay_back(refunded.order, "kart"), "82.50");
  EXPECT_EQ(reopen(refunded), refunded_reopen);
  EXPECT_EQ(switch_check(refunded, "nakit"), refunded_switch);

  // Sales the next shift corrects: a check of 121.20 by card, 63.35 in cash (63.50), 3 × Çay 15 in cash, an
  // Ayran 40 by card; and a Mantı 145.50 by card that a later day gives back.
  at("2026-12-14T19:50");
  const Check switched = seat(2, Json::array({line("Mantı", 121.20, 1)}));
  close(switched, "kart");
  at("2026-12-14T20:00");
  const Json cancelled = sell("nakit", Json::array({line("Çorba", 63.35, 1)}))["local_id"];
  const Json edited = sell("nakit", Json::array({line("Çay", 15, 3)}))["local_id"];
  const Json to_cash = sell("kart", Json::array({line("Ayran", 40, 1)}))["local_id"];
  const Json later = sell("kart", Json::array({line("Mantı", 145.50, 1)}))["local_id"];

  // Ayşe's drawer past midnight: 100 + 115.50 + 111.00 + 63.50 + 45.00 in, 115.50 out.
  at("2026-12-15T00:10");
  const Json ayse_x = x_report();
  EXPECT_EQ(kurus(ayse_x["cash_sales"]), 11550 + 11100 + 6350 + 4500);
  EXPECT_EQ(kurus(ayse_x["cash_refunds"]), 11550);
  EXPECT_EQ(kurus(ayse_x["expected_cash"]), 31950);
  EXPECT_EQ(ayse_x["order_count"], 10);
  at("2026-12-15T00:15");
  invoke("pos_shift_handover", Json{{"countedCash", 319.50}, {"newStaffPin", "2222"}});

  // Mehmet cancels the 63.50 sale, edits the Çay down to two (15.00 back), switches the Ayran and the check to
  // cash (40.00 and 121.00 in): his drawer, not Ayşe's.
  at("2026-12-15T00:20");
  EXPECT_EQ(answer("pos_cancel_counter_order",
                   Json{{"orderId", cancelled}, {"reason", "musteri_vazgecti"}, {"approverPin", "9999"}}),
            "ok");
  EXPECT_EQ(answer("pos_update_order",
                   Json{{"orderId", edited},
                        {"input", {{"payment_method", "nakit"}, {"items", Json::array({line("Çay", 15, 2)})}}},
                        {"reprint", false}}),
            "ok");
  EXPECT_EQ(answer("pos_change_payment_method", Json{{"orderId", to_cash}, {"paymentMethod", "nakit"}}), "ok");
  EXPECT_EQ(switch_check(switched, "nakit"), "ok");
  at("2026-12-15T00:40");
  const Json mehmet_x = x_report();
  EXPECT_EQ(kurus(mehmet_x["cash_sales"]), -6350 - 1500 + 4000 + 12100);
  EXPECT_EQ(kurus(mehmet_x["expected_cash"]), 31950 - 6350 - 1500 + 4000 + 12100);
  EXPECT_EQ(mehmet_x["order_count"], 0) << "the cancel taken off, the switched check's close standing here";
  EXPECT_EQ(invoke("pos_shift_close", Json{{"countedCash", 402}})["over_short"], 0.0);

  // The day: the shifts' cash adds up to the Z's, and the drawer holds what they say.
  at("2026-12-15T00:45");
  log_in(manager, "9999");
  // Card: 136.72 + 100 + 82.50 + 145.50 taken and kept, 136.72 + 50 + 82.50 given back.
  Json closed = invoke("pos_day_close", Json{{"countedCash", 402}, {"countedCard", 195.50}});
  EXPECT_EQ(closed["over_short"], 0.0);
  const Json z1 = invoke("pos_day_report", Json{{"daySessionId", first.id}});
  EXPECT_EQ(kurus(z1["cash_revenue"]), kurus(ayse_x["cash_sales"]) + kurus(mehmet_x["cash_sales"]));
  EXPECT_EQ(kurus(z1["cash_revenue"]), 11550 + 11100 + 3000 + 4000 + 12100);
  EXPECT_EQ(kurus(z1["refund_cash"]), 11550);
  EXPECT_EQ(kurus(z1["card_revenue"]), 13672 + 10000 + 8250 + 14550);
  EXPECT_EQ(kurus(z1["refund_card"]), 13672 + 5000 + 8250);
  EXPECT_EQ(z1["order_count"], 9);
  EXPECT_EQ(kurus(z1["cash_rounding_diff"]), 25 - 20) << "the kept sale's 0.25 and the switched check's -0.20";
  EXPECT_EQ(kurus(z1["net_revenue"]), 49750);

  // Each business: what it sold, its part of the rounding with it, less what it gave back. A: 33.04 + 100 +
  // 115.50 + 62.54 + 82.50 + 121.00 + 30 + 145.50 + 40; T: 103.68 + 48.46. Given back: A 33.04 + 50 + 115.50 +
  // 82.50, T 103.68. The two add up to what the day took.
  std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> businesses;
  for (const Json& row : invoke("pos_business_breakdown", Json{{"day", "2026-12-14"}}))
    businesses[row["business_id"]] = {row["net_cents"], row["refund_cents"]};
  EXPECT_EQ(businesses[A], (std::pair<std::int64_t, std::int64_t>{73008, 28104}));
  EXPECT_EQ(businesses[T], (std::pair<std::int64_t, std::int64_t>{15214, 10368}));
  EXPECT_EQ(businesses[A].first + businesses[T].first, kurus(z1["total_revenue"]));
  EXPECT_EQ(businesses[A].first - businesses[A].second + businesses[T].first - businesses[T].second,
            kurus(z1["net_revenue"]));
  const testing::PrintedLines z_print =
      printed("pos_print_z_report", Json{{"daySessionId", first.id}}, "NET CIRO      : 497.50 TL");
  std::vector<std::string> ciro;
  for (const std::string& l : z_print)
    if (l.starts_with("  Ciro")) ciro.push_back(l.substr(l.find_first_not_of(' ', 6)));
  EXPECT_EQ(ciro, (std::vector<std::string>{"449.04 TL", "48.46 TL"}));

  // The files: the mixed cash sale filed as 62.54 and 48.46, adding up to the 111.00 taken; each business's Z
  // what it took less what it gave back.
  std::map<std::int64_t, std::int64_t> mixed_shares, zs;
  for (const auto& [file, events] : fiscal_files(ledger)) {
    for (const Json& e : events) {
      if (e["kind"] == "sale" && e["order_local_id"] == mixed["local_id"])
        mixed_shares[e["business_id"]] = e["payload"]["business"]["share_kurus"];
      if (e["kind"] == "z_report") zs[e["business_id"]] = e["payload"]["business"]["total_kurus"];
    }
  }
  EXPECT_EQ(mixed_shares, (std::map<std::int64_t, std::int64_t>{{A, 6254}, {T, 4846}}));
  EXPECT_EQ(zs, (std::map<std::int64_t, std::int64_t>{{A, 73008 - 28104}, {T, 15214 - 10368}}));

  // ======== the second evening, 15.12: Ayşe until ten past midnight, then Mehmet ========
  at("2026-12-15T18:00");
  const OpenedDay second = open_day();
  log_in(ayse, "1111");
  invoke("pos_shift_open", Json{{"openingFloat", 100}});

  // The first day kept 195.50 of its card takings: 30 given back across days, then the Mantı order of that day
  // refunded today (145.50), leaves 20.00, whatever books which.
  at("2026-12-15T18:30");
  EXPECT_EQ(cross_day(first, 30), "ok");
  EXPECT_EQ(pay_back(later, "kart"), "145.50");
  EXPECT_EQ(
      cross_day(first, 20.01),
      fmt::format("err iade tutarı (20.01 TL), Z-{} gününün kart satışından kalanı (20.00 TL) aşıyor", first.z_no));
  EXPECT_EQ(cross_day(first, 20), "ok");

  // A check of 151.20 that collected 40.00 in cash before it was written off gives back 40.00 in cash, not by
  // card; reopening it over the refund is refused.
  at("2026-12-15T19:00");
  const Check lost = seat(3, Json::array({line("Adana", 151.20, 1)}));
  invoke("pos_add_session_payment", Json{{"sessionId", lost.id}, {"method", "nakit"}, {"amount", 40}});
  invoke("pos_write_off_session",
         Json{{"sessionId", lost.id}, {"reason", "müşteri ödemeden ayrıldı"}, {"approverPin", "9999"}});
  EXPECT_EQ(pay_back(lost.order, "kart"),
            "err bu sipariş bu yöntemle ödenmedi — iade, paranın geldiği yöntemle yapılır (kalan: nakit 40.00 TL)");
  EXPECT_EQ(pay_back(lost.order, "nakit"), "40.00");
  EXPECT_EQ(reopen(lost), refunded_reopen);

  // A check closed in cash (80.30 as 80.50), reopened and closed by card, then given back by card: no reopen
  // after that.
  at("2026-12-15T19:30");
  const Check reclosed = seat(4, Json::array({line("Künefe", 80.30, 1)}));
  close(reclosed, "nakit");
  EXPECT_EQ(reopen(reclosed), "ok");
  close(reclosed, "kart");
  EXPECT_EQ(pay_back(reclosed.order, "kart", refund_line("Künefe", 1, 80.30)), "80.30");
  EXPECT_EQ(reopen(reclosed), refunded_reopen);
  EXPECT_EQ(switch_check(reclosed, "nakit"), refunded_switch);

  // Ayşe's drawer: 100 + 40 + 80.50 in, 80.50 back at the reopen, 40 out.
  at("2026-12-16T00:05");
  const Json ayse_x2 = x_report();
  EXPECT_EQ(kurus(ayse_x2["cash_sales"]), 4000);
  EXPECT_EQ(kurus(ayse_x2["cash_refunds"]), 4000);
  EXPECT_EQ(kurus(ayse_x2["expected_cash"]), 10000);
  at("2026-12-16T00:10");
  invoke("pos_shift_handover", Json{{"countedCash", 100}, {"newStaffPin", "2222"}});

  // Mehmet sells a Salata 20.10 in cash (20.00) and closes the day.
  at("2026-12-16T00:20");
  sell("nakit", Json::array({line("Salata", 20.10, 1)}));
  const Json mehmet_x2 = x_report();
  EXPECT_EQ(kurus(mehmet_x2["cash_sales"]), 2000);
  EXPECT_EQ(kurus(mehmet_x2["expected_cash"]), 10000 + 2000);
  EXPECT_EQ(invoke("pos_shift_close", Json{{"countedCash", 120}})["over_short"], 0.0);
  at("2026-12-16T00:30");
  log_in(manager, "9999");
  EXPECT_EQ(invoke("pos_day_close", Json{{"countedCash", 120}})["over_short"], 0.0);
  const Json z2 = invoke("pos_day_report", Json{{"daySessionId", second.id}});
  EXPECT_EQ(kurus(z2["cash_revenue"]), kurus(ayse_x2["cash_sales"]) + kurus(mehmet_x2["cash_sales"]));
  EXPECT_EQ(kurus(z2["refund_cash"]), kurus(ayse_x2["cash_refunds"]) + kurus(mehmet_x2["cash_refunds"]));
  EXPECT_EQ(kurus(z2["refund_card"]), 14550 + 8030);
  EXPECT_EQ(kurus(z2["cross_day_refund_total"]), 5000);
}

}  // namespace
}  // namespace morvika
