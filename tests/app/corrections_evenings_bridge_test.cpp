// Two evenings past midnight of corrections after the fact, driven through the test bridge as the page drives
// them: the till's clock on UTC and the business in Istanbul, a restaurant (A) and a dessert counter (T) on one
// device, cash rounded to 0.50 TL and the fiscal ledger exported to daily files per business. Checks are
// reopened and closed by another method, across a cashier's handover too; refunded in parts and in full, of
// rounded checks and counter orders and of two businesses' items; merged with their tips; a day is closed,
// reopened and closed again, and the next day pays back a sale of the first. After each step every figure is
// held against a ledger the test keeps by hand: the day's report and the report by date, the staff figures,
// each business's breakdown and settlement, each shift's X report, the fiscal files and the printed Zs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/bridge_till.hpp"
#include "util/json.hpp"

namespace morvika {
namespace {

using testing::cents;
using testing::Check;
using testing::OpenedDay;
using testing::PrintedLines;

// Kuruş by business id.
using ByBusiness = std::map<std::int64_t, std::int64_t>;

// What a day took and gave back, in kuruş, as the test counts it from what it rang up.
struct Ledger {
  std::int64_t cash = 0, card = 0, rounding = 0, tips = 0;
  std::int64_t refund_cash = 0, refund_card = 0;
  std::int64_t cross_day_cash = 0, cross_day_card = 0;
  std::map<std::string, std::int64_t> staff;  // revenue by who rang the order up
  ByBusiness gross, refunded;                 // the business breakdown's lines sold and given back
  ByBusiness settled_cash, settled_other;     // the settlement: money taken less money given back

  std::int64_t total() const { return cash + card; }
};

// Entries of zero left out, so that a business with nothing is the same as one not named.
ByBusiness nonzero(ByBusiness m) {
  std::erase_if(m, [](const auto& e) { return e.second == 0; });
  return m;
}

class CorrectionsEvenings : public testing::BridgeTill {
 protected:
  CorrectionsEvenings() {
    dessert = seed_dessert_shop(ledger);
    host("seed/tables", Json::array({Json{{"id", 3}}, Json{{"id", 4}}}));
    pay_mode("immediate");
  }

  Json close(const Check& c, const char* method) {
    return invoke("pos_close_session", Json{{"sessionId", c.id}, {"serviceCharge", 0}, {"paymentMethod", method}});
  }
  Json reopen(const Check& c) {
    return invoke("pos_reopen_session",
                  Json{{"sessionId", c.id}, {"reason", "yanlış yöntem"}, {"approverPin", "9999"}});
  }
  Json x_report() { return invoke("pos_shift_x_report", Json::object()); }
  static std::int64_t kurus(const Json& lira) { return cents(lira.get<double>()); }

  // Every report of the day held to the ledger.
  void holds(const std::string& step, const OpenedDay& day, const std::string& date, const Ledger& l) {
    SCOPED_TRACE(step);
    Json z = invoke("pos_day_report", Json{{"daySessionId", day.id}});
    Json by_date = invoke("pos_end_of_day", Json{{"day", date}});
    const std::int64_t refunds = l.refund_cash + l.refund_card;
    for (const auto& [name, report] : {std::pair{"day report", &z}, std::pair{"by date", &by_date}}) {
      SCOPED_TRACE(name);
      const Json& r = *report;
      EXPECT_EQ(kurus(r["cash_revenue"]), l.cash);
      EXPECT_EQ(kurus(r["card_revenue"]), l.card);
      EXPECT_EQ(kurus(r["total_revenue"]), l.total());
      EXPECT_EQ(kurus(r["cash_rounding_diff"]), l.rounding);
      EXPECT_EQ(kurus(r["tip_total"]), l.tips);
      EXPECT_EQ(kurus(r["refund_cash"]), l.refund_cash);
      EXPECT_EQ(kurus(r["refund_card"]), l.refund_card);
      EXPECT_EQ(kurus(r["refund_total"]), refunds);
    }
    // The refunds of earlier days booked on this one are the Z's, and its net is worked out after them; the
    // report by date is held to them by the test of the report by date.
    const std::int64_t cross_day = l.cross_day_cash + l.cross_day_card;
    EXPECT_EQ(kurus(z["cross_day_refund_total"]), cross_day);
    EXPECT_EQ(kurus(z["cross_day_refund_cash"]), l.cross_day_cash);
    EXPECT_EQ(kurus(z["net_revenue"]), l.total() - refunds - cross_day);
    if (cross_day == 0) {
      EXPECT_EQ(kurus(by_date["net_revenue"]), l.total() - refunds);
    }

    std::map<std::string, std::int64_t> staff;
    for (const Json& s : invoke("pos_staff_sales", Json{{"day", date}})) staff[s["name"]] = kurus(s["revenue"]);
    EXPECT_EQ(staff, l.staff);

    ByBusiness gross, refunded, cash, other;
    for (const Json& row : invoke("pos_business_breakdown", Json{{"day", date}})) {
      gross[row["business_id"]] = row["gross_cents"];
      refunded[row["business_id"]] = row["refund_cents"];
    }
    for (const Json& row : invoke("pos_business_settlement", Json{{"day", date}})) {
      cash[row["business_id"]] = row["cash_cents"];
      other[row["business_id"]] = row["non_cash_cents"];
    }
    EXPECT_EQ(nonzero(gross), nonzero(l.gross));
    EXPECT_EQ(nonzero(refunded), nonzero(l.refunded));
    EXPECT_EQ(nonzero(cash), nonzero(l.settled_cash));
    EXPECT_EQ(nonzero(other), nonzero(l.settled_other));
  }

