#include "pos/reports/eod_build.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "pos/reports/eod_json.hpp"
#include "support/report_rows.hpp"
#include "support/test_store.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using testing::add_check;
using testing::add_item;
using testing::add_order;
using testing::add_payment;
using testing::ReportCheck;
using testing::ReportItem;
using testing::ReportOrder;
using testing::ReportPayment;

// 2025-03-07 in Istanbul runs from 2025-03-06T21:00:00Z to 2025-03-07T21:00:00Z.
constexpr std::string_view kDay = "2025-03-07";
constexpr std::string_view kStart = "2025-03-06T21:00:00+00:00";
constexpr std::string_view kEnd = "2025-03-07T21:00:00+00:00";

std::string products_text(const std::vector<ProductSale>& ps) {
  std::string out;
  for (const auto& p : ps) out += fmt::format("{}:{}:{:.2f} ", p.name, p.qty, p.revenue);
  return out;
}

class EodBuildTest : public ::testing::Test {
 protected:
  // A counter order of one line.
  std::int64_t counter(ReportOrder o, ReportItem item) {
    o.total = item.line_total;
    std::int64_t id = add_order(*db, o);
    add_item(*db, id, item);
    return id;
  }
  void cross_day(double amount, bool is_tip, std::string_view created_at) {
    ASSERT_TRUE(db->run(
        "INSERT INTO cross_day_refunds(ref_day_id, day_session_id, item_name, amount, is_cash, created_at, is_tip) "
        "VALUES(1, 2, 'Çay', ?1, 1, ?2, ?3)",
        amount, created_at, is_tip ? 1 : 0));
  }

  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
};

TEST_F(EodBuildTest, AnEmptyDayAndAnEmptyWindowAreAllZero) {
  auto day = end_of_day_report_for_day(*db, kDay);
  ASSERT_TRUE(day) << day.error().chain();
  EndOfDayReport expected;
  expected.day = std::string(kDay);
  EXPECT_EQ(*day, expected);
  auto window = end_of_day_range(*db, kStart, std::nullopt);
  ASSERT_TRUE(window) << window.error().chain();
  EXPECT_EQ(*window, expected);  // the start's date in Istanbul is the day itself
}

TEST_F(EodBuildTest, CounterAndCheckLinesOfOneNameMergeOthersStaySeparate) {
  counter({}, {.name = "Çay", .qty = 2, .line_total = 20});
  std::int64_t check = add_check(*db, {.total = 10});
  std::int64_t order = add_order(*db, {.session = check, .queue_no = std::nullopt, .day = std::nullopt, .total = 10});
  add_item(*db, order, {.name = "Çay", .qty = 1, .line_total = 10});
  add_payment(*db, {.session = check, .amount = 10});
  counter({}, {.name = "çay", .qty = 1, .line_total = 5});
  counter({}, {.name = "Çay ", .qty = 1, .line_total = 5});
  auto r = end_of_day_report_for_day(*db, kDay);
  ASSERT_TRUE(r) << r.error().chain();
  EXPECT_EQ(products_text(r->products), "Çay:3:30.00 Çay :1:5.00 çay:1:5.00 ");
  EXPECT_DOUBLE_EQ(r->total_revenue, 40.0);
  EXPECT_DOUBLE_EQ(r->cash_revenue, 40.0);
  EXPECT_EQ(r->order_count, 4);
}

TEST_F(EodBuildTest, BothBuildersCarryTheVatBreakdownOfTheirDays) {
  counter({}, {.name = "Çay", .qty = 1, .line_total = 110, .vat_rate = 10});
  counter({}, {.name = "Kek", .qty = 1, .line_total = 120, .vat_rate = 20});
  auto day = end_of_day_report_for_day(*db, kDay);
  ASSERT_TRUE(day) << day.error().chain();
  ASSERT_EQ(day->vat_breakdown.size(), 2u);
  EXPECT_DOUBLE_EQ(day->vat_breakdown[0].rate, 10);
  EXPECT_DOUBLE_EQ(day->vat_breakdown[0].base, 100);
  EXPECT_DOUBLE_EQ(day->vat_breakdown[0].vat, 10);
  EXPECT_DOUBLE_EQ(day->vat_breakdown[1].rate, 20);
  EXPECT_DOUBLE_EQ(day->vat_breakdown[1].gross, 120);
  auto window = end_of_day_range(*db, kStart, std::string(kEnd));
  ASSERT_TRUE(window) << window.error().chain();
  EXPECT_EQ(window->vat_breakdown, day->vat_breakdown);
}

