// Three evenings past midnight on one home, driven through the test bridge as the page drives it: the till's
// clock on UTC, the business in Istanbul. Pay-later orders are rung up on one evening and collected on the
// next by the method the guest pays (card, meal card, a split, cash with its rounding step), or never; checks
// are carried over a close, paid after midnight, written off and rounded in cash. Every report of each day is
// then held against that day's Z, and every report over the three days against the sum of the Zs.
#include <algorithm>
#include <set>

#include "app/bridge_till.hpp"
#include "printer/layout_text.hpp"

namespace morvika {
namespace {

using testing::cents;
using testing::PrintedLines;
using testing::tl;

// The TOPLAM row's amount.
std::string total_tl(double lira) {
  return printer::money_text(lira) + " TL";
}

// What a day's Z says, and what the test knows of the day.
struct Evening {
  std::string name;
  std::string day_key;
  std::int64_t day_id = 0;
  std::int64_t z_no = 0;
  Json z;  // the stored report of the day
};

class ThreeEvenings : public testing::BridgeTill {
 protected:
  std::int64_t open_check(std::int64_t table_id) {
    return invoke("pos_open_session", Json{{"tableId", table_id}, {"guestCount", 2}})["local_id"].get<std::int64_t>();
  }
  void send(std::int64_t check, Json items) {
    invoke("pos_send_order", Json{{"input", {{"session_id", check}, {"items", std::move(items)}}},
                                  {"clientRequestId", fmt::format("masa-{}-{}", check, ++sent)}});
  }
  void pay_check(std::int64_t check, const char* method, Json provider = nullptr) {
    invoke("pos_close_session", Json{{"sessionId", check},
                                     {"serviceCharge", 0},
                                     {"paymentMethod", method},
                                     {"mealCardProvider", std::move(provider)}});
  }
  void table(std::int64_t table_id, Json items, const char* method) {
    std::int64_t check = open_check(table_id);
    send(check, std::move(items));
    pay_check(check, method);
  }
  Evening open_evening(std::string name, std::string day_key) {
    testing::OpenedDay opened = open_day();
    return Evening{.name = std::move(name), .day_key = std::move(day_key), .day_id = opened.id, .z_no = opened.z_no};
  }
  // Closed by the manager with the drawer and the terminals counted as the day's own report expects them
  // (what came in less what was paid back the same way); with open checks, carried over.
  void close_evening(Evening& e, bool carry = false) {
    log_in(manager, "9999");
    Json report = invoke("pos_day_report", Json{{"daySessionId", e.day_id}});
    auto lira = [&](const char* key) { return report[key].get<double>(); };
    Json counts{{"countedCash", std::round((100 + lira("cash_revenue") - lira("refund_cash")) * 100) / 100},
                {"countedCard", std::round((lira("card_revenue") - lira("refund_card")) * 100) / 100},
                {"countedMealCard", std::round((lira("meal_card_revenue") - lira("refund_meal_card")) * 100) / 100}};
    if (carry) counts["approverPin"] = "9999";
    Json closed = invoke(carry ? "pos_day_close_carry" : "pos_day_close", counts);
    EXPECT_EQ(closed["over_short"], 0.0) << e.name;
    e.z = invoke("pos_day_report", Json{{"daySessionId", e.day_id}});
  }

  // What a day's Z came to.
  struct ZFigures {
    double total, cash, card, meal_card;
    std::int64_t orders, unpaid;
    double unpaid_total;
  };
  void z_came_to(const Evening& e, const ZFigures& x) {
    SCOPED_TRACE(e.name);
    const Json& z = e.z;
    EXPECT_EQ(z["total_revenue"], x.total);
    EXPECT_EQ(z["cash_revenue"], x.cash);
    EXPECT_EQ(z["card_revenue"], x.card);
    EXPECT_EQ(z["meal_card_revenue"], x.meal_card);
    EXPECT_EQ(z["order_count"], x.orders);
    EXPECT_EQ(z["unpaid_counter_count"], x.unpaid);
    EXPECT_EQ(z["unpaid_counter_total"], x.unpaid_total);
  }
  // The sum of a kuruş field over the rows a command answers.
  std::int64_t summed(const std::string& command, const Json& args, const char* key) {
    std::int64_t sum = 0;
    for (const Json& row : invoke(command, args)) sum += row[key].get<std::int64_t>();
    return sum;
  }
  // Kuruş per local hour of a day's hourly report.
  std::map<std::int64_t, std::int64_t> hours_of(const std::string& day) {
    std::map<std::int64_t, std::int64_t> hours;
    for (const Json& h : invoke("pos_business_hourly", Json{{"day", day}})) {
      hours[h["hour"].get<std::int64_t>()] += h["revenue_cents"].get<std::int64_t>();
    }
    return hours;
  }

