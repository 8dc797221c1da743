/*
 * Checks the separate sections of the day report: refunds, meal cards, account sales, tips,
 * unfiscalized checks, write-offs, waste, seating and unverified payments. Each database test
 * inserts orders, checks, payments or stock movements, including near misses that must stay out,
 * and then compares one section with a hand-worked result. Sections select rows either by the
 * stored settled day or by a UTC time window, so many cases sit exactly on the Istanbul day
 * boundary at 21:00 UTC. Refund totals, merging of providers and seating figures are also tested
 * on plain values without a store.
 */
#include "pos/reports/sections.hpp"

#include <gtest/gtest.h>

#include "support/report_rows.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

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

// Puts name, revenue and count of each provider on one line so that a single comparison also
// checks their order. A payment without a provider name shows as (yok), and each entry ends with a
// blank, which the expected texts therefore need too.
std::string providers_text(const std::vector<MealCardProviderSale>& ps) {
  std::string out;
  for (const auto& p : ps)
    out += fmt::format("{}={:.2f}/{} ", p.provider.empty() ? "(yok)" : p.provider, p.revenue, p.count);
  return out;
}

// Adds inserts for the tables this fixture fills with its own SQL. Checks, orders and payments
// come from the shared row builders, whose defaults place them on kDay unless a test says
// otherwise.
class ReportSectionsTest : public ::testing::Test {
 protected:
  std::int64_t staff(std::string_view name) {
    EXPECT_TRUE(
        db->run("INSERT INTO staff(name, pin_hash, created_at) VALUES(?1, 'x', '2025-01-01T00:00:00+00:00')", name));
    // The id belongs to the latest insert on this connection, so it has to be read before anything
    // else is inserted.
    return db->last_insert_rowid();
  }
  // The cost per unit goes in as whole cents, while the waste section reports it in currency
  // units: 1250 means 12.50.
  std::int64_t stock_item(std::string_view name, std::string_view unit, std::int64_t unit_cost_cents) {
    EXPECT_TRUE(
        db->run("INSERT INTO stock_items(name, unit, unit_cost_cents, updated_at) VALUES(?1, ?2, ?3, "
                "'2025-01-01T00:00:00+00:00')",
                name, unit, unit_cost_cents));
    return db->last_insert_rowid();
  }
  // A check that sold one line; `order_status` and `item_status` "void" leave it with nothing sold.
  std::int64_t sold_check(const ReportCheck& c, std::string_view order_status = "sent",
                          std::string_view item_status = "pending") {
    std::int64_t check = add_check(*db, c);
    // The order has no day or queue number of its own, as for a table order; when it counts
    // depends on its check alone.
    std::int64_t order = add_order(*db, {.session = check,
                                         .queue_no = std::nullopt,
                                         .day = std::nullopt,
                                         .status = std::string(order_status),
                                         .total = c.total});
    add_item(*db, order, {.line_total = c.total, .status = std::string(item_status)});
    return check;
  }
  // Takes a signed delta, negative when stock leaves. The assertion needs a void function and ends
  // only this helper when it fails; the calling test goes on.
  void movement(std::int64_t item, double delta, std::string_view reason, std::string_view created_at) {
    ASSERT_TRUE(db->run("INSERT INTO stock_movements(stock_item_id, delta, reason, created_at) VALUES(?1, ?2, ?3, ?4)",
                        item, delta, reason, created_at));
  }

  testing::TestStore store;
  // Declared after store so that the lock is taken from a finished store and released before the
  // store is destroyed.
  db::SharedDb::Guard db = store.lock();
};

