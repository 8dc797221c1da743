// Two business days of one home run end to end through the commands, by name, as the pages call them: table
// checks paid by card and cash, a counter sale, refunds on every method, a table carried over by the first
// close and settled in the second day, and the counts of the drawer and the terminals. Each day's Z, as
// stored and as printed, must add up with its own money and nothing of the other day's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/printed_lines.hpp"
#include "fakes/tcp_printer.hpp"
#include "printer/layout_text.hpp"
#include "support/staff_fixture.hpp"
#include "table_service_fixture.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

using testing::PrintedLines;

// What a day's Z must show, from what happened in it.
struct Evening {
  std::string name;
  std::int64_t day_id = 0;
  std::int64_t z_no = 0;
  double discounts = 0;  // taken off at the counter: the product lines are before them
  double counted_cash = 0, counted_card = 0, counted_meal_card = 0;
  double opening_float = 0;
  std::int64_t closed_checks = 0;  // closed in this day, none with a fiscal receipt
  double closed_checks_total = 0;
  std::int64_t refunds = 0;
  // Pay-later counter orders still to collect when the day was closed, of any day.
  std::int64_t unpaid = 0;
  double unpaid_total = 0;
};

// "2025-03-07T20:15" in Istanbul.
SysTime istanbul(std::string_view local) {
  return parse_rfc3339(fmt::format("{}:00+03:00", local)).value();
}

std::string tl(double lira) {
  return fmt::format("{:.2f} TL", std::round(lira * 100) / 100 + 0.0);
}

// An amount taken out: after a minus sign, but a zero without one.
std::string tl_out(double lira) {
  return std::round(lira * 100) == 0 ? tl(0) : "-" + tl(lira);
}

class TwoEvenings : public testing::TableServiceFixture {
 protected:
  static constexpr std::int64_t kAdana = 1, kKunefe = 2, kAyran = 3, kLahmacun = 4, kCay = 5;

  TwoEvenings() {
    for (std::int64_t t : {1, 2, 5}) pos.table(t, std::to_string(t));
    pos.menu_item({.id = kAdana, .name = "Adana", .price = 250, .vat_rate = 10});
    pos.menu_item({.id = kKunefe, .name = "Künefe", .price = 105, .vat_rate = 10});
    pos.menu_item({.id = kAyran, .name = "Ayran", .price = 40, .vat_rate = 10});
    pos.menu_item({.id = kLahmacun, .name = "Lahmacun", .price = 90, .vat_rate = 10});
    pos.menu_item({.id = kCay, .name = "Çay", .price = 15, .vat_rate = 10});
    config::Config c = default_agent_config();
    c.target = "kasa";
    for (auto [target, port] : {std::pair{"kasa", till.port()}, std::pair{"kitchen", kitchen.port()}}) {
      c.printers.push_back({target, std::nullopt, false, {"network", "127.0.0.1", port, std::nullopt, std::nullopt}});
    }
    ctx.agent->replace_config(c);
    std::int64_t mert =
        value("pos_staff_create", Json{{"name", "Mert"}, {"pin", "9999"}, {"role", "yonetici"}})["id"].get<std::int64_t>();
    value("pos_staff_login", Json{{"staffId", mert}, {"pin", "9999"}});
  }

  void at(std::string_view local) { pos.clock().set(istanbul(local)); }

  // A business day opened now with its float.
  Evening open_evening(std::string name, double opening_float) {
    Json opened = value("pos_day_open", Json{{"openingFloat", opening_float}});
    return Evening{.name = std::move(name),
                   .day_id = opened["id"].get<std::int64_t>(),
                   .z_no = opened["z_no"].get<std::int64_t>(),
                   .opening_float = opening_float};
  }
  // The day closed now with the drawer and both terminals counted as the evening says.
  Json close_evening(const Evening& e) {
    return value("pos_day_close", Json{{"countedCash", e.counted_cash},
                                       {"countedCard", e.counted_card},
                                       {"countedMealCard", e.counted_meal_card}});
  }