  // Every report of one day, held to that day's Z.
  void holds_to_its_z(const Evening& e) {
    SCOPED_TRACE(e.name);
    const Json& z = e.z;
    const double total = z["total_revenue"].get<double>();
    const std::int64_t orders = z["order_count"].get<std::int64_t>();
    const Json by_day{{"day", e.day_key}};

    // The printed Z is the stored one.
    PrintedLines paper =
        printed("pos_print_z_report", Json{{"daySessionId", e.day_id}}, fmt::format("Z RAPORU No: {}", e.z_no));
    EXPECT_EQ(testing::row_value(paper, "TOPLAM"), total_tl(total));
    EXPECT_TRUE(testing::has_line(paper, fmt::format("Nakit Satis   : {}", tl(z["cash_revenue"].get<double>()))));
    EXPECT_TRUE(testing::has_line(paper, fmt::format("Kart Ciro      : {}", tl(z["card_revenue"].get<double>()))));
    EXPECT_TRUE(testing::has_line(paper, fmt::format("Yem.Karti Ciro : {}", tl(z["meal_card_revenue"].get<double>()))));
    EXPECT_EQ(testing::row_value(paper, "Siparis"), fmt::format("{} adet", orders));

    // The day's report by its date.
    Json day = invoke("pos_end_of_day", by_day);
    // What was still owed is what the Z said at its close, whatever became of those orders since.
    for (const char* key : {"total_revenue", "cash_revenue", "card_revenue", "meal_card_revenue", "order_count",
                            "unpaid_counter_count", "unpaid_counter_total"}) {
      EXPECT_EQ(day[key], z[key]) << key;
    }
    EXPECT_EQ(day["products"], z["products"]);

    // Products: the same lines, quantities and amounts.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> z_products, sold;
    std::int64_t gross = 0;
    for (const Json& p : z["products"]) {
      z_products[p["name"].get<std::string>()] = {p["qty"].get<std::int64_t>(), cents(p["revenue"].get<double>())};
      gross += cents(p["revenue"].get<double>());
    }
    EXPECT_EQ(gross, cents(total)) << "no discounts on these evenings";
    for (const Json& p : invoke("pos_business_product_profit", by_day)) {
      auto& s = sold[p["name"].get<std::string>()];
      s.first += p["qty"].get<std::int64_t>();
      s.second += p["revenue_cents"].get<std::int64_t>();
    }
    EXPECT_EQ(sold, z_products);

    // Staff: every sale once, credited to whoever rang it up.
    double staff_total = 0;
    std::int64_t staff_orders = 0;
    for (const Json& s : invoke("pos_staff_sales", by_day)) {
      staff_total += s["revenue"].get<double>();
      staff_orders += s["order_count"].get<std::int64_t>();
    }
    EXPECT_EQ(cents(staff_total), cents(total));
    EXPECT_EQ(staff_orders, orders);
    std::int64_t net = 0;
    staff_orders = 0;
    for (const Json& s : invoke("pos_business_staff_sales", by_day)) {
      net += s["net_cents"].get<std::int64_t>();
      staff_orders += s["order_count"].get<std::int64_t>();
    }
    EXPECT_EQ(net, cents(total));
    EXPECT_EQ(staff_orders, orders);
    double audited = 0;
    for (const Json& s : invoke("pos_staff_audit_report", Json{{"fromDay", e.day_key}, {"toDay", e.day_key}})) {
      audited += s["sales_total"].get<double>();
    }
    EXPECT_EQ(cents(audited), cents(total));

    // Hours.
    std::int64_t hours = 0;
    std::int64_t hour_orders = 0;
    for (const Json& h : invoke("pos_business_hourly", by_day)) {
      hours += h["revenue_cents"].get<std::int64_t>();
      hour_orders += h["order_count"].get<std::int64_t>();
    }
    EXPECT_EQ(hours, cents(total));
    EXPECT_EQ(hour_orders, orders);

    // Methods: by the method each order was paid by.
    std::map<std::string, std::int64_t> methods;
    for (const Json& m : invoke("pos_business_payment_breakdown", by_day)) {
      methods[m["method"].get<std::string>()] += m["revenue_cents"].get<std::int64_t>();
    }
    std::map<std::string, std::int64_t> z_methods;
    for (auto [method, key] : {std::pair{"nakit", "cash_revenue"}, std::pair{"kart", "card_revenue"},
                               std::pair{"meal_card", "meal_card_revenue"}}) {
      if (std::int64_t c = cents(z[key].get<double>()); c != 0) z_methods[method] = c;
    }
    EXPECT_EQ(methods, z_methods);

    // The businesses' breakdown, settlement and verification.
    Json breakdown = invoke("pos_business_breakdown", by_day);
    std::int64_t breakdown_gross = 0;
    for (const Json& b : breakdown) breakdown_gross += b["gross_cents"].get<std::int64_t>();
    EXPECT_EQ(breakdown_gross, cents(total));
    EXPECT_TRUE(invoke("pos_business_verify", by_day)["ok"].get<bool>());
    std::int64_t cash = 0, non_cash = 0;
    for (const Json& s : invoke("pos_business_settlement", by_day)) {
      cash += s["cash_cents"].get<std::int64_t>();
      non_cash += s["non_cash_cents"].get<std::int64_t>();
    }
    EXPECT_EQ(cash, cents(z["cash_revenue"].get<double>()));
    EXPECT_EQ(non_cash, cents(z["card_revenue"].get<double>() + z["meal_card_revenue"].get<double>()));
  }