TEST_F(EodBuildTest, EqualRevenuesAreOrderedByTheBytesOfTheName) {
  counter({}, {.name = "Çay", .qty = 1, .line_total = 10});
  counter({}, {.name = "Ayran", .qty = 1, .line_total = 12.005});
  std::int64_t check = add_check(*db, {.total = 20.004});
  std::int64_t order = add_order(*db, {.session = check, .queue_no = std::nullopt, .day = std::nullopt, .total = 20.004});
  add_item(*db, order, {.name = "Zeytin", .qty = 2, .line_total = 10});
  add_item(*db, order, {.name = "Ayran", .qty = 1, .line_total = 0.004});
  add_payment(*db, {.session = check, .amount = 20.004});
  auto r = end_of_day_report_for_day(*db, kDay);
  ASSERT_TRUE(r) << r.error().chain();
  EXPECT_EQ(products_text(r->products), "Ayran:2:12.01 Zeytin:2:10.00 Çay:1:10.00 ");
}

// A pay-later order counts (its lines, its place in the order count and among the packages) where its money
// does: nowhere while unpaid, and in the window that collected it. Until then each report's end names it.
TEST_F(EodBuildTest, APayLaterOrderCountsWhereItsMoneyIs) {
  counter({.source = "paket", .payment_status = "unpaid"}, {.name = "Pide", .line_total = 80});
  counter({.paid_at = "2025-03-08T09:00:00+00:00", .payment_status = "paid"}, {.name = "Lahmacun", .line_total = 50});
  auto day = end_of_day_report_for_day(*db, kDay);
  ASSERT_TRUE(day) << day.error().chain();
  EXPECT_DOUBLE_EQ(day->total_revenue, 50.0);
  EXPECT_DOUBLE_EQ(day->net_revenue, 50.0);
  EXPECT_EQ(day->order_count, 1);
  EXPECT_EQ(day->paket_count, 0);
  EXPECT_DOUBLE_EQ(day->paket_revenue, 0.0);
  EXPECT_EQ(products_text(day->products), "Lahmacun:1:50.00 ");
  // What is still owed at the end of each day, as the Z of the day counts it (below).
  EXPECT_EQ(day->unpaid_counter_count, 2);
  EXPECT_DOUBLE_EQ(day->unpaid_counter_total, 130.0);
  auto next = end_of_day_report_for_day(*db, "2025-03-08");
  ASSERT_TRUE(next) << next.error().chain();
  EXPECT_EQ(next->unpaid_counter_count, 1);
  EXPECT_DOUBLE_EQ(next->unpaid_counter_total, 80.0);

  struct Window {
    std::string_view start;
    std::optional<std::string_view> end;
    double total;
    std::int64_t orders;
    std::string products;
    std::int64_t unpaid;
    double unpaid_total;
  } windows[] = {
      // Sold on the 7th: Lahmacun was still owed at its end, collected on the 8th.
      {kStart, kEnd, 0, 0, "", 2, 130},
      {kEnd, "2025-03-08T21:00:00+00:00", 50, 1, "Lahmacun:1:50.00 ", 1, 80},
      // A day still open: only what is owed now.
      {kStart, std::nullopt, 50, 1, "Lahmacun:1:50.00 ", 1, 80},
  };
  for (const Window& w : windows) {
    SCOPED_TRACE(fmt::format("{} .. {}", w.start, w.end.value_or("")));
    auto r = end_of_day_range(*db, w.start, w.end);
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_DOUBLE_EQ(r->total_revenue, w.total);
    EXPECT_EQ(r->order_count, w.orders);
    EXPECT_EQ(products_text(r->products), w.products);
    EXPECT_EQ(r->paket_count, 0);
    EXPECT_EQ(r->unpaid_counter_count, w.unpaid);
    EXPECT_DOUBLE_EQ(r->unpaid_counter_total, w.unpaid_total);
  }
}

TEST_F(EodBuildTest, ACheckSettledOverTwoDaysHasItsLinesOnTheFirstOnly) {
  std::int64_t check = add_check(*db, {.total = 30});
  std::int64_t order = add_order(*db, {.session = check, .queue_no = std::nullopt, .day = std::nullopt, .total = 30});
  add_item(*db, order, {.name = "Kebap", .qty = 1, .line_total = 30});
  add_payment(*db, {.session = check, .method = "kart", .amount = 10});
  add_payment(*db, {.session = check, .amount = 20, .settled_day = "2025-03-08"});
  auto first = end_of_day_report_for_day(*db, kDay);
  auto second = end_of_day_report_for_day(*db, "2025-03-08");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(products_text(first->products), "Kebap:1:30.00 ");
  EXPECT_TRUE(second->products.empty());
  EXPECT_DOUBLE_EQ(first->card_revenue, 10.0);
  EXPECT_DOUBLE_EQ(second->cash_revenue, 20.0);
  EXPECT_EQ(first->order_count, 1);
  EXPECT_EQ(second->order_count, 1);
}