  static Json line(std::int64_t item, std::string name, double price, std::int64_t qty) {
    return Json{{"menu_item_id", item}, {"name", std::move(name)}, {"unit_price", price}, {"qty", qty}};
  }
  // A table opened and one order sent to the kitchen: answers the check and the order.
  std::pair<std::int64_t, std::int64_t> table_order(std::int64_t table, Json items) {
    std::int64_t check =
        value("pos_open_session", Json{{"tableId", table}, {"guestCount", 2}})["local_id"].get<std::int64_t>();
    Json order = value("pos_send_order", Json{{"input", {{"session_id", check}, {"items", std::move(items)}}},
                                              {"clientRequestId", fmt::format("masa-{}-{}", table, check)}});
    return {check, order["local_id"].get<std::int64_t>()};
  }
  void close_check(std::int64_t check, std::string method, Json provider = nullptr) {
    Json closed = value("pos_close_session", Json{{"sessionId", check},
                                                  {"serviceCharge", 0},
                                                  {"paymentMethod", std::move(method)},
                                                  {"mealCardProvider", std::move(provider)}});
    EXPECT_EQ(closed["status"], "closed");
  }
  Json counter_sale(Json input) { return value("pos_create_order_counter", Json{{"input", std::move(input)}}); }
  // A refund of one line of an order, as the refund dialog sends it.
  void refund(std::int64_t order, std::string method, Json item_line, Json provider = nullptr) {
    Json input{{"order_local_id", order},
               {"method", std::move(method)},
               {"provider", std::move(provider)},
               {"reason", "müşteri iade"},
               {"full", false},
               {"lines", Json::array({std::move(item_line)})},
               {"stock_disposition", nullptr},
               {"approver_pin", nullptr}};
    value("pos_refund_order", Json{{"input", std::move(input)}});
  }
  static Json refund_line(std::int64_t item, std::string name, std::int64_t qty, double amount) {
    return Json{{"name", std::move(name)}, {"qty", qty}, {"amount", amount}, {"menu_item_id", item}};
  }

  // The Z of the day printed now: the lines of the document that carries its number.
  PrintedLines printed_z(std::int64_t day_id, std::int64_t z_no) {
    value("pos_print_z_report", Json{{"daySessionId", day_id}});
    std::string title = fmt::format("Z RAPORU No: {}", z_no);
    for (const auto& bytes : till.connections(till.accepted())) {
      PrintedLines lines = testing::printed_lines(bytes);
      if (testing::has_line(lines, title)) return lines;
    }
    ADD_FAILURE() << "no Z " << z_no << " printed";
    return {};
  }