TEST(ReportSections, RefundTotalsCountOnlyTheFourExactMethodsInTheirParts) {
  std::vector<RefundEntry> entries{
      {"A", 1, 10.10, "nakit", std::nullopt, "full", "t"},
      {"B", std::nullopt, 5.05, "Nakit", std::nullopt, "full", "t"},
      {"C", 2, 2.5, "kart", "x", "partial", "t"},
      {"D", 3, 1.25, "meal_card", std::nullopt, "full", "t"},
      {"E", 4, 0.75, "account", std::nullopt, "full", "t"},
      {"F", 5, 3.0, "online", std::nullopt, "full", "t"},
  };
  // The total and the count take in each entry, the four parts only exact method names. "Nakit"
  // with a capital (5.05) and online (3.0) are thus in 22.65 but in no part, and the parts add up
  // to just 14.60.
  EXPECT_EQ(refund_totals(entries), (RefundTotals{22.65, 10.10, 2.5, 1.25, 0.75, 6}));
  EXPECT_EQ(refund_totals({}), RefundTotals{});
}

TEST_F(ReportSectionsTest, RefundEntriesKeepTheStatementsRowsAndOrder) {
  // The collector is given a ready statement, so a temporary table with the right seven columns is
  // enough. Amounts are stored as cents and come out divided by 100: 1005 becomes 10.05.
  ASSERT_TRUE(db->run("CREATE TEMP TABLE r(ref TEXT, q INTEGER, c INTEGER, m TEXT, why TEXT, scope TEXT, at TEXT)"));
  ASSERT_TRUE(
      db->run("INSERT INTO r VALUES('T-2', NULL, 1005, 'kart', NULL, 'full', 'b'), ('T-1', 4, 250, 'nakit', "
              "'soğuk', 'partial', 'a')"));
  // T-2 is inserted first although its time is the later one; the expected order shows that the
  // collector does not sort.
  auto st = db->query("SELECT * FROM r ORDER BY rowid").value();
  auto entries = refund_entries_collect(st);
  ASSERT_TRUE(entries) << entries.error().chain();
  std::vector<RefundEntry> expected{{"T-2", std::nullopt, 10.05, "kart", std::nullopt, "full", "b"},
                                    {"T-1", 4, 2.5, "nakit", "soğuk", "partial", "a"}};
  EXPECT_EQ(*entries, expected);

  ASSERT_TRUE(db->run("INSERT INTO r VALUES(NULL, NULL, 1, 'kart', NULL, 'full', 'c')"));
  auto broken = db->query("SELECT * FROM r").value();
  EXPECT_FALSE(refund_entries_collect(broken));  // a required text that is NULL fails the whole section
}