TEST_F(EodBuildTest, AWrittenOffCheckIsInNeitherBuildersProducts) {
  std::int64_t check = add_check(*db, {.status = "written_off", .total = 25});
  std::int64_t order = add_order(*db, {.session = check, .queue_no = std::nullopt, .day = std::nullopt, .total = 25});
  add_item(*db, order, {.name = "Pilav", .qty = 1, .line_total = 25});
  add_payment(*db, {.session = check, .amount = 5});
  auto day = end_of_day_report_for_day(*db, kDay);
  auto window = end_of_day_range(*db, kStart, kEnd);
  ASSERT_TRUE(day && window);
  EXPECT_TRUE(day->products.empty());
  // It brought no sale, only the 5 paid before it was given up: its loss has a section of its own.
  EXPECT_TRUE(window->products.empty());
  EXPECT_EQ(window->loss_count, 1);
  EXPECT_DOUBLE_EQ(window->loss_total, 20.0);
}

// Two business days on one date, the first closed at noon with a check still open and carried over to the
// second, which closes it: each Z holds what happened between its own opening and close, a check's lines
// stand where its money does, and the products of each add up to its takings.
TEST_F(EodBuildTest, TwoDaysOnOneDateEachHoldOnlyTheirOwnWindow) {
  constexpr std::string_view kMorning = "2025-03-07T06:00:00+00:00";
  constexpr std::string_view kNoon = "2025-03-07T12:00:00+00:00";
  auto check = [&](std::string_view status, std::optional<std::string> closed_at, std::string_view created_at,
                   std::string name, double total) {
    std::int64_t id = add_check(*db, {.status = std::string(status),
                                      .opened_at = std::string(created_at),
                                      .closed_at = closed_at,
                                      .total = total});
    std::int64_t order = add_order(*db, {.session = id,
                                         .queue_no = std::nullopt,
                                         .day = std::nullopt,
                                         .created_at = std::string(created_at),
                                         .total = total});
    add_item(*db, order, {.name = std::move(name), .line_total = total, .vat_rate = 10});
    return id;
  };
  std::int64_t morning = check("closed", "2025-03-07T10:00:00+00:00", "2025-03-07T09:00:00+00:00", "Adana", 100);
  add_payment(*db, {.session = morning,
                    .method = "kart",
                    .amount = 100,
                    .tip = 5,
                    .created_at = "2025-03-07T10:00:00+00:00",
                    .needs_verify = true});
  // Taken before noon, paid after it: both on the same date, settled on the same day key.
  std::int64_t carried = check("closed", "2025-03-07T14:00:00+00:00", "2025-03-07T11:00:00+00:00", "Künefe", 90);
  add_payment(*db, {.session = carried, .amount = 90, .created_at = "2025-03-07T14:00:00+00:00"});
  check("written_off", "2025-03-07T11:30:00+00:00", "2025-03-07T11:15:00+00:00", "Pilav", 25);
  ASSERT_TRUE(db->run("INSERT INTO stock_items(local_id, name, updated_at, unit_cost_cents) VALUES(1, 'Süt', ?1, 400)",
                      kMorning));
  ASSERT_TRUE(
      db->run("INSERT INTO stock_movements(stock_item_id, delta, reason, created_at) VALUES(1, -1, 'waste', ?1), "
              "(1, -2, 'waste', '2025-03-07T15:00:00+00:00')",
              "2025-03-07T09:30:00+00:00"));

  auto first = end_of_day_range(*db, kMorning, std::string(kNoon));
  auto second = end_of_day_range(*db, kNoon, std::nullopt);
  ASSERT_TRUE(first) << first.error().chain();
  ASSERT_TRUE(second) << second.error().chain();
  struct Expect {
    const EndOfDayReport& r;
    std::string products;
    double total;
    std::int64_t unfiscalized;
    double tips;
    std::size_t unverified;
    double waste;
    std::int64_t losses;
    std::int64_t seated;
  } cases[] = {{*first, "Adana:1:100.00 ", 100, 1, 5, 1, 4, 1, 1}, {*second, "Künefe:1:90.00 ", 90, 1, 0, 0, 8, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.products);
    EXPECT_EQ(products_text(c.r.products), c.products);
    EXPECT_DOUBLE_EQ(c.r.total_revenue, c.total);
    EXPECT_EQ(c.r.unfiscalized_count, c.unfiscalized);
    EXPECT_DOUBLE_EQ(c.r.unfiscalized_total, c.total);
    EXPECT_DOUBLE_EQ(c.r.tip_total, c.tips);
    EXPECT_EQ(c.r.unverified_payments.size(), c.unverified);
    EXPECT_DOUBLE_EQ(c.r.waste_cost, c.waste);
    EXPECT_EQ(c.r.loss_count, c.losses);
    EXPECT_EQ(c.r.seating.closed_sessions, c.seated);
    ASSERT_EQ(c.r.vat_breakdown.size(), 1u);
    EXPECT_DOUBLE_EQ(c.r.vat_breakdown[0].gross, c.total);
  }
  // While the first day is still open the check carried later is open too: its lines are on no Z yet.
  ASSERT_TRUE(db->run("UPDATE sessions SET status = 'open', closed_at = NULL WHERE local_id = ?1", carried));
  auto open = end_of_day_range(*db, kMorning, std::nullopt);
  ASSERT_TRUE(open) << open.error().chain();
  EXPECT_EQ(products_text(open->products), "Adana:1:100.00 ");
}

