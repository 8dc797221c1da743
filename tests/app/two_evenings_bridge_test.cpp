// Two evenings past midnight on one home, driven through the test bridge as the page drives it: the till's
// clock on UTC, the business in Istanbul. Money comes in outside sales on both sides of midnight (paid-outs,
// a paid-in, a customer paying part of an account balance in cash and part by card), tips are taken in cash,
// by card and onto the account a check was closed to, and one check is voided whole and closed with nothing
// due. Each day's report by its date is then held against its Z, the Z's cash lines must add up to
// "Beklenen Kasa", and "Beklenen Kart" must be what the card terminal took.
#include <algorithm>

#include "app/bridge_till.hpp"

namespace morvika {
namespace {

using testing::cents;
using testing::Check;
using testing::OpenedDay;
using testing::PrintedLines;
using testing::tl;

// The amount of a Z line "Label : 12.50 TL".
double z_amount(const std::string& line) {
  std::string value = line.substr(line.find(": ") + 2);
  return std::stod(value.substr(0, value.find(" TL")));
}

// What one evening took, as the test knows it from what it rang up.
struct Takings {
  double cash_sales, card_sales, account_sales;
  double cash_tips, card_tips, account_tips;
  double ar_cash, ar_card, moves;
  std::int64_t orders, checks;

  double drawer() const { return 100 + cash_sales + cash_tips + ar_cash + moves; }
  double terminal() const { return card_sales + card_tips + ar_card; }
};

struct Evening {
  std::string name;
  std::string day_key;
  OpenedDay day;
  Takings took;
};

class LateEvenings : public testing::BridgeTill {
 protected:
  LateEvenings() { pay_mode("immediate"); }

  void move_cash(const char* kind, double amount) {
    invoke("pos_cash_movement_add", Json{{"kind", kind}, {"amount", amount}, {"reason", "diger"}});
  }
  Json account_payment(double amount, const char* method) {
    return invoke("pos_ar_record_payment", Json{{"accountId", account}, {"amount", amount}, {"method", method}});
  }
  // Closed by the manager with the drawer and the card terminal counted at what went into them: the close
  // finds no difference only when its own expectation is that too.
  void close_evening(Evening& e) {
    log_in(manager, "9999");
    Json closed = invoke("pos_day_close", Json{{"countedCash", e.took.drawer()}, {"countedCard", e.took.terminal()}});
    EXPECT_EQ(closed["over_short"], 0.0) << e.name;
  }

  // The Z lines from the one starting with `first` up to the one starting with `total`, counts left out,
  // add up to that total, which is `expected`.
  static void adds_up(const PrintedLines& z, std::string_view first, std::string_view total, double expected) {
    SCOPED_TRACE(total);
    auto starts = [](std::string_view label) { return [label](const std::string& l) { return l.starts_with(label); }; };
    auto begin = std::find_if(z.begin(), z.end(), starts(first));
    auto end = std::find_if(begin, z.end(), starts(total));
    ASSERT_NE(end, z.end());
    double sum = 0;
    for (auto it = begin; it != end; ++it) {
      if (!it->starts_with("Sayilan")) sum += z_amount(*it);
    }
    EXPECT_EQ(cents(sum), cents(z_amount(*end)));
    EXPECT_EQ(cents(z_amount(*end)), cents(expected));
  }