TEST_F(ReportSectionsTest, MealCardProvidersOfCountersAndChecksMergeByExactNameLargestFirst) {
  // Counter orders: a whole meal-card payment, the meal part of a split one, and those that never count.
  add_order(*db, {.payment_method = "meal_card", .total = 40, .meal_card_provider = "Sodexo"});
  // Only the meal-card part of a split payment counts, here 30 of 100. The next order is split too
  // and names a provider but has no meal-card amount, so it adds neither revenue nor a count.
  add_order(*db, {.payment_method = "parcali", .total = 100, .meal_card_amount = 30, .meal_card_provider = "Ticket"});
  add_order(*db, {.payment_method = "parcali", .total = 50, .cash_amount = 50, .meal_card_provider = "Ticket"});
  add_order(*db,
            {.payment_status = "unpaid", .payment_method = "meal_card", .total = 99, .meal_card_provider = "Ticket"});
  add_order(*db, {.status = "void", .payment_method = "meal_card", .total = 99, .meal_card_provider = "Sodexo"});
  add_order(*db, {.source = "personel", .payment_method = "meal_card", .total = 99, .meal_card_provider = "Sodexo"});
  add_order(*db,
            {.queue_no = std::nullopt, .payment_method = "meal_card", .total = 99, .meal_card_provider = "Sodexo"});
  add_order(*db, {.day = "2025-03-08", .payment_method = "meal_card", .total = 99, .meal_card_provider = "Sodexo"});
  // Check payments: one provider shared with the counter, one written in another case, one without a name.
  add_payment(*db, {.method = "meal_card", .amount = 25, .provider = "Ticket"});
  add_payment(*db, {.method = "meal_card", .amount = 5, .provider = "ticket"});
  // Two payments without a provider form one group: 7.5 + 2.5 = 10, count 2.
  add_payment(*db, {.method = "meal_card", .amount = 7.5});
  add_payment(*db, {.method = "meal_card", .amount = 2.5});
  add_payment(*db, {.method = "kart", .amount = 500, .provider = "Ticket"});

  auto counter = counter_meal_card_providers(*db, ReportRows::day(kDay));
  ASSERT_TRUE(counter) << counter.error().chain();
  EXPECT_EQ(providers_text(counter->providers), "Sodexo=40.00/1 Ticket=30.00/1 ");
  EXPECT_DOUBLE_EQ(counter->total, 70.0);
  auto payments = payment_meal_card_providers(*db, ReportRows::day(kDay));
  ASSERT_TRUE(payments) << payments.error().chain();
  // Names are compared as written, so Ticket and ticket stay apart. The 500 paid by kart is left
  // out although it names a provider.
  EXPECT_EQ(providers_text(*payments), "Ticket=25.00/1 (yok)=10.00/2 ticket=5.00/1 ");
  // Only Ticket occurs on both sides: 30 + 25 = 55 with count 2, which moves it ahead of Sodexo.
  EXPECT_EQ(providers_text(meal_card_providers_merge(counter->providers, *payments)),
            "Ticket=55.00/2 Sodexo=40.00/1 (yok)=10.00/2 ticket=5.00/1 ");

  // Equal revenues keep the order in which they were first seen.
  EXPECT_EQ(providers_text(meal_card_providers_merge({{"B", 5, 1}}, {{"A", 5, 1}, {"B", 0.004, 1}})),
            "B=5.00/2 A=5.00/1 ");

  // The window form: a pay-later order counts in the window in which it was paid.
  ASSERT_TRUE(
      db->run("UPDATE orders SET payment_status = 'paid', paid_at = '2025-03-09T10:00:00+00:00' "
              "WHERE payment_status = 'unpaid'"));
  auto window = counter_meal_card_providers(*db, ReportRows::window("2025-03-09T00:00:00+00:00", std::nullopt));
  ASSERT_TRUE(window);
  EXPECT_EQ(providers_text(window->providers), "Ticket=99.00/1 ");
  // The window is one millisecond long and still finds the three provider names: Ticket, ticket
  // and the nameless one.
  auto closed_window = payment_meal_card_providers(
      *db, ReportRows::window("2025-03-07T10:00:00+00:00", std::string_view("2025-03-07T10:00:00.001+00:00")));
  ASSERT_TRUE(closed_window);
  EXPECT_EQ(closed_window->size(), 3u);
}

// The account sales are the day's sales as every other figure picks them: an order still owed is none yet.
TEST_F(ReportSectionsTest, CounterAccountSalesAreTheDaysSoldAccountOrders) {
  // The 12.345 is reported as 12.35, rounded to cents. The others drop out one by one: still owed,
  // given free of charge, or paid by another method.
  add_order(*db, {.payment_method = "account", .total = 12.345});
  add_order(*db, {.payment_status = "unpaid", .payment_method = "account", .total = 10});
  add_order(*db, {.source = "bedelsiz", .payment_method = "account", .total = 99});
  add_order(*db, {.payment_method = "nakit", .total = 99});
  auto sales = counter_account_sales(*db, ReportRows::day(kDay));
  ASSERT_TRUE(sales);
  EXPECT_DOUBLE_EQ(sales->total, 12.35);
  EXPECT_EQ(sales->count, 1);
}