// The report of a date takes the drawer's movements and what customers paid on their accounts from the
// business days opened on it, as their Zs do: what a day took after midnight is on its own date, what was
// taken while no day was open is on none, and an empty date after a late evening shows nothing.
TEST_F(EodBuildTest, ADatesDrawerAndAccountMoneyIsThatOfTheDaysOpenedOnIt) {
  ASSERT_TRUE(db->run("INSERT INTO day_sessions(z_no, opened_at, closed_at) VALUES(1, ?1, ?2), (2, ?3, NULL)",
                      "2025-03-07T15:00:00+00:00", "2025-03-07T22:30:00+00:00", "2025-03-08T15:00:00+00:00"));
  auto movement = [&](std::string_view kind, double amount, std::string_view at) {
    ASSERT_TRUE(
        db->run("INSERT INTO cash_movements(kind, amount, reason, day_session_id, created_at) "
                "VALUES(?1, ?2, 'diger', 1, ?3)",
                kind, amount, at));
  };
  movement("paid_in", 10, "2025-03-07T16:00:00+00:00");
  movement("paid_out", 20, "2025-03-07T20:45:00+00:00");  // 23:45
  movement("paid_out", 40, "2025-03-07T21:30:00+00:00");  // 00:30, still the first evening
  movement("paid_out", 10, "2025-03-08T21:30:00+00:00");  // 00:30 of the second, still open
  int uid = 0;
  auto account = [&](std::string_view kind, std::optional<std::string_view> method, double amount, std::string_view at,
                     int origin_local = 1) {
    ASSERT_TRUE(
        db->run("INSERT INTO ar_transactions(account_local_id, kind, amount, method, created_at, uid, "
                "origin_local) VALUES(1, ?1, ?2, ?3, ?4, ?5, ?6)",
                kind, amount, method, at, fmt::format("u{}", ++uid), origin_local));
  };
  account("credit", "nakit", 40, "2025-03-07T21:20:00+00:00");  // 00:20
  account("credit", "kart", 50, "2025-03-07T21:25:00+00:00");
  account("credit", "kart", 30, "2025-03-07T19:00:00+00:00", 0);  // taken on another device
  account("debit", std::nullopt, 70, "2025-03-07T19:00:00+00:00");
  account("credit", "kart", 15, "2025-03-08T10:00:00+00:00");  // no day open

  struct Case {
    std::string_view day;
    double moves, ar_cash, ar_card;
    std::optional<std::pair<std::string_view, std::optional<std::string_view>>> window;
  } cases[] = {
      {"2025-03-07", -50, 40, 50, std::pair{"2025-03-07T15:00:00+00:00", "2025-03-07T22:30:00+00:00"}},
      {"2025-03-08", -10, 0, 0, std::pair{"2025-03-08T15:00:00+00:00", std::nullopt}},
      {"2025-03-09", 0, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    auto r = end_of_day_report_for_day(*db, c.day);
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_DOUBLE_EQ(r->cash_movements_net, c.moves);
    EXPECT_DOUBLE_EQ(r->ar_cash_collected, c.ar_cash);
    EXPECT_DOUBLE_EQ(r->ar_card_collected, c.ar_card);
    if (!c.window) continue;
    auto z = end_of_day_range(*db, c.window->first, c.window->second);
    ASSERT_TRUE(z) << z.error().chain();
    EXPECT_DOUBLE_EQ(z->cash_movements_net, r->cash_movements_net);
    EXPECT_DOUBLE_EQ(z->ar_cash_collected, r->ar_cash_collected);
    EXPECT_DOUBLE_EQ(z->ar_card_collected, r->ar_card_collected);
  }
}

// A date's waste is that of the business days opened on it, as their Zs hold it: what an evening threw away after
// midnight is on the evening's date, a later date on which no day was opened shows none, and what was thrown away
// while no day was open is on no date.
TEST_F(EodBuildTest, ADatesWasteIsThatOfTheDaysOpenedOnIt) {
  ASSERT_TRUE(db->run("INSERT INTO day_sessions(z_no, opened_at, closed_at) VALUES(1, ?1, ?2), (2, ?3, NULL)",
                      "2025-03-07T15:00:00+00:00", "2025-03-07T22:30:00+00:00", "2025-03-08T15:00:00+00:00"));
  ASSERT_TRUE(
      db->run("INSERT INTO stock_items(local_id, name, unit, updated_at, unit_cost_cents) "
              "VALUES(1, 'Süt', 'lt', ?1, 400), (2, 'Et', 'kg', ?1, 60000)",
              "2025-03-07T06:00:00+00:00"));
  auto waste = [&](std::int64_t item, double qty, std::string_view at) {
    ASSERT_TRUE(
        db->run("INSERT INTO stock_movements(stock_item_id, delta, reason, created_at) VALUES(?1, ?2, 'waste', ?3)",
                item, -qty, at));
  };
  waste(1, 1, "2025-03-07T16:00:00+00:00");     // 19:00
  waste(2, 0.5, "2025-03-07T21:30:00+00:00");   // 00:30, still the first evening
  waste(1, 2, "2025-03-08T12:00:00+00:00");     // no day open
  waste(1, 0.25, "2025-03-08T21:30:00+00:00");  // 00:30 of the second evening, still open

  struct Case {
    std::string_view day;
    double cost;
    std::vector<std::string> items;
    std::optional<std::pair<std::string_view, std::optional<std::string_view>>> window;
  } cases[] = {
      {"2025-03-07",
       304,
       {"Et 0.50 kg 300.00", "Süt 1.00 lt 4.00"},
       std::pair{"2025-03-07T15:00:00+00:00", "2025-03-07T22:30:00+00:00"}},
      {"2025-03-08", 1, {"Süt 0.25 lt 1.00"}, std::pair{"2025-03-08T15:00:00+00:00", std::nullopt}},
      {"2025-03-09", 0, {}, std::nullopt},
  };
  auto items = [](const EndOfDayReport& r) {
    std::vector<std::string> out;
    for (const WasteEntry& e : r.waste_items)
      out.push_back(fmt::format("{} {:.2f} {} {:.2f}", e.name, e.qty, e.unit, e.cost));
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    auto r = end_of_day_report_for_day(*db, c.day);
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_DOUBLE_EQ(r->waste_cost, c.cost);
    EXPECT_EQ(items(*r), c.items);
    if (!c.window) continue;
    auto z = end_of_day_range(*db, c.window->first, c.window->second);
    ASSERT_TRUE(z) << z.error().chain();
    EXPECT_DOUBLE_EQ(z->waste_cost, r->waste_cost);
    EXPECT_EQ(z->waste_items, r->waste_items);
  }
}

TEST_F(EodBuildTest, AKeyThatIsNoDateFailsTheDayReport) {
  auto r = end_of_day_report_for_day(*db, "2024-02-30");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().chain().find("gecersiz gun anahtari: 2024-02-30"), std::string::npos) << r.error().chain();
}