  // The stored report and the printed Z of the day, held to the money of the day line by line.
  void reconciles(const Evening& e) {
    SCOPED_TRACE(e.name);
    Json report = value("pos_day_report", Json{{"daySessionId", e.day_id}});
    Json day;
    for (const Json& d : value("pos_day_list", Json{{"limit", -1}})) {
      if (d["id"] == e.day_id) day = d;
    }
    ASSERT_TRUE(day.is_object());
    auto money = [&](const char* key) { return report[key].get<double>(); };

    // The product lines are the day's sales before the counter's discounts.
    double products = 0;
    for (const Json& p : report["products"]) products += p["revenue"].get<double>();
    EXPECT_NEAR(products, money("total_revenue") + e.discounts, 0.005);
    // The takings by method add up to the total, the refunds by method to theirs, and the net is what is left.
    EXPECT_NEAR(money("cash_revenue") + money("card_revenue") + money("meal_card_revenue") + money("account_revenue"),
                money("total_revenue"), 0.005);
    EXPECT_NEAR(money("refund_cash") + money("refund_card") + money("refund_meal_card") + money("refund_account"),
                money("refund_total"), 0.005);
    EXPECT_EQ(report["refund_count"], e.refunds);
    EXPECT_NEAR(money("net_revenue"), money("total_revenue") - money("refund_total"), 0.005);

    // The drawer and the terminals: what each should hold against what was counted.
    double expected_cash = e.opening_float + money("cash_revenue") - money("refund_cash");
    double expected_card = money("card_revenue") - money("refund_card");
    double expected_meal = money("meal_card_revenue") - money("refund_meal_card");
    EXPECT_NEAR(day["expected_cash"].get<double>(), expected_cash, 0.005);
    EXPECT_NEAR(day["over_short"].get<double>(), e.counted_cash - expected_cash, 0.005);
    EXPECT_EQ(day["counted_card"], e.counted_card);
    EXPECT_EQ(day["counted_meal_card"], e.counted_meal_card);
    EXPECT_EQ(report["unfiscalized_count"], e.closed_checks);
    EXPECT_NEAR(money("unfiscalized_total"), e.closed_checks_total, 0.005);

    PrintedLines z = printed_z(e.day_id, e.z_no);
    auto verdict = [](double d) { return d < -0.001 ? "Eksik" : d > 0.001 ? "Fazla" : "Tam"; };
    // A terminal's difference under the card block's labels, its colon in their column.
    auto difference = [&](double counted, double expected) {
      double d = counted - expected;
      return fmt::format("{:<15}: {}", fmt::format("Fark ({})", verdict(d)), tl(d));
    };
    std::vector<std::string> wanted = {
        fmt::format("Nakit Satis   : {}", tl(money("cash_revenue"))),
        fmt::format("Nakit Iade    : {}", tl_out(money("refund_cash"))),
        fmt::format("Beklenen Kasa : {}", tl(expected_cash)),
        fmt::format("Sayilan Kasa  : {}", tl(e.counted_cash)),
        fmt::format("Fark ({})   : {}", verdict(e.counted_cash - expected_cash), tl(e.counted_cash - expected_cash)),
        "KART MUTABAKATI",
        fmt::format("Sayilan Kart   : {}", tl(e.counted_card)),
        fmt::format("Kart Ciro      : {}", tl(money("card_revenue"))),
        fmt::format("Beklenen Kart  : {}", tl(expected_card)),
        difference(e.counted_card, expected_card),
        fmt::format("Sayilan Yem.K. : {}", tl(e.counted_meal_card)),
        fmt::format("Yem.Karti Ciro : {}", tl(money("meal_card_revenue"))),
        fmt::format("Beklenen Yem.K.: {}", tl(expected_meal)),
        difference(e.counted_meal_card, expected_meal),
    };
    if (e.refunds > 0) {
      wanted.push_back(fmt::format("Toplam Iade   : {} ({} adet)", tl(money("refund_total")), e.refunds));
      wanted.push_back(fmt::format("  Nakit: {}  Kart: {}", tl(money("refund_cash")), tl(money("refund_card"))));
      if (money("refund_meal_card") + money("refund_account") > 0.001) {
        wanted.push_back(
            fmt::format("  Yemek Kartı: {}  Cari: {}", tl(money("refund_meal_card")), tl(money("refund_account"))));
      }
      wanted.push_back(fmt::format("NET CIRO      : {}", tl(money("net_revenue"))));
    } else {
      EXPECT_FALSE(testing::has_line(z, "IADELER"));
    }
    // The orders still to collect at the close, named once on its Z.
    EXPECT_EQ(report["unpaid_counter_count"], e.unpaid);
    EXPECT_NEAR(money("unpaid_counter_total"), e.unpaid_total, 0.005);
    const std::string unpaid_line = fmt::format("Tahsil Edilmemis: {} siparis / {}", e.unpaid, tl(e.unpaid_total));
    if (e.unpaid > 0) {
      wanted.push_back(unpaid_line);
    } else {
      for (const auto& l : z) EXPECT_FALSE(l.starts_with("Tahsil Edilmemis")) << l;
    }
    for (const auto& l : z) EXPECT_EQ(l.find("-0.00"), std::string::npos) << l;
    // The printed lines in their order, the one block after the other.
    auto from = z.begin();
    for (const auto& w : wanted) {
      auto found = std::find(from, z.end(), w);
      EXPECT_NE(found, z.end()) << "missing or out of order: " << w;
      if (found != z.end()) from = found + 1;
    }
    // The product list printed is the report's, and it is all of the TOPLAM before the discounts.
    double printed_products = 0;
    for (const Json& p : report["products"]) {
      std::string name = p["name"].get<std::string>();
      EXPECT_EQ(testing::row_value(z, name),
                fmt::format("{}x  {}", p["qty"].get<std::int64_t>(), printer::money_text(p["revenue"].get<double>())));
      printed_products += p["revenue"].get<double>();
    }
    EXPECT_EQ(testing::row_value(z, "TOPLAM"), printer::money_text(money("total_revenue")) + " TL");
    EXPECT_NEAR(printed_products, money("total_revenue") + e.discounts, 0.005);
    // The warning counts the day's own checks; a long line wraps at a blank.
    std::string text;
    for (const auto& l : z) text += l + " ";
    EXPECT_NE(text.find(fmt::format("*** OKC FISI KESILMEMIS: {} adisyon / {:.2f} TL ***", e.closed_checks,
                                    e.closed_checks_total)),
              std::string::npos)
        << text;
  }