// The tips per closer (tips_by_closing_staff) are tested with the tip store; the section's totals come from
// the payments' own tips, each under the method that carried it: a tip on a check closed to a customer
// account was charged to the account, not taken by card.
TEST_F(ReportSectionsTest, TipTotalsSplitByTheMethodThatCarriedThem) {
  add_payment(*db, {.method = "nakit", .amount = 10, .tip = 1.5});
  add_payment(*db, {.method = "kart", .amount = 10, .tip = 2});
  add_payment(*db, {.method = "meal_card", .amount = 10, .tip = 0.25});
  add_payment(*db, {.method = "account", .amount = 10, .tip = 4});
  add_payment(*db, {.method = "nakit", .amount = 10, .tip = 9, .settled_day = "2025-03-08"});
  auto totals = tip_totals(*db, kDay, kDay);
  ASSERT_TRUE(totals);
  // The day's total is 1.5 + 2 + 0.25 + 4 = 7.75; the 9 belongs to the next day.
  EXPECT_DOUBLE_EQ(totals->total, 7.75);
  EXPECT_DOUBLE_EQ(totals->cash, 1.5);
  EXPECT_DOUBLE_EQ(totals->card, 2);
  EXPECT_DOUBLE_EQ(totals->meal_card, 0.25);
  EXPECT_DOUBLE_EQ(totals->account, 4);
  // Both end days are included, so adding 8 March brings in its 9: 7.75 + 9 = 16.75.
  auto two_days = tip_totals(*db, kDay, "2025-03-08");
  EXPECT_DOUBLE_EQ(two_days->total, 16.75);
}

TEST_F(ReportSectionsTest, UnfiscalizedChecksAndRoundingFollowTheirOwnSettledDayRules) {
  sold_check({.total = 100});
  sold_check({.total = 50, .fiscal_receipt_no = "F-1"});
  // Without a settled day the closing time decides: 20:00 UTC is 23:00 in Istanbul, still 7 March,
  // so this check counts as unfiscalized.
  sold_check({.settled_day = std::nullopt,
              .closed_at = "2025-03-07T20:00:00+00:00",
              .total = 25.5,
              .cash_rounding_diff = 0.2});
  sold_check({.status = "open", .settled_day = std::nullopt, .closed_at = std::nullopt, .total = 999});
  sold_check({.total = 10, .cash_rounding_diff = -0.05});
  sold_check({.status = "written_off", .total = 10, .cash_rounding_diff = 0.5});

  auto unfiscalized = unfiscalized_checks(*db, kDay, kDay);
  ASSERT_TRUE(unfiscalized);
  // The three are 100, 25.5 and 10, together 135.5. The 50 has a receipt number, the 999 is still
  // open and the written-off check is no sale.
  EXPECT_EQ(unfiscalized->count, 3);
  EXPECT_DOUBLE_EQ(unfiscalized->total, 135.5);
  // The rounding difference of a check without a settled day never enters.
  EXPECT_DOUBLE_EQ(cash_rounding_diff_for_days(*db, kDay, kDay).value(), -0.05);

  // The day has the right shape but is not in the calendar. It must fail here, because the bounds
  // are computed from it.
  auto bad = unfiscalized_checks(*db, "2024-02-30", kDay);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().chain().starts_with("gecersiz gun anahtari: 2024-02-30")) << bad.error().chain();
  EXPECT_FALSE(day_utc_bounds_checked(kDay, "07.03.2025"));
  // The bounds run from the start of the first day to the end of the last, so two days span 48
  // hours.
  EXPECT_EQ(day_utc_bounds_checked(kDay, "2025-03-08").value(),
            (std::pair<std::string, std::string>{"2025-03-06T21:00:00+00:00", "2025-03-08T21:00:00+00:00"}));
}