  // The day's Z, its report by date and both prints, held to what the evening took.
  void holds_to_its_z(const Evening& e) {
    SCOPED_TRACE(e.name);
    const Takings& t = e.took;
    Json z = invoke("pos_day_report", Json{{"daySessionId", e.day.id}});
    std::map<std::string, double> known{
        {"cash_revenue", t.cash_sales},   {"card_revenue", t.card_sales},   {"account_revenue", t.account_sales},
        {"tip_cash", t.cash_tips},        {"tip_card", t.card_tips},        {"tip_account", t.account_tips},
        {"ar_cash_collected", t.ar_cash}, {"ar_card_collected", t.ar_card}, {"cash_movements_net", t.moves}};
    for (const auto& [key, amount] : known) EXPECT_EQ(cents(z[key].get<double>()), cents(amount)) << key;
    EXPECT_EQ(cents(z["tip_total"].get<double>()), cents(t.cash_tips + t.card_tips + t.account_tips));
    EXPECT_EQ(z["order_count"], t.orders);
    EXPECT_EQ(z["unfiscalized_count"], t.checks) << "a check that sold nothing printed no receipt";
    EXPECT_EQ(z["seating"]["closed_sessions"], t.checks);

    Json day = invoke("pos_end_of_day", Json{{"day", e.day_key}});
    for (const char* key : {"total_revenue", "cash_revenue", "card_revenue", "account_revenue", "order_count",
                            "ar_cash_collected", "ar_card_collected", "cash_movements_net", "tip_total", "tip_cash",
                            "tip_card", "tip_account", "unfiscalized_count", "unfiscalized_total", "seating"}) {
      EXPECT_EQ(day[key], z[key]) << key;
    }

    PrintedLines paper =
        printed("pos_print_z_report", Json{{"daySessionId", e.day.id}}, fmt::format("Z RAPORU No: {}", e.day.z_no));
    adds_up(paper, "Acilis Kasasi", "Beklenen Kasa", t.drawer());
    adds_up(paper, "Kart Ciro", "Beklenen Kart", t.terminal());
    EXPECT_TRUE(testing::has_line(paper, "Sayilan Kart   : " + tl(t.terminal())));
    EXPECT_EQ(std::count(paper.begin(), paper.end(), "Fark (Tam)     : 0.00 TL"), 1) << "the card terminal balances";

    PrintedLines report = printed("pos_print_eod_report", Json{{"day", e.day_key}});
    EXPECT_EQ(testing::row_value(report, "Kasa Hareketi"), tl(t.moves));
    for (auto [label, amount] :
         {std::pair{"Nakit Cari Tahsilat", t.ar_cash}, std::pair{"Kart Cari Tahsilat", t.ar_card}}) {
      EXPECT_EQ(testing::row_value(report, label), amount != 0 ? tl(amount) : "<yok>") << label;
    }
  }