  testing::CheapPinHashing cheap;
  testing::TcpPrinterListener till;
  testing::TcpPrinterListener kitchen;
};

// The first day takes the early evening and is closed with table 5 still eating; a second day is opened on
// the same date for the late evening and runs past midnight. Dates alone would mix the two days' checks.
TEST_F(TwoEvenings, EachZReconcilesWithItsOwnMoney) {
  // ---- the early evening ----
  at("2025-03-07T17:00");
  Evening first = open_evening("Z-1", 200);

  at("2025-03-07T17:10");
  auto [t1, t1_order] = table_order(1, Json::array({line(kAdana, "Adana", 250, 3), line(kKunefe, "Künefe", 105, 1),
                                                    line(kAyran, "Ayran", 40, 3)}));  // 975
  at("2025-03-07T17:15");
  auto [t2, t2_order] = table_order(2, Json::array({line(kLahmacun, "Lahmacun", 90, 2), line(kAyran, "Ayran", 40, 1)}));
  at("2025-03-07T17:20");
  auto [t5, t5_order] = table_order(5, Json::array({line(kAdana, "Adana", 250, 1), line(kKunefe, "Künefe", 105, 1),
                                                    line(kAyran, "Ayran", 40, 1), line(kCay, "Çay", 15, 2)}));  // 425
  at("2025-03-07T17:30");
  Json sale = counter_sale(Json{{"payment_method", "meal_card"},
                                {"meal_card_provider", "multinet"},
                                {"discount_type", "tutar"},
                                {"discount_value", 15},
                                {"items", Json::array({line(kLahmacun, "Lahmacun", 90, 3), line(kCay, "Çay", 15, 3)})}});
  first.discounts = sale["discount_applied"].get<double>();
  ASSERT_EQ(first.discounts, 15.0);
  at("2025-03-07T18:00");
  close_check(t1, "kart");
  at("2025-03-07T18:05");
  close_check(t2, "nakit");
  at("2025-03-07T18:30");
  refund(t2_order, "nakit", refund_line(kAyran, "Ayran", 1, 40));
  at("2025-03-07T18:35");
  refund(t1_order, "kart", refund_line(kAdana, "Adana", 1, 250));
  at("2025-03-07T18:40");
  // The teas' 45 less their part of the 15 off the 315: 42.86.
  refund(sale["local_id"].get<std::int64_t>(), "meal_card", refund_line(kCay, "Çay", 3, 42.86), "multinet");
  first.refunds = 3;
  first.closed_checks = 2;
  first.closed_checks_total = 975 + 220;

  // Table 5 is still at its meal: the day is carried over with the drawer 5 short and both terminals counted.
  at("2025-03-07T20:00");
  first.counted_cash = 375;
  first.counted_card = 725;
  first.counted_meal_card = 257.14;
  Json carried = value("pos_day_close_carry", Json{{"countedCash", first.counted_cash},
                                                   {"note", "masa 5 devam ediyor, 5 TL eksik"},
                                                   {"approverPin", "9999"},
                                                   {"countedCard", first.counted_card},
                                                   {"countedMealCard", first.counted_meal_card}});
  EXPECT_EQ(carried["counted_card"], first.counted_card);
  EXPECT_EQ(carried["counted_meal_card"], first.counted_meal_card);
  EXPECT_EQ(carried["note"], "masa 5 devam ediyor, 5 TL eksik");
  EXPECT_EQ(value("pos_get_session", Json{{"sessionId", t5}})["status"], "open");

  // ---- the late evening ----
  at("2025-03-07T20:30");
  Evening second = open_evening("Z-2", 150);
  at("2025-03-07T20:45");
  close_check(t5, "kart");
  at("2025-03-07T21:00");
  auto [t2b, t2b_order] = table_order(2, Json::array({line(kLahmacun, "Lahmacun", 90, 2), line(kCay, "Çay", 15, 2)}));
  at("2025-03-07T21:30");
  close_check(t2b, "meal_card", "pluxee");
  at("2025-03-07T21:40");
  counter_sale(Json{{"payment_method", "nakit"}, {"items", Json::array({line(kCay, "Çay", 15, 4)})}});
  at("2025-03-07T22:00");
  refund(t5_order, "kart", refund_line(kKunefe, "Künefe", 1, 105));
  at("2025-03-07T22:05");
  refund(t5_order, "kart", refund_line(kAyran, "Ayran", 1, 40));
  at("2025-03-07T22:10");
  refund(t2b_order, "meal_card", refund_line(kCay, "Çay", 1, 15), "pluxee");
  // A check of the early evening refunded now: the money goes back tonight, on this day's Z.
  at("2025-03-07T22:15");
  refund(t1_order, "kart", refund_line(kAyran, "Ayran", 1, 40));
  second.refunds = 4;
  second.closed_checks = 2;
  second.closed_checks_total = 425 + 210;

  at("2025-03-08T00:40");
  second.counted_cash = 210;
  second.counted_card = 240;
  second.counted_meal_card = 200;
  EXPECT_EQ(close_evening(second)["over_short"], 0.0);

  reconciles(first);
  reconciles(second);
  // The figures the two Zs must come to, from the sales above.
  struct Totals {
    std::int64_t day_id;
    double total, cash, card, meal_card, refunds;
  } totals[] = {{first.day_id, 1495, 220, 975, 300, 332.86}, {second.day_id, 695, 60, 425, 210, 200}};
  for (const auto& t : totals) {
    Json r = value("pos_day_report", Json{{"daySessionId", t.day_id}});
    EXPECT_EQ(r["total_revenue"], t.total);
    EXPECT_EQ(r["cash_revenue"], t.cash);
    EXPECT_EQ(r["card_revenue"], t.card);
    EXPECT_EQ(r["meal_card_revenue"], t.meal_card);
    EXPECT_EQ(r["refund_total"], t.refunds);
  }
  // Table 5's lines are on the Z that holds its money, and only there.
  auto product_names = [&](std::int64_t day_id) {
    std::string names;
    Json report = value("pos_day_report", Json{{"daySessionId", day_id}});
    for (const Json& p : report["products"]) {
      names += fmt::format("{}:{} ", p["name"].get<std::string>(), p["qty"].get<std::int64_t>());
    }
    return names;
  };
  EXPECT_EQ(product_names(first.day_id), "Adana:3 Lahmacun:5 Ayran:4 Künefe:1 Çay:3 ");
  EXPECT_EQ(product_names(second.day_id), "Adana:1 Lahmacun:2 Çay:8 Künefe:1 Ayran:1 ");
}