TEST_F(ReportSectionsTest, WriteOffsShowTheUnpaidRemainderLatestFirst) {
  auto mehmet = staff("Mehmet");
  // Owed 100 and paid 20 + 10, which leaves 70. The second payment is from the day before and
  // still reduces the remainder.
  auto a = add_check(*db, {.table_no = "3",
                           .status = "written_off",
                           .closed_at = "2025-03-07T18:00:00+00:00",
                           .total = 100,
                           .closed_by = mehmet,
                           .write_off_reason = "kaçtı"});
  add_payment(*db, {.session = a, .amount = 20});
  add_payment(*db, {.session = a, .amount = 10, .settled_day = "2025-03-06"});  // any day counts
  // Paid 60 on a total of 50: the remainder stops at 0 instead of becoming -10, which would lower
  // the section's total.
  auto b =
      add_check(*db, {.table_no = "4", .status = "written_off", .closed_at = "2025-03-07T19:00:00+00:00", .total = 50});
  add_payment(*db, {.session = b, .amount = 60});
  // Has no settled day and is therefore not listed, unlike the unfiscalized checks, which fall
  // back to the closing time.
  add_check(*db, {.table_no = "5", .status = "written_off", .settled_day = std::nullopt, .total = 80});

  auto w = write_offs_for_days(*db, kDay, kDay);
  ASSERT_TRUE(w) << w.error().chain();
  // Table 4 was closed an hour later and so comes first. A missing reason becomes an empty text,
  // while a missing closer stays unset.
  std::vector<WriteOffEntry> expected{
      {"4", 0.0, "", std::nullopt, std::nullopt, "2025-03-07T19:00:00+00:00"},
      {"3", 70.0, "kaçtı", mehmet, "Mehmet", "2025-03-07T18:00:00+00:00"},
  };
  EXPECT_EQ(w->entries, expected);
  EXPECT_DOUBLE_EQ(w->total, 70.0);
  EXPECT_EQ(w->count, 2);
}

TEST_F(ReportSectionsTest, WasteSumsTheWindowsWasteMovementsAndCostsTheUnroundedQuantity) {
  auto domates = stock_item("Domates", "kg", 1250);
  auto peynir = stock_item("Peynir", "kg", 1000);
  auto su = stock_item("Su", "adet", 0);
  auto returned = stock_item("Un", "kg", 500);
  movement(domates, -2.5, "waste", "2025-03-07T09:00:00+00:00");
  movement(domates, -9, "sale", "2025-03-07T09:00:00+00:00");
  movement(domates, -1, "waste", "2025-03-07T21:00:00+00:00");  // the next day
  // Lies exactly on the window's start and counts, whereas the movement at 21:00 the next evening
  // lies on its end and does not. Neighbouring days therefore never share a movement.
  movement(peynir, -0.333, "waste", "2025-03-06T21:00:00+00:00");
  movement(su, -3, "waste", "2025-03-07T10:00:00+00:00");
  // Two kilos out and two back in under the same reason net to zero, and such an item is left out
  // of the list.
  movement(returned, -2, "waste", "2025-03-07T10:00:00+00:00");
  movement(returned, 2, "waste", "2025-03-07T11:00:00+00:00");

  auto waste = waste_in_range(*db, "2025-03-06T21:00:00+00:00", "2025-03-07T21:00:00+00:00");
  ASSERT_TRUE(waste) << waste.error().chain();
  // Sorted by quantity, largest first, whatever the unit or cost. Peynir shows 0.33, but its cost
  // is 0.333 × 10.00 = 3.33; the rounded quantity would give 3.30. Domates is 2.5 × 12.50 = 31.25.
  std::vector<WasteEntry> expected{
      {su, "Su", "adet", 3.0, 0.0}, {domates, "Domates", "kg", 2.5, 31.25}, {peynir, "Peynir", "kg", 0.33, 3.33}};
  EXPECT_EQ(waste->items, expected);
  EXPECT_DOUBLE_EQ(waste->cost, 34.58);
}