  Json account;
};

TEST_F(LateEvenings, EachDatesReportIsItsZAndTheZsBlocksAddUp) {
  // ---- the first evening, 14.12, until 00:50 ----
  at("2026-12-14T17:50");
  log_in(manager, "9999");
  account = invoke("pos_ar_create_account", Json{{"input", {{"name", "Kaya İnşaat"}}}})["local_id"];
  log_in(ayse, "1111");
  Evening first{.name = "Z-1", .day_key = "2026-12-14", .day = open_day()};
  at("2026-12-14T19:00");
  pay(seat(1, Json::array({line("Adana", 250, 2)})), "kart", 20);  // 500 and a 20 tip on the terminal
  at("2026-12-14T20:00");
  counter_sale("nakit", Json::array({line("Çay", 15, 4)}));  // 60 in the drawer
  at("2026-12-14T21:00");
  // 120 and its 10 tip charged to the account.
  pay(seat(2, Json::array({line("Lahmacun", 80, 1), line("Ayran", 40, 1)})), "account", 10, account);
  at("2026-12-14T22:00");
  Check voided = seat(1, Json::array({line("Künefe", 159, 1)}));
  invoke("pos_void_order", Json{{"orderId", voided.order}, {"reason", "diger"}});
  pay(voided, "nakit", 0);  // nothing due
  at("2026-12-14T23:30");
  pay(seat(2, Json::array({line("Pide", 170, 1)})), "nakit", 15);  // 170 and a 15 tip in the drawer
  at("2026-12-14T23:45");
  move_cash("paid_out", 20);
  // After midnight, still the first evening: the customer pays 90 of the 130 owed, part cash, part card.
  at("2026-12-15T00:20");
  log_in(manager, "9999");
  account_payment(40, "nakit");
  at("2026-12-15T00:25");
  account_payment(50, "kart");
  log_in(ayse, "1111");
  at("2026-12-15T00:30");
  move_cash("paid_out", 30);
  at("2026-12-15T00:40");
  pay(seat(1, Json::array({line("Ayran", 40, 2)})), "kart", 12);  // 80 and a 12 tip on the terminal
  first.took = {.cash_sales = 230,
                .card_sales = 580,
                .account_sales = 120,
                .cash_tips = 15,
                .card_tips = 32,
                .account_tips = 10,
                .ar_cash = 40,
                .ar_card = 50,
                .moves = -50,
                .orders = 5,
                .checks = 4};
  at("2026-12-15T00:50");
  close_evening(first);

  // ---- the second evening, 15.12, until 01:00 ----
  at("2026-12-15T18:00");
  Evening second{.name = "Z-2", .day_key = "2026-12-15", .day = open_day()};
  at("2026-12-15T19:00");
  move_cash("paid_in", 50);
  at("2026-12-15T20:00");
  pay(seat(1, Json::array({line("Adana", 250, 1)})), "nakit", 25);
  at("2026-12-15T23:45");
  move_cash("paid_out", 40);
  at("2026-12-16T00:10");
  pay(seat(2, Json::array({line("Çay", 15, 2)})), "kart", 5);
  at("2026-12-16T00:20");
  EXPECT_EQ(account_payment(30, "kart")["balance"], 10.0) << "130 charged with the tip, 120 paid";
  at("2026-12-16T00:30");
  move_cash("paid_out", 25);
  second.took = {.cash_sales = 250,
                 .card_sales = 30,
                 .account_sales = 0,
                 .cash_tips = 25,
                 .card_tips = 5,
                 .account_tips = 0,
                 .ar_cash = 0,
                 .ar_card = 30,
                 .moves = -15,
                 .orders = 2,
                 .checks = 2};
  at("2026-12-16T01:00");
  close_evening(second);

  for (const Evening* e : {&first, &second}) holds_to_its_z(*e);

  // The date after the second evening had no business day: what that evening took after midnight is not on it.
  Json empty = invoke("pos_end_of_day", Json{{"day", "2026-12-16"}});
  for (const char* key : {"ar_cash_collected", "ar_card_collected", "cash_movements_net", "tip_total"}) {
    EXPECT_EQ(empty[key], 0.0) << key;
  }
  PrintedLines report = printed("pos_print_eod_report", Json{{"day", "2026-12-16"}});
  for (const char* label : {"Kasa Hareketi", "Nakit Cari Tahsilat", "Kart Cari Tahsilat"}) {
    EXPECT_EQ(testing::row_value(report, label), "<yok>") << label;
  }
}

// The amount a day report's row ends with ("Label      12.50 TL", or "-12.50 TL").
double row_amount(const std::string& line) {
  std::string value = line.substr(0, line.rfind(" TL"));
  return std::stod(value.substr(value.rfind(' ') + 1));
}

// The rows of the printed day report from the one starting with `first` up to the one starting with `total`.
std::vector<std::string> rows_between(const PrintedLines& lines, std::string_view first, std::string_view total) {
  auto begin = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(first); });
  auto end = std::find_if(begin, lines.end(), [&](const std::string& l) { return l.starts_with(total); });
  if (end == lines.end()) return {};
  return std::vector<std::string>(begin, end + 1);
}