TEST_F(EodBuildTest, CrossDayCorrectionsLowerTheNetByTheirNonTipPart) {
  counter({}, {.name = "Çay", .line_total = 100});
  std::int64_t refunded = counter({}, {.name = "Su", .line_total = 10});
  ASSERT_TRUE(
      db->run("INSERT INTO refunds(order_local_id, day, created_at, amount_cents, method, scope) "
              "VALUES(?1, ?2, '2025-03-07T11:00:00+00:00', 1000, 'nakit', 'full'), "
              "(999, ?2, '2025-03-07T11:00:00+00:00', 700, 'nakit', 'full')",
              refunded, kDay));
  cross_day(40, false, "2025-03-07T12:00:00+00:00");
  cross_day(10, true, "2025-03-07T12:30:00+00:00");
  auto r = end_of_day_range(*db, kStart, kEnd);
  ASSERT_TRUE(r) << r.error().chain();
  EXPECT_DOUBLE_EQ(r->total_revenue, 110.0);
  EXPECT_EQ(r->refund_count, 1);  // the refund of an order that no longer exists is not counted
  EXPECT_DOUBLE_EQ(r->refund_total, 10.0);
  EXPECT_DOUBLE_EQ(r->cross_day_refund_total, 50.0);
  EXPECT_DOUBLE_EQ(r->cross_day_refund_cash, 50.0);
  EXPECT_EQ(r->cross_day_refund_count, 2);
  EXPECT_DOUBLE_EQ(r->net_revenue, 60.0);
  // The day report leaves corrections out.
  auto day = end_of_day_report_for_day(*db, kDay);
  ASSERT_TRUE(day);
  EXPECT_EQ(day->cross_day_refund_count, 0);
  EXPECT_DOUBLE_EQ(day->net_revenue, 100.0);
}