TEST(ReportSections, SeatingCountsMinutesOfReadableTimesAndTurnoverPerTable) {
  // A row with an end counts as a closed session even if its times can't be used; such a row is
  // only left out of the average. A stay of zero minutes is usable and does lower it. Lower-case t
  // and z and a blank between date and time are all readable.
  std::vector<SeatingRow> rows{
      {"2025-03-07T12:00:30+00:00", "2025-03-07T12:45:10+00:00", 2},     // 44 min 40 s
      {"2025-03-07T12:00:00.900Z", "2025-03-07 12:10:00.100+00:00", 3},  // fractions dropped: 10 min
      {"12:00", "2025-03-07T13:00:00+00:00", 4},                         // counted, not timed
      {"2025-03-07T14:00:00+00:00", "2025-03-07T13:00:00+00:00", 1},     // negative: not timed
      {"2025-03-07T16:00:00+03:00", "2025-03-07T13:30:00Z", 1},          // 30 min across offsets
      {"2025-03-07T12:00:00Z", "2025-03-07T12:01:00z", 0},
      {"2025-03-07T12:00:00Z", "2025-03-07t12:00:00Z", 0},
      {"2025-03-07T12:00:00Z", std::nullopt, 5},  // open: guests only
  };
  SeatingStats s = seating_stats(rows, 3);
  EXPECT_EQ(s.closed_sessions, 7);
  // Guests are summed over all rows, the open one and the untimed ones included: 2 + 3 + 4 + 1 + 1
  // + 0 + 0 + 5 = 16.
  EXPECT_EQ(s.total_guests, 16);
  // (44.6667 + 10 + 30 + 1 + 0) / 5 = 17.13 → 17.1
  EXPECT_DOUBLE_EQ(s.avg_seating_min, 17.1);
  // Seven closed sessions on three tables, 7 / 3 = 2.33. With no tables the result is 0 instead of
  // a division by zero.
  EXPECT_DOUBLE_EQ(s.turnover_per_table, 2.33);
  EXPECT_DOUBLE_EQ(seating_stats(rows, 0).turnover_per_table, 0.0);
  EXPECT_EQ(seating_stats({}, 5), SeatingStats{});
}

TEST_F(ReportSectionsTest, SeatingOfADayCountsClosedChecksSettledOnItOrClosedInItsWindow) {
  // Turnover divides by the number of tables in the store, so the test needs exactly these two for
  // 2 / 2 = 1.0.
  ASSERT_TRUE(db->run("INSERT INTO tables(table_no, updated_at) VALUES('1', 'x'), ('2', 'x')"));
  sold_check({.opened_at = "2025-03-07T09:00:00+00:00", .closed_at = "2025-03-07T10:00:00+00:00", .guest_count = 4});
  sold_check({.settled_day = std::nullopt,
              .opened_at = "2025-03-07T20:00:00+00:00",
              .closed_at = "2025-03-07T20:30:00+00:00",
              .guest_count = 2});
  // Closed at the very moment the next Istanbul day begins, so without a settled day it belongs to
  // 8 March.
  sold_check({.settled_day = std::nullopt, .closed_at = "2025-03-07T21:00:00+00:00", .guest_count = 9});
  sold_check({.status = "written_off", .guest_count = 9});
  sold_check({.settled_day = "2025-03-08", .guest_count = 9});
  auto s = seating_for_day(*db, kDay);
  ASSERT_TRUE(s) << s.error().chain();
  // Two checks of 60 and 30 minutes average 45, with 4 + 2 guests. The three with 9 guests each
  // are out: closed on the boundary, written off, or settled on the next day.
  EXPECT_EQ(*s, (SeatingStats{2, 6, 45.0, 1.0}));
  EXPECT_FALSE(seating_for_day(*db, "2025-13-01"));
}