// A written-off check that collected 37.35 in cash and a check carried over the close with 25.00 taken on it:
// the Z's SATIS OZETI and the day report's summary have a line for each, add up to their totals, and say the
// same line by line; on the day the carried check is closed, what the first day took on it is a line too.
TEST_F(LateEvenings, TheDayReportAndTheZAddUpAroundAWriteOffAndACheckCarriedOverWithAPayment) {
  at("2026-12-14T18:00");
  log_in(manager, "9999");
  OpenedDay first = open_day();
  at("2026-12-14T19:00");
  pay(seat(1, Json::array({line("Adana", 250, 1)})), "nakit");
  at("2026-12-14T20:00");
  Check lost = seat(2, Json::array({line("Mantı", 145.50, 1)}));
  invoke("pos_add_session_payment", Json{{"sessionId", lost.id}, {"method", "nakit"}, {"amount", 37.35}});
  invoke("pos_write_off_session", Json{{"sessionId", lost.id}, {"reason", "müşteri kaçtı"}, {"approverPin", "9999"}});
  at("2026-12-14T21:00");
  Check carried = seat(2, Json::array({line("Pide", 170, 1), line("Ayran", 40, 1)}));
  invoke("pos_add_session_payment", Json{{"sessionId", carried.id}, {"method", "nakit"}, {"amount", 25}});
  at("2026-12-14T23:00");
  invoke("pos_day_close_carry", Json{{"countedCash", 100 + 250 + 37.35 + 25}});

  at("2026-12-15T18:00");
  OpenedDay second = open_day();
  at("2026-12-15T19:00");
  pay(carried, "kart");
  at("2026-12-15T23:00");
  invoke("pos_day_close", Json{{"countedCash", 100}, {"countedCard", 185}});

  struct Day {
    OpenedDay day;
    std::string key;
    // The summary as both documents print it: products, the lines beyond them, the total.
    double products, write_off, open_checks, earlier, total;
  } days[] = {{first, "2026-12-14", 250, 37.35, 25, 0, 312.35}, {second, "2026-12-15", 210, 0, 0, 25, 185}};
  for (const Day& d : days) {
    SCOPED_TRACE(d.key);
    PrintedLines z = printed("pos_print_z_report", Json{{"daySessionId", d.day.id}}, "SATIS OZETI");
    adds_up(z, "Urun Satislari", "TOPLAM        :", d.total);
    PrintedLines report = printed("pos_print_eod_report", Json{{"day", d.key}}, "URUN OZETI");
    const std::vector<std::string> summary = rows_between(report, "Urun Cirosu", "Satis Toplami");
    ASSERT_FALSE(summary.empty()) << "the day report's summary has its total";
    double sum = 0;
    for (std::size_t i = 0; i + 1 < summary.size(); ++i) sum += row_amount(summary[i]);
    EXPECT_EQ(cents(sum), cents(row_amount(summary.back())));
    struct Pair {
      std::string z_label, report_label;
      double amount;
    } pairs[] = {{"Urun Satislari:", "Urun Cirosu", d.products},
                 {"Kayip Tahsilat:", "Kayip Tahsilat", d.write_off},
                 {"Acik Adisyon  :", "Acik Adisyon Tahsilati", d.open_checks},
                 {"Onc.Gun Tahsil:", "Onceki Gun Tahsilati", -d.earlier},
                 {"TOPLAM        :", "Satis Toplami", d.total}};
    for (const Pair& p : pairs) {
      auto z_line = std::find_if(z.begin(), z.end(), [&](const std::string& l) { return l.starts_with(p.z_label); });
      const std::string report_value = testing::row_value(report, p.report_label);
      if (p.amount == 0) {
        EXPECT_EQ(z_line, z.end()) << p.z_label;
        EXPECT_EQ(report_value, "<yok>") << p.report_label;
        continue;
      }
      ASSERT_NE(z_line, z.end()) << p.z_label;
      EXPECT_EQ(cents(z_amount(*z_line)), cents(p.amount)) << p.z_label;
      EXPECT_EQ(report_value, tl(p.amount)) << p.report_label;
    }
    Json z_json = invoke("pos_day_report", Json{{"daySessionId", d.day.id}});
    Json by_date = invoke("pos_end_of_day", Json{{"day", d.key}});
    for (const char* key : {"total_revenue", "write_off_collected", "open_checks_taken", "earlier_days_taken"}) {
      EXPECT_EQ(z_json[key], by_date[key]) << key;
    }
  }
}

}  // namespace
}  // namespace morvika