  void refund(std::int64_t order, const char* method, Json provider = nullptr) {
    invoke("pos_refund_order", Json{{"input",
                                     {{"order_local_id", order},
                                      {"method", method},
                                      {"provider", std::move(provider)},
                                      {"reason", "musteri iade"},
                                      {"full", true}}}});
  }
  // Kuruş per method: the filtered report grouped by method, and the payment breakdown, of one day.
  std::map<std::string, std::int64_t> filtered_by_method(const std::string& day) {
    std::map<std::string, std::int64_t> out;
    const Json report = invoke("pos_filtered_report", Json{{"args", {{"fromDay", day}, {"groupBy", "yontem"}}}});
    for (const Json& r : report["rows"]) {
      out[r["label"].get<std::string>()] += cents(r["revenue"].get<double>());
    }
    return out;
  }
  std::map<std::string, std::int64_t> breakdown_by_method(const Json& period) {
    std::map<std::string, std::int64_t> out;
    for (const Json& m : invoke("pos_business_payment_breakdown", period)) {
      out[m["method"].get<std::string>()] += m["revenue_cents"].get<std::int64_t>();
    }
    return out;
  }

  // What each figure of a day that reads checks, pay-later orders, hours and staff says, against its Z:
  // the day report's VAT and what is still owed (on paper too), the methods of the filtered report, the
  // hours and every staff figure.
  struct DayFacts {
    std::map<std::string, std::int64_t> methods;  // kuruş of the lines by the method they were paid by
    std::int64_t rounding = 0;                    // kuruş the cash roundings of the day added
    std::set<std::int64_t> hours;                 // the local hours the business day ran through
  };
  void agrees_with_its_z(const Evening& e, const DayFacts& facts) {
    SCOPED_TRACE(e.name);
    const Json& z = e.z;
    const Json by_day{{"day", e.day_key}};
    const std::int64_t total = cents(z["total_revenue"].get<double>());

    Json day = invoke("pos_end_of_day", by_day);
    EXPECT_EQ(day["vat_breakdown"], z["vat_breakdown"]);
    EXPECT_EQ(day["unpaid_counter_count"], z["unpaid_counter_count"]);
    EXPECT_EQ(day["unpaid_counter_total"], z["unpaid_counter_total"]);
    PrintedLines z_paper = printed("pos_print_z_report", Json{{"daySessionId", e.day_id}});
    PrintedLines day_paper = printed("pos_print_eod_report", by_day);
    double z_vat = 0;
    for (const Json& b : z["vat_breakdown"]) z_vat += b["vat"].get<double>();
    EXPECT_EQ(testing::row_value(day_paper, "TOPLAM KDV"), tl(z_vat));
    const std::string owed = fmt::format("Tahsil Edilmemis: {} siparis / {}", z["unpaid_counter_count"].get<int>(),
                                         tl(z["unpaid_counter_total"].get<double>()));
    EXPECT_TRUE(testing::has_line(z_paper, owed)) << owed;
    EXPECT_TRUE(testing::has_line(day_paper, owed)) << owed;

    // Methods: the filtered report as the breakdown, a method's filter as its row, and with the day's cash
    // roundings the Z's total.
    EXPECT_EQ(filtered_by_method(e.day_key), facts.methods);
    EXPECT_EQ(breakdown_by_method(by_day), facts.methods);
    std::int64_t lines = 0;
    for (const auto& [method, kurus] : facts.methods) {
      Json only = invoke("pos_filtered_report", Json{{"args", {{"fromDay", e.day_key}, {"payMethod", method}}}});
      EXPECT_EQ(cents(only["totalRevenue"].get<double>()), kurus) << method;
      lines += kurus;
    }
    EXPECT_EQ(lines + facts.rounding, total);

    // Hours: each inside the business day, all of them its takings.
    std::int64_t hours = 0;
    for (const Json& h : invoke("pos_business_hourly", by_day)) {
      EXPECT_TRUE(facts.hours.contains(h["hour"].get<std::int64_t>())) << h["hour"];
      hours += h["revenue_cents"].get<std::int64_t>();
    }
    EXPECT_EQ(hours, total);

    // Staff: each figure adds up to the Z.
    std::int64_t staff = 0, audited = 0;
    for (const Json& r : invoke("pos_staff_sales", by_day)) staff += cents(r["revenue"].get<double>());
    for (const Json& r : invoke("pos_staff_audit_report", Json{{"fromDay", e.day_key}, {"toDay", e.day_key}})) {
      audited += cents(r["sales_total"].get<double>());
    }
    EXPECT_EQ(staff, total);
    EXPECT_EQ(summed("pos_business_staff_sales", by_day, "net_cents"), total);
    EXPECT_EQ(audited, total);
  }