// Two evenings past midnight on a till whose clock is UTC, the business in Istanbul. A pay-later counter
// order is rung up after midnight on the first evening and collected on the second; another is left unpaid
// at the second close. Each order's lines and its count go on the Z that holds its money; the one still
// owed is on no Z's products, is named by each close, and stays on the unpaid list until it is dealt with.
TEST_F(TwoEvenings, APayLaterOrderIsOnTheZThatCollectsIt) {
  Json settings = value("pos_get_settings", Json::object());
  settings["counter_pay_mode"] = "pay_later";
  value("pos_set_settings", Json{{"input", settings}});
  auto unpaid_list = [&](std::string_view day) {
    std::string listed;
    for (const Json& o : value("pos_unpaid_counter_orders", Json{{"day", day}})) {
      listed += fmt::format("{}:{} ", o["day"].get<std::string>(), o["total"].get<double>());
    }
    return listed;
  };

  // ---- the first evening, 14.12, past midnight ----
  at("2026-12-14T18:00");
  Evening first = open_evening("Z-1", 100);
  at("2026-12-14T19:00");
  auto [t1, t1_order] = table_order(1, Json::array({line(kAdana, "Adana", 250, 2)}));  // 500
  at("2026-12-14T21:00");
  close_check(t1, "kart");
  // Rung up at 00:10: still the evening of the 14th, owed by card.
  at("2026-12-15T00:10");
  Json kunefe = counter_sale(Json{{"payment_method", "kart"}, {"items", Json::array({line(kKunefe, "Künefe", 105, 1)})}});
  const std::int64_t kunefe_id = kunefe["local_id"].get<std::int64_t>();
  at("2026-12-15T00:20");
  Json settings_immediate = settings;
  settings_immediate["counter_pay_mode"] = "immediate";
  value("pos_set_settings", Json{{"input", settings_immediate}});
  counter_sale(Json{{"payment_method", "nakit"}, {"items", Json::array({line(kCay, "Çay", 15, 4)})}});  // 60
  value("pos_set_settings", Json{{"input", settings}});
  at("2026-12-15T00:30");
  EXPECT_EQ(unpaid_list("2026-12-14"), "2026-12-14:105 ") << "the open day's own, asked by its date";
  at("2026-12-15T01:00");
  first.counted_cash = 160;
  first.counted_card = 500;
  first.unpaid = 1;
  first.unpaid_total = 105;
  first.closed_checks = 1;
  first.closed_checks_total = 500;
  close_evening(first);

  // ---- the second evening, 15.12, past midnight ----
  at("2026-12-15T18:00");
  Evening second = open_evening("Z-2", 100);
  EXPECT_EQ(unpaid_list("2026-12-15"), "2026-12-14:105 ") << "the first evening's, with its date";
  at("2026-12-15T19:00");
  EXPECT_EQ(value("pos_mark_counter_paid", Json{{"orderLocalId", kunefe_id}}), true);
  at("2026-12-15T23:50");
  Json lahmacun =
      counter_sale(Json{{"payment_method", "nakit"}, {"items", Json::array({line(kLahmacun, "Lahmacun", 90, 2)})}});
  at("2026-12-16T00:15");
  auto [t2, t2_order] = table_order(2, Json::array({line(kAyran, "Ayran", 40, 3)}));  // 120
  at("2026-12-16T00:30");
  close_check(t2, "nakit");
  EXPECT_EQ(unpaid_list("2026-12-15"), "2026-12-15:180 ");
  at("2026-12-16T01:10");
  second.counted_cash = 220;
  second.counted_card = 105;
  second.unpaid = 1;
  second.unpaid_total = 180;
  second.closed_checks = 1;
  second.closed_checks_total = 120;
  close_evening(second);

  reconciles(first);
  reconciles(second);
  struct Totals {
    std::int64_t day_id;
    double total, cash, card;
    std::int64_t orders;
    std::string products;
  } totals[] = {{first.day_id, 560, 60, 500, 2, "Adana:2 Çay:4 "}, {second.day_id, 225, 120, 105, 2, "Ayran:3 Künefe:1 "}};
  for (const auto& t : totals) {
    Json r = value("pos_day_report", Json{{"daySessionId", t.day_id}});
    EXPECT_EQ(r["total_revenue"], t.total);
    EXPECT_EQ(r["cash_revenue"], t.cash);
    EXPECT_EQ(r["card_revenue"], t.card);
    EXPECT_EQ(r["order_count"], t.orders) << "Siparis counts an order once, on the Z of its money";
    std::string names;
    for (const Json& p : r["products"]) {
      names += fmt::format("{}:{} ", p["name"].get<std::string>(), p["qty"].get<std::int64_t>());
    }
    EXPECT_EQ(names, t.products);
  }

  // The next evening the order left unpaid is still in sight, with its date, and can be cancelled though its
  // day is closed.
  at("2026-12-16T18:00");
  value("pos_day_open", Json{{"openingFloat", 100}});
  EXPECT_EQ(unpaid_list("2026-12-16"), "2026-12-15:180 ");
  EXPECT_EQ(unpaid_list("2026-12-14"), "") << "as of an earlier day, nothing sold later";
  Json cancelled = value("pos_cancel_counter_order",
                         Json{{"orderId", lahmacun["local_id"]}, {"reason", "musteri_vazgecti"}, {"approverPin", "9999"}});
  EXPECT_EQ(cancelled["status"], "void");
  EXPECT_EQ(unpaid_list("2026-12-16"), "");
  // A collected order of a closed day stays as its Z has it.
  EXPECT_EQ(error("pos_cancel_counter_order", Json{{"orderId", kunefe_id}, {"approverPin", "9999"}}),
            "Kapalı güne ait sipariş değiştirilemez — gerekiyorsa iade kullanın");
}

