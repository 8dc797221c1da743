// Three evenings past midnight on one home, driven through the test bridge as the page drives it: the till's
// clock on UTC, the business in Istanbul. Pay-later orders are rung up on the first evening and collected on
// the second by the method the guest pays (one rung up as cash and paid by card, one paid by meal card); one
// is left unpaid at the second close and cancelled on the third day. Every report of each day is then held
// against that day's Z, and every report over the three days against the sum of the Zs.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cmath>
#include <map>
#include <string>

#include "app/bridge_device.hpp"
#include "app/commands/printed_lines.hpp"
#include "printer/layout_text.hpp"
#include "util/json.hpp"

namespace morvika {
namespace {

using testing::PrintedLines;

// An amount of the Z's money block, and the TOPLAM row's.
std::string tl(double lira) {
  return fmt::format("{:.2f} TL", std::round(lira * 100) / 100 + 0.0);
}
std::string total_tl(double lira) {
  return printer::money_text(lira) + " TL";
}

std::int64_t cents(double lira) {
  return std::llround(lira * 100);
}

// What a day's Z says, and what the test knows of the day.
struct Evening {
  std::string name;
  std::string day_key;
  std::int64_t day_id = 0;
  std::int64_t z_no = 0;
  Json z;  // the stored report of the day
};

class ThreeEvenings : public testing::BridgeDevice {
 protected:
  ThreeEvenings() {
    Json items = host("seed/menu", Json::array({Json{{"name", "Mutfak"},
                                                     {"station", "kitchen"},
                                                     {"items", Json::array({Json{{"name", "Adana"}, {"price", 250}},
                                                                            Json{{"name", "Künefe"}, {"price", 159}},
                                                                            Json{{"name", "Ayran"}, {"price", 40}},
                                                                            Json{{"name", "Lahmacun"}, {"price", 80}},
                                                                            Json{{"name", "Pide"}, {"price", 170}},
                                                                            Json{{"name", "Çay"}, {"price", 15}}})}}}))["items"];
    for (const Json& i : items) menu[i["name"].get<std::string>()] = i["id"].get<std::int64_t>();
    host("seed/tables", Json::array({Json{{"id", 1}}, Json{{"id", 2}}}));
    Json staff = host("seed/cashiers", Json::array({Json{{"name", "Mert"}, {"pin", "9999"}, {"role", "yonetici"}},
                                                    Json{{"name", "Ayşe"}, {"pin", "1111"}},
                                                    Json{{"name", "Mehmet"}, {"pin", "2222"}}}));
    manager = staff[0]["id"];
    ayse = staff[1]["id"];
    mehmet = staff[2]["id"];
  }

  Json line(const std::string& name, double price, std::int64_t qty) {
    return Json{{"menu_item_id", menu.at(name)}, {"name", name}, {"unit_price", price}, {"qty", qty}};
  }
  std::int64_t counter_sale(const char* method, Json items, Json provider = nullptr) {
    Json input{{"payment_method", method}, {"meal_card_provider", std::move(provider)}, {"items", std::move(items)}};
    return invoke("pos_create_order_counter", Json{{"input", std::move(input)}})["local_id"].get<std::int64_t>();
  }
  void table(std::int64_t table_id, Json items, const char* method) {
    std::int64_t check =
        invoke("pos_open_session", Json{{"tableId", table_id}, {"guestCount", 2}})["local_id"].get<std::int64_t>();
    invoke("pos_send_order", Json{{"input", {{"session_id", check}, {"items", std::move(items)}}},
                                  {"clientRequestId", fmt::format("masa-{}", check)}});
    invoke("pos_close_session", Json{{"sessionId", check}, {"serviceCharge", 0}, {"paymentMethod", method}});
  }
  Evening open_evening(std::string name, std::string day_key) {
    Json opened = invoke("pos_day_open", Json{{"openingFloat", 100}});
    return Evening{.name = std::move(name),
                   .day_key = std::move(day_key),
                   .day_id = opened["id"].get<std::int64_t>(),
                   .z_no = opened["z_no"].get<std::int64_t>()};
  }
  // Closed by the manager with the drawer and the terminals counted as the day's own report expects them.
  void close_evening(Evening& e) {
    log_in(manager, "9999");
    Json report = invoke("pos_day_report", Json{{"daySessionId", e.day_id}});
    Json closed = invoke("pos_day_close", Json{{"countedCash", 100 + report["cash_revenue"].get<double>()},
                                               {"countedCard", report["card_revenue"]},
                                               {"countedMealCard", report["meal_card_revenue"]}});
    EXPECT_EQ(closed["over_short"], 0.0) << e.name;
    e.z = invoke("pos_day_report", Json{{"daySessionId", e.day_id}});
  }

  // The lines of the printed document whose lines include `title`, printed by `command` now.
  PrintedLines printed(const std::string& command, const Json& args, const std::string& title) {
    invoke(command, args);
    for (const auto& bytes : till.connections(till.accepted())) {
      PrintedLines lines = testing::printed_lines(bytes);
      if (testing::has_line(lines, title)) return lines;
    }
    ADD_FAILURE() << "nothing printed with " << title;
    return {};
  }