  int sent = 0;
};

TEST_F(ThreeEvenings, EveryReportOfEachDayIsThatDaysZ) {
  // ---- the first evening, 14.12, until 01:00 ----
  at("2026-12-14T18:00");
  log_in(ayse, "1111");
  Evening first = open_evening("Z-1", "2026-12-14");
  at("2026-12-14T19:00");
  pay_mode("immediate");
  counter_sale("nakit", Json::array({line("Çay", 15, 4)}));  // 60 in the drawer
  at("2026-12-14T20:00");
  table(1, Json::array({line("Adana", 250, 2)}), "kart");  // 500 on the terminal
  pay_mode("pay_later");
  // B: rung up as cash at 23:30, the guest pays by card tomorrow. C: rung up as card after midnight, still the
  // first evening, paid by meal card tomorrow.
  at("2026-12-14T23:30");
  std::int64_t b = counter_sale("nakit", Json::array({line("Künefe", 159, 3)}));  // 477
  at("2026-12-15T00:20");
  std::int64_t c = counter_sale("kart", Json::array({line("Lahmacun", 80, 1), line("Ayran", 40, 1)}));  // 120
  at("2026-12-15T01:00");
  close_evening(first);

  // ---- the second evening, 15.12, until 01:10; a shift from its opening ----
  at("2026-12-15T18:00");
  log_in(mehmet, "2222");
  Evening second = open_evening("Z-2", "2026-12-15");
  invoke("pos_shift_open", Json{{"openingFloat", 100}});
  at("2026-12-15T19:00");
  EXPECT_EQ(invoke("pos_mark_counter_paid", Json{{"orderLocalId", b}, {"paymentMethod", "kart"}}), true);
  at("2026-12-15T19:30");
  EXPECT_EQ(invoke("pos_mark_counter_paid",
                   Json{{"orderLocalId", c}, {"paymentMethod", "meal_card"}, {"mealCardProvider", "multinet"}}),
            true);
  // D: rung up as cash before midnight and never paid.
  at("2026-12-15T23:50");
  log_in(ayse, "1111");
  std::int64_t d = counter_sale("nakit", Json::array({line("Pide", 170, 1)}));  // 170
  at("2026-12-16T00:10");
  pay_mode("immediate");
  counter_sale("kart", Json::array({line("Ayran", 40, 2)}));  // 80 on the terminal
  at("2026-12-16T00:40");
  table(2, Json::array({line("Çay", 15, 2)}), "nakit");  // 30 in the drawer
  // The shift's report counts what it sold as the Z does: both collections, the card sale and the table.
  at("2026-12-16T00:50");
  log_in(manager, "9999");
  Json x = invoke("pos_shift_x_report", Json::object());
  EXPECT_EQ(x["order_count"], 4);
  EXPECT_EQ(x["cash_sales"], 30.0) << "the collections came in by card and meal card, not into the drawer";
  PrintedLines x_paper = printed("pos_print_shift_report", Json::object(), "VARDIYA X RAPORU");
  EXPECT_EQ(testing::row_value(x_paper, "Siparis"), "4 adet");
  invoke("pos_shift_close", Json{{"countedCash", x["expected_cash"]}});
  at("2026-12-16T01:10");
  pay_mode("pay_later");
  close_evening(second);

  // ---- the third evening, 16.12: D is cancelled, a last sale ----
  at("2026-12-16T18:00");
  log_in(manager, "9999");
  Evening third = open_evening("Z-3", "2026-12-16");
  at("2026-12-16T18:30");
  invoke("pos_cancel_counter_order", Json{{"orderId", d}, {"reason", "musteri_vazgecti"}});
  pay_mode("immediate");
  counter_sale("nakit", Json::array({line("Çay", 15, 2)}));  // 30
  at("2026-12-17T00:30");
  close_evening(third);

  // What the three Zs came to.
  z_came_to(first, {560, 60, 500, 0, 2, 2, 597});
  z_came_to(second, {707, 30, 557, 120, 4, 1, 170});
  z_came_to(third, {30, 30, 0, 0, 1, 0, 0});
  for (const Evening* e : {&first, &second, &third}) holds_to_its_z(*e);

  // The collections are on the second day in the hour they were paid in, credited to Ayşe who sold them
  // though Mehmet took the money.
  EXPECT_EQ(hours_of("2026-12-15"), (std::map<std::int64_t, std::int64_t>{{19, 59700}, {0, 11000}}))
      << "19:00 Künefe, 19:30 the meal-card order, 00:10 and 00:40 after midnight";
  std::map<std::string, double> by_staff;
  for (const Json& s : invoke("pos_staff_sales", Json{{"day", "2026-12-15"}})) {
    by_staff[s["name"].get<std::string>()] += s["revenue"].get<double>();
  }
  EXPECT_EQ(by_staff, (std::map<std::string, double>{{"Ayşe", 707}}));

  // Over the three days every report is the sum of the Zs: the order never paid is in none.
  const Json all{{"from", "2026-12-14T15:00:00+00:00"}, {"to", "2026-12-16T21:30:00+00:00"}};
  const std::int64_t zs = cents(560 + 707 + 30);
  EXPECT_EQ(summed("pos_business_product_profit", all, "revenue_cents"), zs);
  EXPECT_EQ(summed("pos_business_staff_sales", all, "net_cents"), zs);
  EXPECT_EQ(summed("pos_business_hourly", all, "revenue_cents"), zs);
  EXPECT_EQ(summed("pos_business_payment_breakdown", all, "revenue_cents"), zs);
  double audited = 0;
  for (const Json& s : invoke("pos_staff_audit_report", Json{{"fromDay", "2026-12-14"}, {"toDay", "2026-12-16"}})) {
    audited += s["sales_total"].get<double>();
  }
  EXPECT_EQ(cents(audited), zs);
}

TEST_F(ThreeEvenings, ChecksAndLaterCollectionsFallOnTheDayTheyWerePaid) {
  host("seed/settings", Json{{"cash_rounding", 1}});
  const std::set<std::int64_t> evening{18, 19, 20, 21, 22, 23, 0};

  // ---- the first evening, 14.12, until 00:40: a check carried over, one paid after midnight, one written off
  at("2026-12-14T18:00");
  log_in(ayse, "1111");
  Evening first = open_evening("Z-1", "2026-12-14");
  pay_mode("immediate");
  at("2026-12-14T19:00");
  std::int64_t tea = counter_sale("nakit", Json::array({line("Çay", 15, 4)}));                      // 60
  std::int64_t soup = counter_sale("meal_card", Json::array({line("Çorba", 62.40, 1)}), "sodexo");  // 62.40
  at("2026-12-14T19:30");
  log_in(mehmet, "2222");
  table(1, Json::array({line("Adana", 250, 2)}), "kart");  // 500
  // Mehmet's order and Ayşe's on one check, 179.10 paid 179.00 in cash.
  at("2026-12-14T20:30");
  std::int64_t rounded = open_check(2);
  send(rounded, Json::array({line("Künefe", 159, 1)}));
  at("2026-12-14T21:00");
  log_in(ayse, "1111");
  send(rounded, Json::array({line("Salata", 20.10, 1)}));
  pay_check(rounded, "nakit");
  // Pay-later orders, collected tomorrow by another method than they were rung up with, or never.
  pay_mode("pay_later");
  at("2026-12-14T22:00");
  std::int64_t by_card = counter_sale("nakit", Json::array({line("Lahmacun", 80, 1), line("Ayran", 40, 1)}));  // 120
  std::int64_t by_split = counter_sale("nakit", Json::array({line("Adana", 250, 1)}));                         // 250
  counter_sale("kart", Json::array({line("Pide", 170, 1)}));  // 170, never collected
  at("2026-12-14T22:15");
  log_in(mehmet, "2222");
  std::int64_t by_meal_card = counter_sale("kart", Json::array({line("Pide", 170, 1)}));  // 170
  // A check left open at the close, one sent before midnight and paid after it, one written off.
  at("2026-12-14T23:40");
  log_in(ayse, "1111");
  std::int64_t carried = open_check(1);
  send(carried, Json::array({line("Adana", 250, 1)}));
  at("2026-12-14T23:55");
  log_in(mehmet, "2222");
  std::int64_t late = open_check(2);
  send(late, Json::array({line("Ayran", 40, 2), line("Künefe", 159, 1)}));  // 239
  at("2026-12-15T00:10");
  pay_check(late, "kart");
  at("2026-12-15T00:20");
  std::int64_t lost = open_check(2);
  send(lost, Json::array({line("Lahmacun", 80, 1)}));
  at("2026-12-15T00:30");
  invoke("pos_write_off_session", Json{{"sessionId", lost}, {"reason", "musteri kacti"}, {"approverPin", "9999"}});
  at("2026-12-15T00:40");
  close_evening(first, true);

  // ---- the second evening, 15.12, until 00:30: the collections, the carried check, refunds ----
  at("2026-12-15T18:00");
  log_in(mehmet, "2222");
  Evening second = open_evening("Z-2", "2026-12-15");
  at("2026-12-15T18:30");
  EXPECT_EQ(invoke("pos_mark_counter_paid", Json{{"orderLocalId", by_card}, {"paymentMethod", "kart"}}), true);
  EXPECT_EQ(
      invoke("pos_mark_counter_paid",
             Json{{"orderLocalId", by_meal_card}, {"paymentMethod", "meal_card"}, {"mealCardProvider", "multinet"}}),
      true);
  EXPECT_EQ(
      invoke("pos_mark_counter_paid",
             Json{{"orderLocalId", by_split}, {"paymentMethod", "parcali"}, {"cashAmount", 100}, {"cardAmount", 150}}),
      true);
  at("2026-12-15T19:00");
  pay_check(carried, "nakit");  // 250
  // Rung up as card and collected the same evening in cash: 145.50 taken as 146.00.
  at("2026-12-15T19:30");
  std::int64_t by_cash = counter_sale("kart", Json::array({line("Mantı", 145.50, 1)}));
  at("2026-12-15T20:00");
  EXPECT_EQ(invoke("pos_mark_counter_paid", Json{{"orderLocalId", by_cash}, {"paymentMethod", "nakit"}}), true);
  pay_mode("immediate");
  log_in(ayse, "1111");
  counter_sale("nakit", Json::array({line("Çay", 15, 2)}));  // 30
  at("2026-12-15T20:30");
  log_in(manager, "9999");
  refund(tea, "nakit");     // 60 back in cash, sold yesterday
  refund(by_card, "kart");  // 120 back to the card it was collected by
  at("2026-12-16T00:05");
  log_in(ayse, "1111");
  std::int64_t after_midnight = open_check(1);
  send(after_midnight, Json::array({line("Çay", 15, 3)}));
  at("2026-12-16T00:15");
  pay_check(after_midnight, "meal_card", "multinet");  // 45
  // Past midnight "today" is still the open business day.
  at("2026-12-16T00:20");
  Json staff_today = invoke("pos_staff_sales", Json::object());
  EXPECT_FALSE(staff_today.empty());
  EXPECT_EQ(staff_today, invoke("pos_staff_sales", Json{{"day", "2026-12-15"}}));
  at("2026-12-16T00:30");
  close_evening(second);

  // ---- the third evening, 16.12: a meal-card refund on a day that took nothing by meal card ----
  at("2026-12-16T18:00");
  log_in(manager, "9999");
  Evening third = open_evening("Z-3", "2026-12-16");
  at("2026-12-16T18:30");
  refund(soup, "meal_card", "sodexo");  // 62.40
  at("2026-12-16T19:00");
  log_in(ayse, "1111");
  counter_sale("kart", Json::array({line("Adana", 250, 1)}));  // 250
  at("2026-12-16T23:50");
  log_in(mehmet, "2222");
  std::int64_t rounded_up = open_check(2);
  send(rounded_up, Json::array({line("Mantı", 145.50, 1), line("Salata", 20.10, 1)}));  // 165.60
  at("2026-12-17T00:20");
  pay_check(rounded_up, "nakit");  // 166.00
  at("2026-12-17T00:40");
  close_evening(third);

  z_came_to(first, {1040.40, 239, 739, 62.40, 5, 4, 710});
  z_came_to(second, {1011, 526, 270, 215, 7, 1, 170});
  z_came_to(third, {416, 166, 250, 0, 2, 1, 170});
  const DayFacts facts[] = {
      {{{"nakit", 23910}, {"kart", 73900}, {"meal_card", 6240}}, -10, evening},
      {{{"nakit", 42550}, {"kart", 12000}, {"meal_card", 21500}, {"parcali", 25000}}, 50, evening},
      {{{"nakit", 16560}, {"kart", 25000}}, 40, evening},
  };
  agrees_with_its_z(first, facts[0]);
  agrees_with_its_z(second, facts[1]);
  agrees_with_its_z(third, facts[2]);

  // The rounding of the check of two is with Mehmet, who rang up its first order; the check paid after
  // midnight sits in the hour it was paid in.
  std::map<std::string, double> by_staff;
  for (const Json& s : invoke("pos_staff_sales", Json{{"day", "2026-12-14"}})) {
    by_staff[s["name"].get<std::string>()] = s["revenue"].get<double>();
  }
  EXPECT_EQ(by_staff, (std::map<std::string, double>{{"Mehmet", 897.90}, {"Ayşe", 142.50}}));
  EXPECT_EQ(hours_of("2026-12-14"), (std::map<std::int64_t, std::int64_t>{{19, 62240}, {21, 17900}, {0, 23900}}));

  // A terminal that only paid back is counted below zero, and balances.
  PrintedLines z3 = printed("pos_print_z_report", Json{{"daySessionId", third.day_id}}, "Z RAPORU No: 3");
  auto expected_meal_card = std::find(z3.begin(), z3.end(), "Beklenen Yem.K.: -62.40 TL");
  ASSERT_NE(expected_meal_card, z3.end());
  ASSERT_NE(expected_meal_card + 1, z3.end());
  EXPECT_EQ(expected_meal_card[1], "Fark (Tam)     : 0.00 TL");

  // The reprint of a day's tickets holds what was sold and prepared on it, collected then or later.
  for (auto [day, tickets] : {std::pair{"2026-12-14", 6}, std::pair{"2026-12-15", 2}, std::pair{"2026-12-16", 1}}) {
    EXPECT_EQ(invoke("pos_print_all_tickets", Json{{"day", day}})["printed"], tickets) << day;
  }

  // Over the three days every figure is the sum of the Zs.
  const Json all{{"from", "2026-12-14T15:00:00+00:00"}, {"to", "2026-12-16T21:40:00+00:00"}};
  const std::int64_t zs = cents(1040.40 + 1011 + 416);
  EXPECT_EQ(summed("pos_business_hourly", all, "revenue_cents"), zs);
  EXPECT_EQ(summed("pos_business_staff_sales", all, "net_cents"), zs);
  std::int64_t sum = 0;
  for (const Json& r : invoke("pos_staff_audit_report", Json{{"fromDay", "2026-12-14"}, {"toDay", "2026-12-16"}})) {
    sum += cents(r["sales_total"].get<double>());
  }
  EXPECT_EQ(sum, zs);
  std::map<std::string, std::int64_t> methods;
  for (const DayFacts& f : facts) {
    for (const auto& [method, kurus] : f.methods) methods[method] += kurus;
  }
  Json range_args{{"fromDay", "2026-12-14"}, {"toDay", "2026-12-16"}, {"groupBy", "yontem"}};
  std::map<std::string, std::int64_t> filtered;
  const Json range_report = invoke("pos_filtered_report", Json{{"args", range_args}});
  for (const Json& r : range_report["rows"]) {
    filtered[r["label"].get<std::string>()] = cents(r["revenue"].get<double>());
  }
  EXPECT_EQ(filtered, methods);
  EXPECT_EQ(breakdown_by_method(all), methods);
}

// A check paid in part and carried over the day close: its money is on each day as it came in, its lines and
// its discount on the day it was closed, in the report by date as on the Zs.
TEST_F(ThreeEvenings, ACheckPaidInPartAndCarriedOverSellsOnTheDayItIsClosed) {
  at("2026-12-14T18:00");
  log_in(ayse, "1111");
  Evening first = open_evening("Z-1", "2026-12-14");
  at("2026-12-14T20:00");
  std::int64_t carried = open_check(1);
  const Json coupon{{"campaign_id", 1}, {"campaign_name", "Hoş Geldin"}, {"discount_cents", 1000}};
  invoke("pos_send_order",
         Json{{"input", {{"session_id", carried}, {"items", Json::array({line("Adana", 250, 1)})}, {"coupon", coupon}}},
              {"clientRequestId", "masa-1-kupon"}});
  at("2026-12-14T21:00");
  invoke("pos_add_session_payment",
         Json{{"sessionId", carried}, {"method", "kart"}, {"amount", 100}, {"idemUid", nullptr}});
  at("2026-12-14T23:30");
  close_evening(first, true);

  at("2026-12-15T18:00");
  log_in(mehmet, "2222");
  Evening second = open_evening("Z-2", "2026-12-15");
  at("2026-12-15T19:00");
  pay_check(carried, "nakit");  // the 140 left of 240
  at("2026-12-15T23:30");
  close_evening(second);

  struct Day {
    const Evening* evening;
    double total, discount;
    std::size_t products;
  };
  for (const Day& d : {Day{&first, 100, 0, 0}, Day{&second, 140, 10, 1}}) {
    const Evening& e = *d.evening;
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.z["total_revenue"], d.total);
    EXPECT_EQ(e.z["discount_total"], d.discount);
    EXPECT_EQ(e.z["products"].size(), d.products);
    Json day = invoke("pos_end_of_day", Json{{"day", e.day_key}});
    for (const char* key : {"total_revenue", "cash_revenue", "card_revenue", "net_revenue", "discount_total"}) {
      EXPECT_EQ(day[key], e.z[key]) << key;
    }
    EXPECT_EQ(day["products"], e.z["products"]);
    EXPECT_EQ(day["vat_breakdown"], e.z["vat_breakdown"]);
  }
}

}  // namespace
}  // namespace morvika