// Pay-later orders rung up in cash on the first evening and paid the next one by card and by meal card: the
// money is under the method the guests paid with on the Z that collects it, and the drawer expects none of it.
TEST_F(TwoEvenings, APayLaterOrderIsOnTheZUnderTheMethodItWasPaidWith) {
  Json settings = value("pos_get_settings", Json::object());
  settings["counter_pay_mode"] = "pay_later";
  value("pos_set_settings", Json{{"input", settings}});
  // Each evening closes one table's check too, as every Z's warning line counts them.
  auto table_paid = [&](Evening& e, std::int64_t table, Json items, std::string method, double total) {
    const std::int64_t check = table_order(table, std::move(items)).first;
    close_check(check, std::move(method));
    e.closed_checks = 1;
    e.closed_checks_total = total;
  };

  at("2025-03-07T18:00");
  Evening first = open_evening("Z-1", 100);
  at("2025-03-07T18:30");
  Json kunefe =
      counter_sale(Json{{"payment_method", "nakit"}, {"items", Json::array({line(kKunefe, "Künefe", 105, 1)})}});
  Json lahmacun =
      counter_sale(Json{{"payment_method", "nakit"}, {"items", Json::array({line(kLahmacun, "Lahmacun", 90, 2)})}});
  table_paid(first, 1, Json::array({line(kAdana, "Adana", 250, 1)}), "kart", 250);
  at("2025-03-07T23:00");
  first.counted_cash = 100;
  first.counted_card = 250;
  first.unpaid = 2;
  first.unpaid_total = 285;
  close_evening(first);

  at("2025-03-08T18:00");
  Evening second = open_evening("Z-2", 100);
  at("2025-03-08T19:00");
  EXPECT_EQ(value("pos_mark_counter_paid", Json{{"orderLocalId", kunefe["local_id"]}, {"paymentMethod", "kart"}}),
            true);
  EXPECT_EQ(value("pos_mark_counter_paid", Json{{"orderLocalId", lahmacun["local_id"]},
                                                {"paymentMethod", "meal_card"},
                                                {"mealCardProvider", "pluxee"}}),
            true);
  table_paid(second, 2, Json::array({line(kAyran, "Ayran", 40, 3)}), "nakit", 120);
  at("2025-03-08T23:00");
  second.counted_cash = 220;
  second.counted_card = 105;
  second.counted_meal_card = 180;
  EXPECT_EQ(close_evening(second)["over_short"], 0.0);

  reconciles(first);
  reconciles(second);
  Json r = value("pos_day_report", Json{{"daySessionId", second.day_id}});
  EXPECT_EQ(r["total_revenue"], 405.0);
  EXPECT_EQ(r["cash_revenue"], 120.0);
  EXPECT_EQ(r["card_revenue"], 105.0);
  EXPECT_EQ(r["meal_card_revenue"], 180.0);
  Json day;
  for (const Json& d : value("pos_day_list", Json{{"limit", -1}})) {
    if (d["id"] == second.day_id) day = d;
  }
  EXPECT_EQ(day["expected_cash"], 220.0) << "the float and the table's cash, nothing of the collections";
}

}  // namespace
}  // namespace morvika::app