// A date's report holds the corrections of earlier days that its days' Zs hold (made while they were open,
// after midnight included), so its net is theirs; one made while no day was open is on no date.
TEST_F(EodBuildTest, ADatesReportHoldsTheCorrectionsOfItsZs) {
  constexpr std::string_view kOpened = "2025-03-07T06:00:00+00:00";
  constexpr std::string_view kClosed = "2025-03-07T22:30:00+00:00";  // 01:30 on the 8th
  ASSERT_TRUE(db->run("INSERT INTO day_sessions(z_no, opened_at, closed_at) VALUES(1, ?1, ?2)", kOpened, kClosed));
  counter({}, {.name = "Çay", .line_total = 100});
  cross_day(12.35, false, "2025-03-07T21:30:00+00:00");  // 00:30 on the 8th, the day still open
  cross_day(5, true, "2025-03-07T12:00:00+00:00");       // a tip: not revenue
  cross_day(7, false, "2025-03-08T10:00:00+00:00");      // no day open
  auto day = end_of_day_report_for_day(*db, kDay);
  auto z = end_of_day_range(*db, kOpened, kClosed);
  ASSERT_TRUE(day) << day.error().chain();
  ASSERT_TRUE(z) << z.error().chain();
  for (const EndOfDayReport* r : {&*day, &*z}) {
    EXPECT_DOUBLE_EQ(r->cross_day_refund_total, 17.35);
    EXPECT_DOUBLE_EQ(r->cross_day_refund_cash, 17.35);
    EXPECT_EQ(r->cross_day_refund_count, 2);
    ASSERT_EQ(r->cross_day_refunds.size(), 2u);
    EXPECT_DOUBLE_EQ(r->net_revenue, 87.65);  // 100 − 12.35
  }
  auto next = end_of_day_report_for_day(*db, "2025-03-08");
  ASSERT_TRUE(next) << next.error().chain();
  EXPECT_EQ(next->cross_day_refund_count, 0);
}

