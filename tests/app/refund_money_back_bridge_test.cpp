// Refunds driven through the test bridge as the page drives them, on a device shared by a restaurant (A)
// and a dessert counter (T), the till's clock on UTC and the business in Istanbul, cash rounded to 0.50 and
// the fiscal ledger exported to daily files per business. A refund pays back what the sale took, its cash
// rounding included, and no more; it goes back the way the money came in; and it is split over the
// businesses by what each still has to give back. The drawer, the accounts and the files are held against
// sums worked out by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/bridge_till.hpp"
#include "util/json.hpp"

namespace morvika {
namespace {

// Kuruş by business id.
using ByBusiness = std::map<std::int64_t, std::int64_t>;

std::int64_t kurus(const Json& lira) {
  return std::llround(lira.get<double>() * 100);
}

class RefundMoneyBack : public testing::BridgeTill {
 protected:
  RefundMoneyBack() {
    dessert = seed_dessert_shop(ledger);
    host("seed/tables", Json::array({Json{{"id", 3}}, Json{{"id", 4}}, Json{{"id", 5}}}));
    at("2026-12-14T18:00");
    log_in(manager, "9999");
    first_day = open_day();
    day = first_day.id;
    invoke("pos_shift_open", Json{{"openingFloat", 100}});
  }

  // The prices of the evening, whatever the menu says.
  Json item(const std::string& name) {
    static const std::map<std::string, double> kPrices = {{"Pide", 12.35}, {"Çorba", 14.10},   {"Adana", 100},
                                                          {"Salata", 30},  {"Baklava", 33.20}, {"Mantı", 45.50}};
    return line(name, kPrices.at(name), 1);
  }
  std::int64_t account(const char* name) {
    return invoke("pos_ar_create_account", Json{{"input", {{"name", name}}}})["local_id"].get<std::int64_t>();
  }
  double balance(std::int64_t account_id) {
    for (const Json& a : invoke("pos_ar_list_accounts", Json::object())) {
      if (a["local_id"] == account_id) return a["balance"].get<double>();
    }
    ADD_FAILURE() << "no account " << account_id;
    return -1;
  }

  // What the refunds of the ledger's files take back per business.
  ByBusiness filed_refunds() {
    invoke("pos_fiscal_flush", Json::object());
    ByBusiness out;
    for (const auto& entry : std::filesystem::directory_iterator(ledger)) {
      std::ifstream in(entry.path());
      for (std::string text; std::getline(in, text);) {
        Json event = Json::parse(text);
        if (event["kind"] != "refund") continue;
        const Json& p = event["payload"];
        out[event["business_id"]] +=
            p.contains("business") ? p["business"]["share_kurus"].get<std::int64_t>() : kurus(p["amount"]);
      }
    }
    return out;
  }

  // A command's answer, or "err " and the refusal.
  Json ask(const std::string& command, const Json& args) {
    auto r = client.Post("/invoke/" + command, to_text(args), "application/json");
    if (!r) return "no answer";
    Json answer = Json::parse(r->body);
    if (!answer["ok"].get<bool>()) return "err " + answer["error"].get<std::string>();
    return answer["value"];
  }
  Json quote(std::int64_t order, const char* method) {
    return ask("pos_refund_quote", Json{{"orderId", order}, {"method", method}});
  }
  // A meal-card refund as the dialog sends it, with the provider it asks for: the rest, or one portion.
  std::string meal_card_refund(std::int64_t order, const char* item = nullptr, double amount = 0) {
    Json input{{"order_local_id", order},     {"method", "meal_card"}, {"provider", "multinet"},
               {"reason", "müşteri iade etti"}, {"full", item == nullptr}};
    if (item != nullptr)
      input["lines"] =
          Json::array({Json{{"name", item}, {"qty", 1}, {"amount", amount}, {"menu_item_id", menu.at(item)}}});
    Json answer = ask("pos_refund_order", Json{{"input", input}});
    return answer.is_string() ? answer.get<std::string>() : fmt::format("{:.2f}", answer["amount"].get<double>());
  }
  void close_split(const testing::Check& c, Json splits, double service = 0) {
    invoke("pos_close_session_split",
           Json{{"sessionId", c.id}, {"serviceCharge", service}, {"splits", std::move(splits)}});
  }