  // Every report of one day, held to that day's Z.
  void holds_to_its_z(const Evening& e) {
    SCOPED_TRACE(e.name);
    const Json& z = e.z;
    const double total = z["total_revenue"].get<double>();
    const std::int64_t orders = z["order_count"].get<std::int64_t>();
    const Json by_day{{"day", e.day_key}};

    // The printed Z is the stored one.
    PrintedLines paper = printed("pos_print_z_report", Json{{"daySessionId", e.day_id}},
                                 fmt::format("Z RAPORU No: {}", e.z_no));
    EXPECT_EQ(testing::row_value(paper, "TOPLAM"), total_tl(total));
    EXPECT_TRUE(testing::has_line(paper, fmt::format("Nakit Satis   : {}", tl(z["cash_revenue"].get<double>()))));
    EXPECT_TRUE(testing::has_line(paper, fmt::format("Kart Ciro      : {}", tl(z["card_revenue"].get<double>()))));
    EXPECT_TRUE(
        testing::has_line(paper, fmt::format("Yem.Karti Ciro : {}", tl(z["meal_card_revenue"].get<double>()))));
    EXPECT_EQ(testing::row_value(paper, "Siparis"), fmt::format("{} adet", orders));

    // The day's report by its date.
    Json day = invoke("pos_end_of_day", by_day);
    for (const char* key : {"total_revenue", "cash_revenue", "card_revenue", "meal_card_revenue", "order_count"}) {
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

  std::map<std::string, std::int64_t> menu;
  Json manager, ayse, mehmet;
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
  struct Expected {
    const Evening* e;
    double total, cash, card, meal_card;
    std::int64_t orders, unpaid;
    double unpaid_total;
  } expected[] = {{&first, 560, 60, 500, 0, 2, 2, 597},
                  {&second, 707, 30, 557, 120, 4, 1, 170},
                  {&third, 30, 30, 0, 0, 1, 0, 0}};
  for (const auto& x : expected) {
    SCOPED_TRACE(x.e->name);
    const Json& z = x.e->z;
    EXPECT_EQ(z["total_revenue"], x.total);
    EXPECT_EQ(z["cash_revenue"], x.cash);
    EXPECT_EQ(z["card_revenue"], x.card);
    EXPECT_EQ(z["meal_card_revenue"], x.meal_card);
    EXPECT_EQ(z["order_count"], x.orders);
    EXPECT_EQ(z["unpaid_counter_count"], x.unpaid);
    EXPECT_EQ(z["unpaid_counter_total"], x.unpaid_total);
  }
  for (const Evening* e : {&first, &second, &third}) holds_to_its_z(*e);

  // The collections are on the second day in the hour they were paid in, credited to Ayşe who sold them
  // though Mehmet took the money.
  std::map<std::int64_t, std::int64_t> hours;
  for (const Json& h : invoke("pos_business_hourly", Json{{"day", "2026-12-15"}})) {
    hours[h["hour"].get<std::int64_t>()] += h["revenue_cents"].get<std::int64_t>();
  }
  EXPECT_EQ(hours, (std::map<std::int64_t, std::int64_t>{{19, 59700}, {0, 11000}}))
      << "19:00 Künefe, 19:30 the meal-card order, 00:10 and 00:40 after midnight";
  std::map<std::string, double> by_staff;
  for (const Json& s : invoke("pos_staff_sales", Json{{"day", "2026-12-15"}})) {
    by_staff[s["name"].get<std::string>()] += s["revenue"].get<double>();
  }
  EXPECT_EQ(by_staff, (std::map<std::string, double>{{"Ayşe", 707}}));

  // Over the three days every report is the sum of the Zs: the order never paid is in none.
  const Json all{{"from", "2026-12-14T15:00:00+00:00"}, {"to", "2026-12-16T21:30:00+00:00"}};
  const std::int64_t zs = cents(560 + 707 + 30);
  std::int64_t sum = 0;
  for (const Json& p : invoke("pos_business_product_profit", all)) sum += p["revenue_cents"].get<std::int64_t>();
  EXPECT_EQ(sum, zs);
  sum = 0;
  for (const Json& s : invoke("pos_business_staff_sales", all)) sum += s["net_cents"].get<std::int64_t>();
  EXPECT_EQ(sum, zs);
  sum = 0;
  for (const Json& h : invoke("pos_business_hourly", all)) sum += h["revenue_cents"].get<std::int64_t>();
  EXPECT_EQ(sum, zs);
  sum = 0;
  for (const Json& m : invoke("pos_business_payment_breakdown", all)) sum += m["revenue_cents"].get<std::int64_t>();
  EXPECT_EQ(sum, zs);
  double audited = 0;
  for (const Json& s : invoke("pos_staff_audit_report", Json{{"fromDay", "2026-12-14"}, {"toDay", "2026-12-16"}})) {
    audited += s["sales_total"].get<double>();
  }
  EXPECT_EQ(cents(audited), zs);
}

}  // namespace
}  // namespace morvika