// The products (lines before any discount) less the discounts, with the cash rounding of checks and counter
// orders alike, come to the takings, in both builders; a check a campaign took to zero keeps its live line.
TEST_F(EodBuildTest, ProductsLessDiscountsWithTheRoundingComeToTheTakings) {
  // Counter, cash: 47.30 charged 47.50.
  std::int64_t cash_order =
      add_order(*db, {.payment_method = "nakit", .total = 47.5, .subtotal = 47.3});
  add_item(*db, cash_order, {.name = "Köfte", .line_total = 47.3});
  // Counter, card: 100 less a typed 10.
  std::int64_t card_order = add_order(*db, {.payment_method = "kart", .total = 90, .discount_applied = 10});
  add_item(*db, card_order, {.name = "Tatlı", .line_total = 100});
  // A check: 150.10 of lines, a coupon of 15 on its order, a menu allowance of 5; 130.10 paid 130.00 in cash.
  std::int64_t check = add_check(*db, {.total = 130.1, .cash_rounding_diff = -0.1});
  std::int64_t order = add_order(
      *db, {.session = check, .queue_no = std::nullopt, .day = std::nullopt, .total = 135.1, .discount_applied = 15});
  add_item(*db, order, {.name = "Adana", .line_total = 120.1});
  add_item(*db, order, {.name = "Ayran", .line_total = 30});
  add_payment(*db, {.session = check, .amount = 130});
  // A check a campaign took to zero once its other line was voided: closed with nothing to pay.
  std::int64_t zero = add_check(*db, {.total = 0});
  std::int64_t zero_order = add_order(
      *db, {.session = zero, .queue_no = std::nullopt, .day = std::nullopt, .total = 0, .discount_applied = 30});
  add_item(*db, zero_order, {.name = "Köfte", .line_total = 100, .status = "void"});
  add_item(*db, zero_order, {.name = "Ayran", .line_total = 30});

  auto day = end_of_day_report_for_day(*db, kDay);
  auto z = end_of_day_range(*db, kStart, kEnd);
  ASSERT_TRUE(day) << day.error().chain();
  ASSERT_TRUE(z) << z.error().chain();
  for (const EndOfDayReport* r : {&*day, &*z}) {
    EXPECT_EQ(products_text(r->products), "Adana:1:120.10 Tatlı:1:100.00 Ayran:2:60.00 Köfte:1:47.30 ");
    EXPECT_DOUBLE_EQ(r->discount_total, 60.0);      // 10 + (150.10 − 130.10) + 30
    EXPECT_DOUBLE_EQ(r->cash_rounding_diff, 0.1);   // +0.20 − 0.10
    EXPECT_DOUBLE_EQ(r->total_revenue, 267.5);      // 47.50 + 90 + 130 + 0
    EXPECT_DOUBLE_EQ(r->cash_rounding_refunded, 0);  // 327.40 − 60 + 0.10 = 267.50
  }
  // The counter order refunded in full pays back its 47.50: its rounding leaves the day's rounding.
  ASSERT_TRUE(
      db->run("INSERT INTO refunds(order_local_id, day, created_at, amount_cents, method, scope) "
              "VALUES(?1, ?2, '2025-03-07T11:00:00+00:00', 4750, 'nakit', 'full')",
              cash_order, kDay));
  day = end_of_day_report_for_day(*db, kDay);
  z = end_of_day_range(*db, kStart, kEnd);
  ASSERT_TRUE(day) << day.error().chain();
  ASSERT_TRUE(z) << z.error().chain();
  for (const EndOfDayReport* r : {&*day, &*z}) {
    EXPECT_DOUBLE_EQ(r->cash_rounding_diff, -0.1);
    EXPECT_DOUBLE_EQ(r->cash_rounding_refunded, 0.2);
  }
}

TEST_F(EodBuildTest, TheReportDaysOfAWindow) {
  struct Case {
    std::string_view start;
    std::optional<std::string_view> end;
    std::string_view first, last;
  } cases[] = {
      {"2024-05-01T05:00:00+00:00", "2024-05-01T22:30:00+00:00", "2024-05-01", "2024-05-02"},
      {"2024-05-01T05:00:00+00:00", std::nullopt, "2024-05-01", "2024-05-01"},
      {"2024-04-30T22:00:00+00:00", std::nullopt, "2024-05-01", "2024-05-01"},
      {"2024-05-01", "2024-05-03Tbozuk", "2024-05-01", "2024-05-03"},
  };
  for (const auto& c : cases) {
    auto [first, last] = report_day_keys(c.start, c.end);
    EXPECT_EQ(first, c.first) << c.start;
    EXPECT_EQ(last, c.last) << c.start;
  }
}

TEST_F(EodBuildTest, ProductSourceKindsAreExact) {
  counter({.source = "personel"}, {.name = "Yemek", .line_total = 0});
  auto staff = product_sales_in_range(*db, kStart, kEnd, "personel");
  ASSERT_TRUE(staff);
  EXPECT_EQ(products_text(*staff), "Yemek:1:0.00 ");
  auto bad = product_sales_in_range(*db, kStart, kEnd, "Sale");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().chain(), "gecersiz kaynak: Sale");
}

TEST_F(EodBuildTest, AFailingSectionBlanksItselfAFailingPaymentQueryLosesTheReport) {
  counter({}, {.name = "Çay", .line_total = 10});
  ASSERT_TRUE(db->exec("DROP TABLE cash_movements"));
  auto r = end_of_day_report_for_day(*db, kDay);
  ASSERT_TRUE(r) << r.error().chain();
  EXPECT_DOUBLE_EQ(r->cash_movements_net, 0.0);
  EXPECT_DOUBLE_EQ(r->total_revenue, 10.0);
  ASSERT_TRUE(db->exec("DROP TABLE session_payments"));
  EXPECT_FALSE(end_of_day_report_for_day(*db, kDay));
}

TEST_F(EodBuildTest, TheSnapshotIsTheReportsJson) {
  EXPECT_FALSE(z_snapshot_encode(std::nullopt));
  counter({}, {.name = "Çay", .line_total = 12.5});
  auto r = end_of_day_range(*db, kStart, kEnd);
  ASSERT_TRUE(r);
  auto text = z_snapshot_encode(*r);
  ASSERT_TRUE(text);
  auto back = end_of_day_report_from_json(*text);
  ASSERT_TRUE(back) << back.error().chain();
  EXPECT_EQ(*back, *r);
}