// A check voided whole and closed with nothing due printed no receipt and seated nobody worth counting, by
// the day's settled date and by a Z's window alike; one that kept a live line still counts.
TEST_F(ReportSectionsTest, AClosedCheckThatSoldNothingIsNeitherUnfiscalizedNorSeated) {
  constexpr std::string_view kFrom = "2025-03-06T21:00:00+00:00";
  sold_check({.guest_count = 4, .total = 670});
  // Here the order and its line are both void; in the next check the order is still sent and only
  // its line is void. Both must count as nothing sold, so looking at the order's status alone
  // would not be enough.
  sold_check({.guest_count = 3}, "void", "void");
  sold_check({.guest_count = 2}, "sent", "void");
  add_check(*db, {.guest_count = 5});  // opened and closed without an order
  // Runs the same expectations against both ways of selecting rows. The queries run while the
  // array is built, after the inserts above, and the results are only read in the loop.
  struct Case {
    const char* what;
    Result<UnfiscalizedChecks> unfiscalized;
    Result<SeatingStats> seating;
  } cases[] = {
      {"day", unfiscalized_checks(*db, kDay, kDay), seating_for_day(*db, kDay)},
      {"window", unfiscalized_checks_in_range(*db, kFrom, std::nullopt), seating_in_range(*db, kFrom, std::nullopt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both results are checked before they are dereferenced, as a failed one holds no value.
    ASSERT_TRUE(c.unfiscalized && c.seating);
    EXPECT_EQ(c.unfiscalized->count, 1);
    EXPECT_DOUBLE_EQ(c.unfiscalized->total, 670);
    EXPECT_EQ(c.seating->closed_sessions, 1);
    EXPECT_EQ(c.seating->total_guests, 4);
  }
}

TEST_F(ReportSectionsTest, UnverifiedPaymentsListOldestFirstWithADashForAMissingCheck) {
  auto check = add_check(*db, {.table_no = "7"});
  add_payment(*db, {.session = check,
                    .method = "kart",
                    .amount = 12.5,
                    .created_at = "2025-03-07T11:00:00+00:00",
                    .needs_verify = true});
  // No check has the id 999, so the payment must be kept and its table shown as a dash. It is
  // inserted second but was created an hour earlier, which puts it first in the list.
  add_payment(*db, {.session = 999,
                    .method = "meal_card",
                    .amount = 7.255,
                    .created_at = "2025-03-07T10:00:00+00:00",
                    .needs_verify = true});
  add_payment(*db, {.session = check, .amount = 100});
  // Needs verifying but was settled on the next day, so it stays out; the payment above is of the
  // right day but lacks the mark.
  add_payment(*db, {.session = check, .amount = 100, .settled_day = "2025-03-08", .needs_verify = true});
  auto u = unverified_payments_for_days(*db, kDay, kDay);
  ASSERT_TRUE(u) << u.error().chain();
  std::vector<UnverifiedPayment> expected{{"-", "meal_card", 7.255, "2025-03-07T10:00:00+00:00"},
                                          {"7", "kart", 12.5, "2025-03-07T11:00:00+00:00"}};
  EXPECT_EQ(u->payments, expected);
  // Listed amounts keep their full value and only the sum is rounded: 7.255 + 12.5 = 19.755
  // becomes 19.76.
  EXPECT_DOUBLE_EQ(u->total, 19.76);
}

// Finding no rows is a success with empty lists and zero sums, not an error. The results are
// dereferenced directly here, so each call has to succeed.
TEST_F(ReportSectionsTest, ADayWithNoRowsGivesEmptySections) {
  EXPECT_TRUE(counter_meal_card_providers(*db, ReportRows::day(kDay))->providers.empty());
  EXPECT_EQ(unfiscalized_checks(*db, kDay, kDay)->count, 0);
  EXPECT_DOUBLE_EQ(tip_totals(*db, kDay, kDay)->total, 0.0);
  EXPECT_TRUE(waste_in_range(*db, "2025-03-06T21:00:00+00:00", std::nullopt)->items.empty());
  EXPECT_EQ(write_offs_for_days(*db, kDay, kDay)->count, 0);
  EXPECT_EQ(seating_for_day(*db, kDay).value(), SeatingStats{});
  EXPECT_DOUBLE_EQ(unverified_payments_for_days(*db, kDay, kDay)->total, 0.0);
  EXPECT_DOUBLE_EQ(cash_rounding_diff_for_days(*db, kDay, kDay).value(), 0.0);
}

}  // namespace
}  // namespace morvika::pos