  // Every exported line of the ledger, by file name.
  std::map<std::string, std::vector<Json>> files() { return fiscal_files(ledger); }
  // What one business's file of a day holds: its sales and undone sales counted, its refunds summed, and its Z
  // reports by ledger id (a Z exported again under its id is the same Z, replaced).
  struct Filed {
    std::int64_t sales = 0, voided = 0, refunded = 0;
    std::map<std::int64_t, Json> zs;
  };
  Filed filed(const std::string& name) {
    Filed f;
    const auto all = files();
    auto found = all.find(name);
    if (found == all.end()) {
      ADD_FAILURE() << "no file " << name;
      return f;
    }
    for (const Json& event : found->second) {
      const std::string kind = event["kind"];
      const Json& p = event["payload"];
      if (kind == "sale") ++f.sales;
      if (kind == "void_sale") ++f.voided;
      if (kind == "refund")
        f.refunded += p.contains("business") ? p["business"]["share_kurus"].get<std::int64_t>() : kurus(p["amount"]);
      if (kind == "z_report") f.zs[event["id"]] = event;
    }
    return f;
  }

  std::filesystem::path ledger = home.home() / "mali";
  std::int64_t dessert = 0;
};

TEST_F(CorrectionsEvenings, EveryCorrectionLeavesEveryFigureRight) {
  const std::int64_t A = 1;
  const std::int64_t T = dessert;
  host("seed/tables", Json::array({Json{{"id", 5}}}));

  // ======== the first evening, 14.12 ========
  at("2026-12-14T18:00");
  log_in(ayse, "1111");
  const OpenedDay first = open_day();
  invoke("pos_shift_open", Json{{"openingFloat", 100}});
  Ledger d1;

  // ---- a check of 47.30 closed in cash takes 47.50 (+0.20) ----
  at("2026-12-14T19:00");
  const Check k1 = seat(1, Json::array({line("Çorba", 14.10, 1), line("Lahmacun", 33.20, 1)}));
  EXPECT_EQ(kurus(close(k1, "nakit")["cash_rounding_diff"]), 20);
  d1.cash += 4750;
  d1.rounding += 20;
  d1.staff["Ayşe"] += 4750;
  d1.gross[A] += 4730;
  d1.settled_cash[A] += 4750;
  holds("47.30 in cash", first, "2026-12-14", d1);

  // ---- reopened and closed by card: the rounding goes with the close it was taken at ----
  at("2026-12-14T19:10");
  EXPECT_EQ(kurus(reopen(k1)["cash_rounding_diff"]), 0);
  EXPECT_EQ(kurus(close(k1, "kart")["cash_rounding_diff"]), 0);
  d1.cash -= 4750;    // given back
  d1.rounding -= 20;  // no cash took it
  d1.card += 4730;    // the terminal takes what the check is
  d1.staff["Ayşe"] += 4730 - 4750;
  d1.settled_cash[A] -= 4750;
  d1.settled_other[A] += 4730;
  holds("the same check by card", first, "2026-12-14", d1);

  // ---- Pide 12.35 (A) and Baklava 33.20 (T) by card ----
  at("2026-12-14T19:30");
  const Check k2 = seat(2, Json::array({line("Pide", 12.35, 1), line("Baklava", 33.20, 1)}));
  close(k2, "kart");
  d1.card += 4555;
  d1.staff["Ayşe"] += 4555;
  d1.gross[A] += 1235;
  d1.gross[T] += 3320;
  d1.settled_other[A] += 1235;
  d1.settled_other[T] += 3320;

  // ---- Adana 100: 40 by card before the close, 60 in cash at it: paid by two methods ----
  at("2026-12-14T19:45");
  const Check k3 = seat(3, Json::array({line("Adana", 100, 1)}));
  invoke("pos_add_session_payment", Json{{"sessionId", k3.id}, {"method", "kart"}, {"amount", 40}});
  close(k3, "nakit");
  for (const Json& row : invoke("pos_closed_sessions", Json{{"day", "2026-12-14"}})) {
    if (row["session_local_id"] == k3.id) {
      EXPECT_EQ(row["payment_method"], "parcali");
    }
  }
  d1.cash += 6000;
  d1.card += 4000;
  d1.staff["Ayşe"] += 10000;
  d1.gross[A] += 10000;
  d1.settled_cash[A] += 6000;
  d1.settled_other[A] += 4000;
  holds("two checks by card, one by card and cash", first, "2026-12-14", d1);

  // ---- Çorba 40.40 split 20.10 in cash (taken 20.00, -0.10) and 20.30 by card, reopened, all by card ----
  at("2026-12-14T19:50");
  const Check k8 = seat(1, Json::array({line("Çorba", 40.40, 1)}));
  Json split =
      invoke("pos_close_session_split", Json{{"sessionId", k8.id},
                                             {"serviceCharge", 0},
                                             {"splits", Json::array({Json{{"method", "nakit"}, {"amount", 20.10}},
                                                                     Json{{"method", "kart"}, {"amount", 20.30}}})}});
  EXPECT_EQ(kurus(split["cash_rounding_diff"]), -10);
  d1.cash += 2000;
  d1.card += 2030;
  d1.rounding -= 10;
  d1.staff["Ayşe"] += 4030;
  d1.gross[A] += 4040;
  d1.settled_cash[A] += 2000;
  d1.settled_other[A] += 2030;
  holds("a split with its cash rounded", first, "2026-12-14", d1);
  at("2026-12-14T19:55");
  EXPECT_EQ(kurus(reopen(k8)["cash_rounding_diff"]), 0);
  EXPECT_EQ(kurus(close(k8, "kart")["cash_rounding_diff"]), 0);
  d1.cash -= 2000;
  d1.card += 4040 - 2030;  // the split's card part given back, the whole check taken
  d1.rounding += 10;
  d1.staff["Ayşe"] += 4040 - 4030;
  d1.settled_cash[A] -= 2000;
  d1.settled_other[A] += 4040 - 2030;
  holds("the split reopened and closed by card", first, "2026-12-14", d1);

  // ---- Ayşe closes 101.15 in cash (101.00, -0.15) and hands the drawer over to Mehmet ----
  at("2026-12-14T20:00");
  const Check k4 = seat(4, Json::array({line("Mantı", 101.15, 1)}));
  EXPECT_EQ(kurus(close(k4, "nakit")["cash_rounding_diff"]), -15);
  d1.cash += 10100;
  d1.rounding -= 15;
  d1.staff["Ayşe"] += 10100;
  d1.gross[A] += 10115;
  d1.settled_cash[A] += 10100;
  holds("101.15 in cash", first, "2026-12-14", d1);
  Json ayse_x = x_report();
  // 0 (47.50 taken and given back) + 60 + 0 (20.00 taken and given back) + 101.00 in cash; five orders.
  EXPECT_EQ(kurus(ayse_x["cash_sales"]), 6000 + 10100);
  EXPECT_EQ(kurus(ayse_x["expected_cash"]), 10000 + 6000 + 10100);
  EXPECT_EQ(ayse_x["order_count"], 5);
  at("2026-12-14T20:10");
  Json mehmets = invoke("pos_shift_handover", Json{{"countedCash", 261}, {"newStaffPin", "2222"}});
  EXPECT_EQ(kurus(mehmets["opening_float"]), 26100);

  // ---- Mehmet reopens it, gives the 101.00 back and closes it by card ----
  at("2026-12-14T20:30");
  EXPECT_EQ(kurus(reopen(k4)["cash_rounding_diff"]), 0);
  Json given_back = x_report();
  EXPECT_EQ(kurus(given_back["cash_sales"]), -10100);
  EXPECT_EQ(kurus(given_back["expected_cash"]), 26100 - 10100);
  EXPECT_EQ(given_back["order_count"], 0);
  close(k4, "kart");
  d1.cash -= 10100;
  d1.rounding += 15;
  d1.card += 10115;
  d1.staff["Ayşe"] += 10115 - 10100;  // still Ayşe's sale
  d1.settled_cash[A] -= 10100;
  d1.settled_other[A] += 10115;
  holds("101.15 reopened by the next cashier and closed by card", first, "2026-12-14", d1);
  Json mehmet_x = x_report();
  EXPECT_EQ(kurus(mehmet_x["cash_sales"]), -10100);
  EXPECT_EQ(kurus(mehmet_x["expected_cash"]), 16000);
  EXPECT_EQ(mehmet_x["order_count"], 1);
  Json shifts = invoke("pos_shift_list", Json{{"daySessionId", first.id}});
  ASSERT_EQ(shifts.size(), 2u);
  EXPECT_EQ(kurus(shifts[0]["expected_cash"]), 26100) << "Ayşe's shift keeps the cash she took";

  // ---- Ayran 40 tipped 5 merged into 2 Çay at 15 tipped 10, closed in cash: 70 and the tips 15 ----
  at("2026-12-14T20:45");
  const Check source = seat(1, Json::array({line("Ayran", 40, 1)}));
  const Check target = seat(2, Json::array({line("Çay", 15, 2)}));
  invoke("pos_set_session_tip", Json{{"sessionId", source.id}, {"tip", 5}});
  invoke("pos_set_session_tip", Json{{"sessionId", target.id}, {"tip", 10}});
  invoke("pos_merge_sessions", Json{{"sourceSessionId", source.id}, {"targetSessionId", target.id}});
  close(target, "nakit");
  d1.cash += 7000;
  d1.tips += 1500;
  d1.staff["Mehmet"] += 7000;
  d1.gross[A] += 7000;
  d1.settled_cash[A] += 7000;
  holds("two checks merged with their tips", first, "2026-12-14", d1);
  EXPECT_EQ(kurus(x_report()["cash_tips"]), 1500);
  const Json merged_day = invoke("pos_day_report", Json{{"daySessionId", first.id}});
  double staff_tips = 0;
  for (const Json& t : merged_day["tips_by_staff"]) staff_tips += t["tip_total"].get<double>();
  EXPECT_EQ(cents(staff_tips), 1500) << "the merged check's 5 is a staff member's tip too";

  // ---- rounded checks paid back in full, and a check of two businesses refunded line then rest ----
  at("2026-12-14T21:00");
  // 47.30 taken 47.50 (+0.20).
  const Check k5 = seat(3, Json::array({line("Çorba", 14.10, 1), line("Lahmacun", 33.20, 1)}));
  close(k5, "nakit");
  // 45.55 taken 45.50 (-0.05).
  const Check k6 = seat(4, Json::array({line("Pide", 12.35, 1), line("Lahmacun", 33.20, 1)}));
  close(k6, "nakit");
  d1.cash += 4750 + 4550;
  d1.rounding += 20 - 5;
  d1.staff["Mehmet"] += 4750 + 4550;
  d1.gross[A] += 4730 + 4555;
  d1.settled_cash[A] += 4750 + 4550;
  log_in(manager, "9999");
  struct Step {
    const char* what;
    std::int64_t order;
    const char* method;
    const char* item;
    double amount;
    std::string answer;
  } steps[] = {
      {"the check's full refund pays back what was paid, its rounding included", k5.order, "nakit", nullptr, 0,
       "47.50"},
      {"a line of the 45.50", k6.order, "nakit", "Lahmacun", 33.20, "33.20"},
      {"then the rest: 45.50 - 33.20, not the 12.35 of the line", k6.order, "nakit", nullptr, 0, "12.30"},
      {"nothing more", k6.order, "nakit", nullptr, 0, "err bu siparis zaten tamamen iade edilmis"},
      {"the dessert counter's Baklava", k2.order, "kart", "Baklava", 33.20, "33.20"},
      {"then what is left, all the restaurant's Pide", k2.order, "kart", nullptr, 0, "12.35"},
  };
  for (const Step& s : steps) EXPECT_EQ(refund(s.order, s.method, s.item, s.amount), s.answer) << s.what;
  d1.refund_cash += 4750 + 3320 + 1230;
  d1.rounding -= 20 - 5;  // what was paid back is no longer rounded
  d1.refund_card += 3320 + 1235;
  d1.refunded[A] += 4750 + 4550 + 1235;
  d1.refunded[T] += 3320;
  d1.settled_cash[A] -= 4750 + 4550;
  d1.settled_other[A] -= 1235;
  d1.settled_other[T] -= 3320;
  holds("refunds", first, "2026-12-14", d1);

  // ---- 35.10 taken 35.00 (-0.10) and kept ----
  at("2026-12-14T21:30");
  log_in(mehmet, "2222");
  close(seat(5, Json::array({line("Çay", 15, 1), line("Salata", 20.10, 1)})), "nakit");
  d1.cash += 3500;
  d1.rounding -= 10;
  d1.staff["Mehmet"] += 3500;
  d1.gross[A] += 3510;
  d1.settled_cash[A] += 3500;
  holds("a rounded check kept", first, "2026-12-14", d1);

  // Mehmet's drawer: 261 - 101 (K4 given back) + 70 + 15 (tips) + 47.50 + 45.50 in, as much out, + 35.
  at("2026-12-14T23:00");
  Json last_x = x_report();
  EXPECT_EQ(kurus(last_x["cash_sales"]), -10100 + 7000 + 4750 + 4550 + 3500);
  EXPECT_EQ(kurus(last_x["cash_refunds"]), 4750 + 4550);
  EXPECT_EQ(kurus(last_x["expected_cash"]), 28000);
  Json shift_closed = invoke("pos_shift_close", Json{{"countedCash", 280}});
  EXPECT_EQ(shift_closed["over_short"], 0.0);

  // The day: 100 + 258.00 (cash) + 15 (tips) - 93.00 (cash refunds) = 280 in the drawer, and the sum of the
  // shifts' cash is the Z's; 47.30 + 45.55 + 40 + 40.40 + 101.15 = 274.40 by card, less 45.55 given back,
  // 228.85 on the terminal.
  EXPECT_EQ(d1.cash, 25800);
  EXPECT_EQ(kurus(ayse_x["cash_sales"]) + kurus(last_x["cash_sales"]), d1.cash);
  EXPECT_EQ(d1.card, 27440);
  EXPECT_EQ(d1.rounding, -10);
  EXPECT_EQ(d1.staff, (std::map<std::string, std::int64_t>{{"Ayşe", 33440}, {"Mehmet", 19800}}));
  log_in(manager, "9999");
  Json closed = invoke("pos_day_close", Json{{"countedCash", 280}, {"countedCard", 228.85}});
  EXPECT_EQ(closed["over_short"], 0.0);
  holds("the first close", first, "2026-12-14", d1);
  files();  // the first close's Z leaves for the files before the day is reopened

  // ---- the day reopened, a last sale by card, closed again ----
  at("2026-12-14T23:30");
  invoke("pos_day_reopen", Json{{"daySessionId", first.id}, {"reason", "unutulan satış"}, {"approverPin", "9999"}});
  invoke("pos_create_order_counter",
         Json{{"input", {{"payment_method", "kart"}, {"items", Json::array({line("Çay", 15, 1)})}}}});
  d1.card += 1500;
  d1.staff["Mert"] += 1500;
  d1.gross[A] += 1500;
  d1.settled_other[A] += 1500;
  at("2026-12-14T23:40");
  closed = invoke("pos_day_close", Json{{"countedCash", 280}, {"countedCard", 243.85}});
  EXPECT_EQ(closed["over_short"], 0.0);
  holds("closed again", first, "2026-12-14", d1);
  PrintedLines z1 =
      printed("pos_print_z_report", Json{{"daySessionId", first.id}}, fmt::format("Z RAPORU No: {}", first.z_no));
  for (const char* line : {"Nakit Satis   : 258.00 TL", "Nakit Bahsis  : 15.00 TL", "Nakit Iade    : -93.00 TL",
                           "Beklenen Kasa : 280.00 TL", "Fark (Tam)   : 0.00 TL", "Kart Ciro      : 289.40 TL",
                           "Kart Iade      : -45.55 TL", "Beklenen Kart  : 243.85 TL", "Fark (Tam)     : 0.00 TL"}) {
    EXPECT_TRUE(testing::has_line(z1, line)) << line;
  }

  // The files of the 14th: each sale undone by a reopening has its void_sale; each business's refunds are what
  // it gave back; one Z per business, however often the day was closed, under the day's number.
  {
    Filed a = filed("fiscal-A-2026-12-14.jsonl");
    // K1 twice, K2 (its part), K3, the split twice, K4 twice, the merged check, K5, K6, the kept check, the
    // last counter order.
    EXPECT_EQ(a.sales, 2 + 1 + 1 + 2 + 2 + 1 + 1 + 1 + 1 + 1);
    EXPECT_EQ(a.voided, 3) << "K1, the split and K4 reopened";
    EXPECT_EQ(a.refunded, 4750 + 4550 + 1235);
    ASSERT_EQ(a.zs.size(), 1u);
    const Json& za = a.zs.begin()->second;
    EXPECT_EQ(za["business_z_no"], 1);
    // What the restaurant took, the cash rounding of its sales with it (what the day kept and what the refunds
    // paid back of it), less what it gave back: its breakdown.
    EXPECT_EQ(za["payload"]["business"]["total_kurus"], d1.gross[A] + d1.rounding + (20 - 5) - d1.refunded[A]);
    Filed t = filed("fiscal-T-2026-12-14.jsonl");
    EXPECT_EQ(t.sales, 1);
    EXPECT_EQ(t.voided, 0);
    EXPECT_EQ(t.refunded, 3320);
    ASSERT_EQ(t.zs.size(), 1u);
    EXPECT_EQ(t.zs.begin()->second["payload"]["business"]["total_kurus"], 0) << "33.20 sold, 33.20 given back";
  }

  // ======== the second evening, 15.12, until past midnight ========
  at("2026-12-15T18:00");
  log_in(manager, "9999");
  const OpenedDay second = open_day();
  EXPECT_EQ(second.z_no, first.z_no + 1);
  invoke("pos_shift_open", Json{{"openingFloat", 100}});
  Ledger d2;

  // ---- the Pide of the 14th paid back in cash ----
  at("2026-12-15T18:30");
  invoke("pos_cross_day_sale_refund", Json{{"refDayId", first.id},
                                           {"itemName", "Pide"},
                                           {"amount", 12.35},
                                           {"isCash", true},
                                           {"isTip", false},
                                           {"approverPin", "9999"}});
  d2.cross_day_cash += 1235;
  holds("a refund of the 14th", second, "2026-12-15", d2);

  // ---- Adana 100 (A) and Baklava 33.20 (T) by card; after midnight 47.30 taken 47.50 (+0.20) ----
  at("2026-12-15T19:00");
  log_in(ayse, "1111");
  close(seat(1, Json::array({line("Adana", 100, 1), line("Baklava", 33.20, 1)})), "kart");
  d2.card += 13320;
  d2.staff["Ayşe"] += 13320;
  d2.gross[A] += 10000;
  d2.gross[T] += 3320;
  d2.settled_other[A] += 10000;
  d2.settled_other[T] += 3320;
  at("2026-12-16T00:20");
  close(seat(2, Json::array({line("Çorba", 14.10, 1), line("Lahmacun", 33.20, 1)})), "nakit");
  d2.cash += 4750;
  d2.rounding += 20;
  d2.staff["Ayşe"] += 4750;
  d2.gross[A] += 4730;
  d2.settled_cash[A] += 4750;
  holds("after midnight", second, "2026-12-15", d2);

  // The drawer: 100 - 12.35 + 47.50; the terminal 133.20.
  at("2026-12-16T00:40");
  EXPECT_EQ(kurus(x_report()["expected_cash"]), 10000 - 1235 + 4750);
  invoke("pos_shift_close", Json{{"countedCash", 135.15}});
  log_in(manager, "9999");
  closed = invoke("pos_day_close", Json{{"countedCash", 135.15}, {"countedCard", 133.20}});
  EXPECT_EQ(closed["over_short"], 0.0);
  holds("the second close", second, "2026-12-15", d2);
  PrintedLines z2 =
      printed("pos_print_z_report", Json{{"daySessionId", second.id}}, fmt::format("Z RAPORU No: {}", second.z_no));
  for (const char* line : {"Nakit Satis   : 47.50 TL", "Onc.Gun Iade  : -12.35 TL", "Beklenen Kasa : 135.15 TL",
                           "Fark (Tam)   : 0.00 TL", "Beklenen Kart  : 133.20 TL", "Fark (Tam)     : 0.00 TL",
                           "ONCEKI GUN IADELERI", "  Nakit: 12.35 TL  Kart: 0.00 TL"}) {
    EXPECT_TRUE(testing::has_line(z2, line)) << line;
  }
  Filed a2 = filed("fiscal-A-2026-12-15.jsonl");
  EXPECT_EQ(a2.sales, 2);
  EXPECT_EQ(a2.voided, 0);
  ASSERT_EQ(a2.zs.size(), 1u);
  EXPECT_EQ(a2.zs.begin()->second["business_z_no"], 2) << "the reopened day kept its number";
}

// ---- The corrections below are held to what they must come to; each is a test of its own so that the one
// that does not hold yet is named by its failure. ----

// A paid counter order cancelled with the manager's approval: off every report, its sale undone in each
// business's file, and the approver named in the audit log.
TEST_F(CorrectionsEvenings, APaidCounterOrderCancelledFilesAVoidSaleInEachBusiness) {
  at("2026-12-14T18:00");
  log_in(ayse, "1111");
  const OpenedDay day = open_day();
  invoke("pos_shift_open", Json{{"openingFloat", 100}});
  at("2026-12-14T19:00");
  // Cancelling more than 100 TL takes a manager.
  host("seed/settings", Json{{"void_alert_threshold", 100}});
  // Mantı 67.80 (A) + Baklava 33.20 (T) = 101.00 in cash.
  const std::int64_t order = counter_sale("nakit", Json::array({line("Mantı", 67.80, 1), line("Baklava", 33.20, 1)}));
  at("2026-12-14T19:10");
  invoke("pos_cancel_counter_order", Json{{"orderId", order}, {"reason", "musteri_vazgecti"}, {"approverPin", "9999"}});

  Ledger none;
  holds("cancelled", day, "2026-12-14", none);
  EXPECT_EQ(kurus(x_report()["expected_cash"]), 10000) << "the 101.00 went back to the guest";
  for (auto [name, share] :
       {std::pair{"fiscal-A-2026-12-14.jsonl", 6780}, std::pair{"fiscal-T-2026-12-14.jsonl", 3320}}) {
    SCOPED_TRACE(name);
    Filed f = filed(name);
    EXPECT_EQ(f.sales, 1);
    EXPECT_EQ(f.voided, 1) << "the sale filed under the business is undone under it";
  }
  log_in(manager, "9999");
  bool approved = false;
  for (const Json& row : invoke("pos_audit_log_list", Json{{"limit", 50}})) {
    if (row["approver_name"] == "Mert" && row["staff_name"] == "Ayşe") approved = true;
  }
  EXPECT_TRUE(approved) << "an audit row names Mert, who approved Ayşe's cancellation";
}

// A counter order holds its cash rounding in its total: the rounding figure counts it while the sale stands,
// and a full refund, which pays it back, takes it out again.
TEST_F(CorrectionsEvenings, ACounterOrdersRoundingIsCountedUntilARefundPaysItBack) {
  at("2026-12-14T18:00");
  log_in(manager, "9999");
  const OpenedDay day = open_day();
  at("2026-12-14T19:00");
  // 47.30 taken 47.50 (+0.20).
  const std::int64_t order = counter_sale("nakit", Json::array({line("Çorba", 14.10, 1), line("Lahmacun", 33.20, 1)}));
  auto rounding = [&] {
    return std::pair{kurus(invoke("pos_day_report", Json{{"daySessionId", day.id}})["cash_rounding_diff"]),
                     kurus(invoke("pos_end_of_day", Json{{"day", "2026-12-14"}})["cash_rounding_diff"])};
  };
  EXPECT_EQ(rounding(), std::pair(std::int64_t{20}, std::int64_t{20}));
  EXPECT_EQ(refund(order, "nakit"), "47.50");
  EXPECT_EQ(rounding(), std::pair(std::int64_t{0}, std::int64_t{0})) << "+0.20 taken, 0.20 paid back";
}

// An order with a refund keeps its method; a pay-later order of the day before collected today is switched
// today, by the day its money was taken.
TEST_F(CorrectionsEvenings, AMethodSwitchIsRefusedAfterARefundAndGoesByTheDayTheMoneyWasTaken) {
  at("2026-12-14T18:00");
  log_in(manager, "9999");
  const OpenedDay first = open_day();
  pay_mode("pay_later");
  at("2026-12-14T22:00");
  const std::int64_t later = counter_sale("nakit", Json::array({line("Pide", 170, 1)}));
  at("2026-12-14T23:00");
  invoke("pos_day_close", Json{{"countedCash", 100}});

  at("2026-12-15T18:00");
  const OpenedDay second = open_day();
  pay_mode("immediate");
  at("2026-12-15T18:30");
  EXPECT_EQ(invoke("pos_mark_counter_paid", Json{{"orderLocalId", later}, {"paymentMethod", "nakit"}}), true);
  // 57.30 by card refunded in full; 57.30 by card refunded one Çay of 15.
  const std::int64_t whole = counter_sale("kart", Json::array({line("Adana", 42.30, 1), line("Çay", 15, 1)}));
  const std::int64_t part = counter_sale("kart", Json::array({line("Adana", 42.30, 1), line("Çay", 15, 1)}));
  EXPECT_EQ(refund(whole, "kart"), "57.30");
  EXPECT_EQ(refund(part, "kart", "Çay", 15), "15.00");
  for (std::int64_t order : {whole, part}) {
    auto r = client.Post("/invoke/pos_change_payment_method",
                         to_text(Json{{"orderId", order}, {"paymentMethod", "nakit"}}), "application/json");
    ASSERT_TRUE(r);
    Json answer = Json::parse(r->body);
    EXPECT_FALSE(answer["ok"].get<bool>()) << "switched an order with a refund: " << r->body;
    if (!answer["ok"].get<bool>()) {
      EXPECT_TRUE(answer["error"].get<std::string>().starts_with("İade uygulanmış sipariş")) << answer["error"];
    }
    EXPECT_EQ(invoke("pos_get_order", Json{{"orderId", order}})["payment_method"], "kart");
  }
  // Collected today in cash, it is today's money and today's to switch: 170 by card.
  at("2026-12-15T18:40");
  invoke("pos_change_payment_method", Json{{"orderId", later}, {"paymentMethod", "kart"}});

  Ledger d2;
  d2.card = 17000 + 5730 + 5730;
  d2.refund_card = 5730 + 1500;
  d2.staff["Mert"] = 17000 + 5730 + 5730;
  d2.gross[1] = 17000 + 5730 + 5730;
  d2.refunded[1] = 5730 + 1500;
  d2.settled_other[1] = 17000 + 5730 + 5730 - 5730 - 1500;
  holds("two refunded card orders and a collection switched to card", second, "2026-12-15", d2);
  (void)first;
}

// The report by date holds what its day's Z holds, the refunds of earlier days included; a date on which no
// day was opened holds nothing of the day before's sales after midnight.
TEST_F(CorrectionsEvenings, TheReportByDateIsItsZAndADateWithNoDayShowsNothing) {
  at("2026-12-14T18:00");
  log_in(manager, "9999");
  const OpenedDay first = open_day();
  at("2026-12-14T19:00");
  counter_sale("nakit", Json::array({line("Pide", 12.35, 1)}));  // 12.50 in the drawer
  at("2026-12-15T00:30");
  invoke("pos_day_close", Json{{"countedCash", 112.50}});

  at("2026-12-15T18:00");
  const OpenedDay second = open_day();
  at("2026-12-15T18:30");
  invoke("pos_cross_day_sale_refund", Json{{"refDayId", first.id},
                                           {"itemName", "Pide"},
                                           {"amount", 12.35},
                                           {"isCash", true},
                                           {"isTip", false},
                                           {"approverPin", "9999"}});
  // After midnight, still the 15th's day: Künefe 17.15 by card.
  at("2026-12-16T00:30");
  counter_sale("kart", Json::array({line("Künefe", 17.15, 1)}));
  at("2026-12-16T01:00");
  invoke("pos_day_close", Json{{"countedCash", 87.65}, {"countedCard", 17.15}});

  Json z = invoke("pos_day_report", Json{{"daySessionId", second.id}});
  Json by_date = invoke("pos_end_of_day", Json{{"day", "2026-12-15"}});
  EXPECT_EQ(kurus(z["cross_day_refund_total"]), 1235);
  for (const char* key :
       {"cross_day_refund_total", "cross_day_refund_cash", "cross_day_refund_count", "net_revenue", "total_revenue"}) {
    EXPECT_EQ(by_date[key], z[key]) << key;
  }
  EXPECT_EQ(kurus(by_date["net_revenue"]), 1715 - 1235);
  PrintedLines paper = printed("pos_print_eod_report", Json{{"day", "2026-12-15"}});
  EXPECT_TRUE(std::any_of(paper.begin(), paper.end(), [](const std::string& l) {
    return l.find("12.35") != std::string::npos;
  })) << "the printed report by date names the refund of the 14th";

  // The 16th: no day was opened on it.
  const Json empty{{"day", "2026-12-16"}};
  Json none = invoke("pos_end_of_day", empty);
  EXPECT_EQ(none["order_count"], 0);
  EXPECT_EQ(kurus(none["total_revenue"]), 0);
  EXPECT_EQ(kurus(none["cross_day_refund_total"]), 0);
  for (const char* command : {"pos_business_breakdown", "pos_business_settlement", "pos_business_product_profit",
                              "pos_business_hourly", "pos_business_staff_sales", "pos_staff_sales"}) {
    // Every amount and count of every row, which may be listed with nothing in it.
    double held = 0;
    for (const Json& row : invoke(command, empty)) {
      for (const auto& [key, value] : row.items()) {
        const bool counted = key.ends_with("_cents") || key == "revenue" || key.ends_with("count") || key == "qty";
        if (counted && value.is_number()) held += std::abs(value.get<double>());
      }
    }
    EXPECT_EQ(held, 0.0) << command;
  }
  PrintedLines nothing = printed("pos_print_eod_report", empty);
  EXPECT_FALSE(std::any_of(nothing.begin(), nothing.end(), [](const std::string& l) {
    return l.find("17.15") != std::string::npos;
  })) << "the 15th's sale after midnight is on no other date";
}

// A check written off is on the Z of its day: the count, the total and each check.
TEST_F(CorrectionsEvenings, AWriteOffIsPrintedOnTheZ) {
  at("2026-12-14T18:00");
  log_in(ayse, "1111");
  const OpenedDay day = open_day();
  at("2026-12-14T19:00");
  const Check lost = seat(3, Json::array({line("Adana", 120, 1)}));
  at("2026-12-14T20:00");
  invoke("pos_write_off_session",
         Json{{"sessionId", lost.id}, {"reason", "müşteri ödemeden ayrıldı"}, {"approverPin", "9999"}});
  at("2026-12-14T23:00");
  log_in(manager, "9999");
  invoke("pos_day_close", Json{{"countedCash", 100}});
  Json z = invoke("pos_day_report", Json{{"daySessionId", day.id}});
  EXPECT_EQ(kurus(z["loss_total"]), 12000);
  PrintedLines paper = printed("pos_print_z_report", Json{{"daySessionId", day.id}}, "Z RAPORU No: 1");
  for (const char* line : {"KAYBA YAZILAN", "Tahsil edilemeyen: -120.00 TL (1 adet)", "  Masa 3 -120.00 TL"}) {
    EXPECT_TRUE(testing::has_line(paper, line)) << line;
  }
}

}  // namespace
}  // namespace morvika