// One day of business on `day`, in its business hours: a counter sale, a paid check whose order carries no
// day (as table orders never do), a check closed without a settled day, stock used and some thrown away.
void business_day(db::Db& db, const std::string& day) {
  auto at = [&](int hour) { return fmt::format("{}T{:02}:00:00+00:00", day, hour); };
  std::int64_t sale = add_order(db, {.day = day, .created_at = at(9), .total = 40});
  add_item(db, sale, {.name = "Ayran", .qty = 2, .line_total = 40});
  for (auto settled : {std::optional<std::string>(day), std::optional<std::string>()}) {
    std::int64_t check = add_check(db, {.settled_day = settled, .opened_at = at(10), .closed_at = at(11), .total = 90});
    std::int64_t order = add_order(db, {.session = check,
                                        .queue_no = std::nullopt,
                                        .day = std::nullopt,
                                        .created_at = at(10),
                                        .payment_method = std::nullopt,
                                        .total = 90});
    add_item(db, order, {.name = "Adana", .line_total = 90, .vat_rate = 10});
    if (settled) add_payment(db, {.session = check, .method = "kart", .amount = 90, .settled_day = day, .created_at = at(11)});
  }
  ASSERT_TRUE(db.run("INSERT OR IGNORE INTO stock_items(local_id, name, updated_at, unit_cost_cents) "
                     "VALUES(1, 'Yoğurt', ?1, 400)",
                     at(8)));
  ASSERT_TRUE(db.run("INSERT INTO stock_movements(stock_item_id, delta, reason, created_at) "
                     "VALUES(1, -1, 'sale', ?1), (1, -0.5, 'waste', ?2)",
                     at(9), at(14)));
}

// The virtual machine steps SQLite takes for the day's report. The same day costs the same steps whatever
// else the file holds only while every query finds its rows through an index.
std::int64_t report_steps(db::Db& db, std::string_view day) {
  std::int64_t steps = 0;
  auto count = [](unsigned, void* total, void* stmt, void*) -> int {
    *static_cast<std::int64_t*>(total) +=
        sqlite3_stmt_status(static_cast<sqlite3_stmt*>(stmt), SQLITE_STMTSTATUS_VM_STEP, 1);
    return 0;
  };
  sqlite3_trace_v2(db.raw(), SQLITE_TRACE_PROFILE, count, &steps);
  // The first run clears what earlier uses of the same statements counted.
  EXPECT_TRUE(end_of_day_report_for_day(db, day));
  steps = 0;
  EXPECT_TRUE(end_of_day_report_for_day(db, day));
  sqlite3_trace_v2(db.raw(), 0, nullptr, nullptr);
  return steps;
}

// The business day `offset` days after kDay.
std::string day_after(int offset) {
  return format_store(parse_rfc3339("2025-03-07T12:00:00+00:00").value() + std::chrono::days(offset)).substr(0, 10);
}

// The same day among a few days of business and among months of it: its report has the same figures and
// costs the same steps (both files have days on either side, so the edges of every index search match).
TEST(DayReportDepth, ADaysReportReadsThatDayNotTheRestOfTheFile) {
  struct Around {
    int before;
    int after;
    testing::TestStore store;
  } files[] = {{3, 3, {}}, {60, 10, {}}};
  for (auto& f : files) {
    auto db = f.store.lock();
    for (int d = -f.before; d <= f.after; ++d) business_day(*db, day_after(d));
    // The day itself was opened in the morning and closed at night: its Z's window holds what it threw away.
    ASSERT_TRUE(db->run("INSERT INTO day_sessions(z_no, opened_at, closed_at) VALUES(1, ?1, ?2)",
                        "2025-03-07T07:00:00+00:00", "2025-03-07T20:00:00+00:00"));
  }
  auto near = files[0].store.lock();
  auto deep = files[1].store.lock();
  auto expected = end_of_day_report_for_day(*near, kDay);
  ASSERT_TRUE(expected) << expected.error().chain();
  EXPECT_DOUBLE_EQ(expected->total_revenue, 130.0);
  EXPECT_DOUBLE_EQ(expected->waste_cost, 2.0);
  EXPECT_EQ(end_of_day_report_for_day(*deep, kDay).value(), *expected);
  EXPECT_EQ(report_steps(*deep, kDay), report_steps(*near, kDay));
}

}  // namespace
}  // namespace morvika::pos