  std::filesystem::path ledger = home.home() / "mali";
  std::int64_t dessert = 0;
  testing::OpenedDay first_day{};
  std::int64_t day = 0;
};

TEST_F(RefundMoneyBack, AFullRefundPaysBackWhatWasPaidItsCashRoundingIncluded) {
  at("2026-12-14T19:00");
  // 14.10 + 33.20 = 47.30 taken as 47.50.
  const testing::Check up = seat(1, Json::array({item("Çorba"), item("Baklava")}));
  pay(up, "nakit");
  EXPECT_EQ(refund(up.order, "nakit"), "47.50");
  EXPECT_EQ(refund(up.order, "nakit"), "err bu siparis zaten tamamen iade edilmis");
  // 12.35 + 33.20 = 45.55 taken as 45.50: a line, then the rest, never more than the 45.50.
  const testing::Check down = seat(2, Json::array({item("Pide"), item("Baklava")}));
  pay(down, "nakit");
  EXPECT_EQ(refund(down.order, "nakit", "Baklava", 33.20), "33.20");
  EXPECT_EQ(refund(down.order, "nakit"), "12.30");
  // 14.10 taken as 14.00 and kept.
  const testing::Check kept = seat(3, Json::array({item("Çorba")}));
  pay(kept, "nakit");

  // The drawer: 100 + 47.50 + 45.50 + 14.00 in, 47.50 + 33.20 + 12.30 out.
  Json x = invoke("pos_shift_x_report", Json::object());
  EXPECT_EQ(kurus(x["expected_cash"]), 10000 + 4750 + 4550 + 1400 - 4750 - 3320 - 1230);
  // The rounding figure keeps only what was not paid back: the −0.10 of the 14.10 taken as 14.00.
  for (const Json& report :
       {invoke("pos_end_of_day", Json{{"day", "2026-12-14"}}), invoke("pos_day_report", Json{{"daySessionId", day}})}) {
    EXPECT_EQ(kurus(report["cash_rounding_diff"]), -10) << report.dump();
  }

  // A counter order's total holds its rounding: 47.30 sold as 47.50 pays back 47.50.
  at("2026-12-14T20:00");
  Json counter =
      invoke("pos_create_order_counter",
             Json{{"input", {{"payment_method", "nakit"}, {"items", Json::array({item("Çorba"), item("Baklava")})}}}});
  EXPECT_EQ(counter["total"], 47.5);
  EXPECT_EQ(refund(counter["local_id"], "nakit"), "47.50");
  EXPECT_EQ(refund(counter["local_id"], "nakit"), "err bu siparis zaten tamamen iade edilmis");
}

TEST_F(RefundMoneyBack, AFullRefundAfterAPartialOneIsSplitByWhatIsLeftOfEachBusiness) {
  at("2026-12-14T19:00");
  // Pide 12.35 of the restaurant and Baklava 33.20 of the dessert counter, by card.
  const testing::Check check = seat(1, Json::array({item("Pide"), item("Baklava")}));
  pay(check, "kart");
  EXPECT_EQ(refund(check.order, "kart", "Baklava", 33.20), "33.20");
  EXPECT_EQ(refund(check.order, "kart"), "12.35");

  const ByBusiness refunded = {{1, 1235}, {dessert, 3320}};
  ByBusiness breakdown;
  for (const Json& row : invoke("pos_business_breakdown", Json{{"day", "2026-12-14"}}))
    breakdown[row["business_id"]] = row["refund_cents"];
  EXPECT_EQ(breakdown, refunded);
  ByBusiness settled;
  for (const Json& row : invoke("pos_business_settlement", Json{{"day", "2026-12-14"}}))
    settled[row["business_id"]] = row["non_cash_cents"];
  EXPECT_EQ(settled, (ByBusiness{{1, 1235 - 1235}, {dessert, 3320 - 3320}})) << "each sold as much as it gave back";
  EXPECT_EQ(filed_refunds(), refunded);
}

TEST_F(RefundMoneyBack, MoneyGoesBackTheWayItCameIn) {
  const std::int64_t ayse = account("Ayşe");
  const std::int64_t can = account("Can");
  at("2026-12-14T19:00");

  // Closed onto Ayşe's account: 45.55 owed.
  const testing::Check on_account = seat(1, Json::array({item("Pide"), item("Baklava")}));
  pay(on_account, "account", 0, ayse);
  // Closed onto Can's account, reopened and closed in cash: 14.00 in the drawer, Can owes nothing.
  const testing::Check reclosed = seat(2, Json::array({item("Çorba")}));
  pay(reclosed, "account", 0, can);
  invoke("pos_reopen_session", Json{{"sessionId", reclosed.id}, {"reason", "yanlış yöntem"}, {"approverPin", "9999"}});
  pay(reclosed, "nakit");
  // 130, of which Can paid 50 from his account before the guests left without paying the rest.
  const testing::Check lost = seat(3, Json::array({item("Adana"), item("Salata")}));
  invoke("pos_add_session_payment_account", Json{{"sessionId", lost.id}, {"amount", 50}, {"accountId", can}});
  invoke("pos_write_off_session",
         Json{{"sessionId", lost.id}, {"reason", "müşteri ödemeden ayrıldı"}, {"approverPin", "9999"}});
  // 45.55 and a guest's QR order of 20.20, of which 20.00 was paid from the phone: 59.85 due, 60.00 in cash.
  const testing::Check qr = seat(4, Json::array({item("Pide"), item("Baklava"), item("Çorba")}));
  host("seed/qr_table",
       Json{{"table_id", 4},
            {"online_paid", 20},
            {"remote_orders",
             Json::array({Json{
                 {"items", Json::array({Json{{"name_snapshot", "Çay"}, {"qty", 2}, {"unit_price", 10.10}}})}}})}});
  pay(qr, "nakit");
  // 145.50 split: 100 onto Ayşe's account and 45.50 in cash.
  const testing::Check split = seat(5, Json::array({item("Adana"), item("Mantı")}));
  invoke("pos_close_session_split",
         Json{{"sessionId", split.id},
              {"serviceCharge", 0},
              {"splits", Json::array({Json{{"method", "account"}, {"amount", 100}, {"account_id", ayse}},
                                      Json{{"method", "nakit"}, {"amount", 45.50}}})}});
  EXPECT_EQ(balance(ayse), 145.55);
  EXPECT_EQ(balance(can), 50.0);

  const std::string account_only =
      "err cari (veresiye) satış yalnız 'cari iade' yöntemiyle geri alınabilir — nakit/kart/yemek-kartı iadesi kasa "
      "açığı yaratır";
  struct Step {
    const char* what;
    std::int64_t order;
    const char* method;
    const char* item;
    double amount;
    std::string answer;
  } steps[] = {
      {"an account's check is not paid out of the drawer", on_account.order, "nakit", "Baklava", 33.20, account_only},
      {"nor by card", on_account.order, "kart", nullptr, 0, account_only},
      {"it goes back to the account", on_account.order, "account", "Baklava", 33.20, "33.20"},
      {"the rest too", on_account.order, "account", nullptr, 0, "12.35"},
      {"a reversed charge is no account to refund to", reclosed.order, "account", nullptr, 0,
       "err cari hesap bulunamadi — cari iade yapilamaz"},
      {"the cash it was closed in goes back in cash", reclosed.order, "nakit", nullptr, 0, "14.00"},
      {"a written-off check gives back no more than was collected", lost.order, "account", "Adana", 80,
       "err iade tutari kalan tutari asamaz (kalan: 50.00)"},
      {"and not from the drawer, which took none of it", lost.order, "nakit", nullptr, 0, account_only},
      {"what the account paid goes back to it", lost.order, "account", nullptr, 0, "50.00"},
      {"then nothing is left", lost.order, "account", nullptr, 0, "err bu siparis zaten tamamen iade edilmis"},
      {"the guest's QR items and the phone's money stay out of the drawer", qr.order, "nakit", nullptr, 0, "59.80"},
      {"a split check's cash part goes back in cash", split.order, "nakit", nullptr, 0, "45.50"},
      {"and no more of it", split.order, "nakit", "Mantı", 1,
       "err bu yontemle tahsil edilen kisim zaten tamamen iade edilmis"},
      {"its account part to the account", split.order, "account", nullptr, 0, "100.00"},
  };
  at("2026-12-14T21:00");
  for (const Step& s : steps) EXPECT_EQ(refund(s.order, s.method, s.item, s.amount), s.answer) << s.what;

  // Ayşe: 45.55 + 100 charged, 33.20 + 12.35 + 100 given back. Can: 14.10 charged and reversed, 50 charged
  // and given back.
  EXPECT_EQ(balance(ayse), 0.0);
  EXPECT_EQ(balance(can), 0.0);
  // The drawer: 100 + 14.00 + 60.00 + 45.50 in, 14.00 + 59.80 + 45.50 out; the 0.20 of the QR items that the
  // cash paid stays.
  Json x = invoke("pos_shift_x_report", Json::object());
  EXPECT_EQ(kurus(x["expected_cash"]), 10000 + 1400 + 6000 + 4550 - 1400 - 5980 - 4550);
}

// Each way gives back at most what it took of the check, less what it already gave back: a terminal cannot pay
// back what it did not take, meal-card credit cannot become cash, cash that never came into the drawer cannot
// leave it. A full refund asked of one way pays that way's part and leaves the rest to the others.
TEST_F(RefundMoneyBack, EachWayGivesBackOnlyWhatItTook) {
  at("2026-12-14T19:00");
  // Adana 400.00 + Salata 69.81 = 469.81: 169.81 in cash (taken as 170.00) and 300.00 by card.
  const testing::Check two_ways = seat(1, Json::array({line("Adana", 400, 1), line("Salata", 69.81, 1)}));
  close_split(two_ways,
              Json::array({Json{{"method", "nakit"}, {"amount", 169.81}}, Json{{"method", "kart"}, {"amount", 300}}}));
  // 323.90: 123.90 in cash (taken as 124.00), 150.00 by card, 50.00 by meal card.
  const testing::Check three_ways = seat(2, Json::array({line("Mantı", 323.90, 1)}));
  close_split(three_ways, Json::array({Json{{"method", "nakit"}, {"amount", 123.90}},
                                       Json{{"method", "kart"}, {"amount", 150}},
                                       Json{{"method", "meal_card"}, {"amount", 50}, {"meal_card_provider", "multinet"}}}));
  // Paid only by card, at a table and at the counter.
  const testing::Check card_only = seat(3, Json::array({item("Pide"), item("Baklava")}));
  pay(card_only, "kart");
  const std::int64_t counter = counter_sale("kart", Json::array({item("Çorba")}));

  at("2026-12-14T20:00");
  EXPECT_EQ(quote(two_ways.order, "kart"),
            (Json{{"amount", 300.0},
                  {"remaining", 470.0},
                  {"by_method", {{"nakit", 170.0}, {"kart", 300.0}, {"meal_card", 0.0}, {"account", 0.0}}}}));
  const auto not_this_way = [](const char* left) {
    return fmt::format("err bu sipariş bu yöntemle ödenmedi — iade, paranın geldiği yöntemle yapılır (kalan: {})",
                       left);
  };
  EXPECT_EQ(meal_card_refund(three_ways.order, "Mantı", 212.40), "err iade tutari kalan tutari asamaz (kalan: 50.00)");
  EXPECT_EQ(meal_card_refund(three_ways.order), "50.00");
  struct Step {
    const char* what;
    std::int64_t order;
    const char* method;
    const char* item;
    double amount;
    std::string answer;
  } steps[] = {
      {"a cash line", two_ways.order, "nakit", "Salata", 50, "50.00"},
      {"a card line", two_ways.order, "kart", "Adana", 67.95, "67.95"},
      {"the card's part and no more", two_ways.order, "kart", nullptr, 0, "232.05"},
      {"the card has given back all it took", two_ways.order, "kart", nullptr, 0,
       "err bu yontemle tahsil edilen kisim zaten tamamen iade edilmis"},
      {"the rest goes back in cash", two_ways.order, "nakit", nullptr, 0, "120.00"},
      {"a card check is not paid out of the drawer", card_only.order, "nakit", nullptr, 0,
       not_this_way("kart 45.55 TL")},
      {"nor a card counter sale", counter, "nakit", nullptr, 0, not_this_way("kart 14.10 TL")},
      {"a split check's cash part in cash", three_ways.order, "nakit", nullptr, 0, "124.00"},
  };
  for (const Step& s : steps) EXPECT_EQ(refund(s.order, s.method, s.item, s.amount), s.answer) << s.what;
  EXPECT_EQ(quote(card_only.order, "meal_card"), not_this_way("kart 45.55 TL")) << "no meal card was taken";
  EXPECT_EQ(quote(three_ways.order, "kart"),
            (Json{{"amount", 150.0},
                  {"remaining", 150.0},
                  {"by_method", {{"nakit", 0.0}, {"kart", 150.0}, {"meal_card", 0.0}, {"account", 0.0}}}}));

  // The drawer: 100 + 170.00 + 124.00 in, 50.00 + 120.00 + 124.00 out; the day gave back by card no more than
  // the 300.00 + 150.00 (+45.55 + 14.10) it took that way, by meal card the 50.00.
  Json x = invoke("pos_shift_x_report", Json::object());
  EXPECT_EQ(kurus(x["expected_cash"]), 10000 + 17000 + 12400 - 5000 - 12000 - 12400);
  Json z = invoke("pos_day_report", Json{{"daySessionId", day}});
  EXPECT_EQ(kurus(z["refund_card"]), 6795 + 23205);
  EXPECT_EQ(invoke("pos_get_session", Json{{"sessionId", two_ways.id}})["status"], "closed");
}

// A refund of an earlier day's order counts what the cross-day refunds naming that day gave back, as a
// cross-day refund counts the day's orders' refunds: the day's card money goes back once.
TEST_F(RefundMoneyBack, AClosedDaysMoneyGoesBackOnceAcrossDaysAndThroughItsOrders) {
  at("2026-12-14T19:00");
  const testing::Check t5 = seat(5, Json::array({line("Adana", 212.95, 1)}));
  pay(t5, "kart");
  const testing::Check t3 = seat(3, Json::array({line("Mantı", 127.45, 1)}));
  pay(t3, "kart");
  at("2026-12-15T00:30");
  invoke("pos_shift_close", Json{{"countedCash", 100}});
  log_in(manager, "9999");
  invoke("pos_day_close", Json{{"countedCash", 100}, {"countedCard", 340.40}});

  at("2026-12-15T18:00");
  log_in(manager, "9999");
  open_day();
  invoke("pos_shift_open", Json{{"openingFloat", 100}});
  const auto cross_day = [&](double amount) {
    Json answer = ask("pos_cross_day_sale_refund", Json{{"refDayId", first_day.id},
                                                        {"itemName", "Adana"},
                                                        {"amount", amount},
                                                        {"isCash", false},
                                                        {"isTip", false},
                                                        {"approverPin", "9999"}});
    return answer.is_string() ? answer.get<std::string>() : std::string("ok");
  };
  // 340.40 taken by card on the first day: 200.00 across days leaves 140.40 for T5's 212.95.
  EXPECT_EQ(cross_day(200), "ok");
  EXPECT_EQ(quote(t5.order, "kart")["amount"], 140.4);
  EXPECT_EQ(refund(t5.order, "kart"), "140.40");
  EXPECT_EQ(cross_day(0.01),
            fmt::format("err iade tutarı (0.01 TL), Z-{} gününün kart satışından kalanı (0.00 TL) aşıyor",
                        first_day.z_no));
  const std::string none_left = fmt::format(
      "err Z-{} gününün kart satışından iade edilecek tutar kalmadı (gün-arası iadeler dahil)", first_day.z_no);
  EXPECT_EQ(quote(t3.order, "kart"), none_left);
  EXPECT_EQ(refund(t3.order, "kart"), none_left);
  EXPECT_EQ(refund(t5.order, "kart"), none_left);
}

// The guests' QR lines and their share of the service charge stay sold when the till's order is given back:
// its refund pays back the till lines and their own share, and the day keeps the QR lines with theirs in its
// money, its VAT and its businesses.
TEST_F(RefundMoneyBack, TheQrLinesKeepTheirServiceShareWhenTheTillOrderIsGivenBack) {
  Json drinks = host(
      "seed/menu",
      Json::array({Json{{"name", "İçki"},
                        {"station", "kitchen"},
                        {"items", Json::array({Json{{"name", "Rakı"}, {"price", 325.30}, {"vat_rate", 20}}})}}}))["items"];
  menu["Rakı"] = drinks[0]["id"].get<std::int64_t>();
  at("2026-12-14T19:00");
  // Till lines 325.30 at 20 %, a QR order of 173.40 of which 100.00 was paid from the phone, a service charge
  // of 49.87 (32.53 on the till lines, 17.34 on the QR lines): 448.57 due, taken as 448.50 in cash.
  const testing::Check table = seat(3, Json::array({line("Rakı", 325.30, 1)}));
  host("seed/qr_table",
       Json{{"table_id", 3},
            {"online_paid", 100},
            {"remote_orders",
             Json::array({Json{
                 {"items", Json::array({Json{{"name_snapshot", "Künefe"}, {"qty", 2}, {"unit_price", 86.70}}})}}})}});
  invoke("pos_close_session",
         Json{{"sessionId", table.id}, {"serviceCharge", 49.87}, {"paymentMethod", "nakit"}, {"accountId", nullptr}});

  at("2026-12-14T20:00");
  // 325.30 + 32.53 - 0.07.
  EXPECT_EQ(quote(table.order, "nakit")["amount"], 357.76);
  EXPECT_EQ(refund(table.order, "nakit"), "357.76");

  // What stays sold: 173.40 + 17.34, at the QR lines' rate, none at 20 %.
  Json z = invoke("pos_day_report", Json{{"daySessionId", day}});
  EXPECT_EQ(kurus(z["net_revenue"]), 17340 + 1734);
  std::map<double, std::int64_t> by_rate;
  for (const Json& bucket : z["vat_breakdown"])
    if (kurus(bucket["gross"]) != 0) by_rate[bucket["rate"].get<double>()] = kurus(bucket["gross"]);
  ASSERT_EQ(by_rate.size(), 1u) << z["vat_breakdown"].dump();
  EXPECT_NE(by_rate.begin()->first, 20.0);
  EXPECT_EQ(by_rate.begin()->second, 17340 + 1734);
  std::int64_t kept = 0;
  for (const Json& row : invoke("pos_business_breakdown", Json{{"day", "2026-12-14"}}))
    kept += row["net_cents"].get<std::int64_t>() - row["refund_cents"].get<std::int64_t>();
  EXPECT_EQ(kept, 17340 + 1734);
  // The drawer: 100 + 448.50 in, 357.76 out.
  EXPECT_EQ(kurus(invoke("pos_shift_x_report", Json::object())["expected_cash"]), 10000 + 44850 - 35776);
}

// A service charge lies on what the check sold: a check whose only order was voided takes none, by one way or
// split, and stays open with nothing charged.
TEST_F(RefundMoneyBack, ACheckThatSoldNothingTakesNoServiceCharge) {
  const std::int64_t ayse_account = account("Ayşe");
  at("2026-12-14T19:00");
  const testing::Check empty = seat(4, Json::array({item("Adana")}));
  invoke("pos_void_order", Json{{"orderId", empty.order}, {"reason", "musteri_vazgecti"}, {"approverPin", "9999"}});
  const std::string refused = "err satış olmayan adisyona servis ücreti eklenemez — servis ücretini 0 girin";
  EXPECT_EQ(ask("pos_close_session", Json{{"sessionId", empty.id},
                                          {"serviceCharge", 15},
                                          {"paymentMethod", "account"},
                                          {"accountId", ayse_account}}),
            refused);
  EXPECT_EQ(ask("pos_close_session_split",
                Json{{"sessionId", empty.id},
                     {"serviceCharge", 15},
                     {"splits", Json::array({Json{{"method", "nakit"}, {"amount", 15}}})}}),
            refused);
  EXPECT_EQ(balance(ayse_account), 0.0);
  EXPECT_EQ(invoke("pos_get_session", Json{{"sessionId", empty.id}})["status"], "open");
  EXPECT_EQ(kurus(invoke("pos_shift_x_report", Json::object())["expected_cash"]), 10000);
}

}  // namespace
}  // namespace morvika
