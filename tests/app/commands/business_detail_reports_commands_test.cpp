// The detailed business reports as the report pages call them: products, verification, amends and
// baskets across businesses, payment methods, hours, staff, box-menu companions and consumption.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/command_fixture.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/tenant_tz.hpp"
#include "support/sale_fixture.hpp"
#include "support/sales_fixture.hpp"
#include "support/staff_fixture.hpp"

namespace morvika::app {
namespace {

using testing::Sale;
using testing::SaleLine;

// Both bounds are UTC instants, not local days. An amend at 20:59:59 UTC on 9 March falls outside
// this window, which starts three hours after midnight in Istanbul.
const Json kDay = Json{{"from", "2025-03-10T00:00:00+00:00"}, {"to", "2025-03-10T23:59:59+00:00"}};

// Amounts go in as whole currency units and come back from the reports in cents, so 60 reads as
// 6000. `total` is for the whole line, not for one piece: line("Adana", 60, 1, 2) is two pieces at
// 30 each. Item id, cost and payment method stay unset, and the tests set them where they matter.
SaleLine line(std::string name, double total, std::int64_t business = 1, std::int64_t qty = 1) {
  SaleLine l;
  l.name = std::move(name);
  l.line_total = total;
  l.business_id = business;
  l.qty = qty;
  return l;
}

// Takes the arguments by value, so adding a key never changes the shared kDay that the later calls
// compare against.
Json with(Json args, const char* key, Json value) {
  args[key] = std::move(value);
  return args;
}

// Gives each test businesses 2 and 3 plus one cashier. Business 1 is not inserted here, yet the
// reports name it "İşletme 1" with code "A". Business 9 deliberately has no row: the tests use it
// to see how a report labels sales of an unregistered business.
class BusinessDetailReports : public testing::CommandFixture {
 protected:
  BusinessDetailReports() {
    // The tenant time zone is set and cleared without a database handle, so a fresh database does
    // not reset it. Clearing it here and in the destructor keeps the Berlin zone of the hourly
    // test from shifting the hours of another test.
    pos::tenant_tz_clear_for_testing();
    auto db = lock();
    // EXPECT and not ASSERT, because a fatal assertion returns from the function, which a
    // constructor does not allow.
    EXPECT_TRUE(
        db->run("INSERT INTO businesses(id, name, short_code, color, is_active, sort_order, updated_at) "
                "VALUES(2, 'Bar', 'B', '#111111', 1, 1, '2025-01-01T00:00:00+00:00'), "
                "(3, 'Fırın', 'C', '#222222', 1, 2, '2025-01-01T00:00:00+00:00')"));
    cashier = testing::insert_staff_row(*db, "Ayşe", "kasiyer", "x");
  }
  ~BusinessDetailReports() override { pos::tenant_tz_clear_for_testing(); }

  std::int64_t sale(Sale s) { return testing::insert_sale(*lock(), s); }
  // Shorthand for an order where only the lines and the channel matter. The tests use "personel"
  // for staff meals and "bedelsiz" as a second channel; both stay out of the ordinary sales
  // figures and show up in the consumption report.
  std::int64_t sale(std::vector<SaleLine> lines, std::string source = "pos") {
    Sale s;
    s.lines = std::move(lines);
    s.source = std::move(source);
    return sale(std::move(s));
  }
  // Writes both staff columns on each call, so a permission given earlier goes back to NULL when
  // `can_reports` is left out, and log_in(std::nullopt) lifts a business restriction. The commands
  // take the cashier from `active_staff_id`, so a test that has not called this runs with nobody
  // signed in by the fixture. A failed ASSERT here leaves only this helper, not the calling test.
  void log_in(std::optional<std::int64_t> report_business, std::optional<int> can_reports = std::nullopt) {
    auto db = lock();
    ASSERT_TRUE(db->run("UPDATE staff SET report_business_id = ?2, can_reports = ?3 WHERE id = ?1", cashier,
                        report_business, can_reports));
    ASSERT_TRUE(pos::meta_set(*db, "active_staff_id", std::to_string(cashier)));
  }
  // (business, first field) of each row, to show what a restriction kept and in which order.
  std::vector<std::pair<std::int64_t, Json>> keys(const std::string& command, const Json& args, const char* field) {
    std::vector<std::pair<std::int64_t, Json>> out;
    for (const Json& row : value(command, args)) out.emplace_back(row["business_id"].get<std::int64_t>(), row[field]);
    return out;
  }

  std::int64_t cashier = 0;
};

TEST_F(BusinessDetailReports, ProductProfitAnswersInKeyOrderAndHonoursTheCashiersBusiness) {
  // `call` answers with the serialized text, so these comparisons also fix the order of the
  // fields, and an empty window has to be an empty list.
  EXPECT_EQ(call("pos_business_product_profit", kDay), "[]");
  SaleLine two = line("Adana", 60, 1, 2);
  two.menu_item_id = 7;
  // The cost belongs to the whole line, like the total. The expected 3000 is 2000 + 1000;
  // multiplying by quantity would give 5000.
  two.cost_cents = 2000;
  SaleLine one = line("Adana", 25);
  one.menu_item_id = 7;
  one.cost_cents = 1000;
  sale({two, one, line("Kola", 10, 2), line("Simit", 5, 3)});
  // A pay-later order still to be collected has sold nothing yet.
  Sale unpaid;
  unpaid.lines = {line("Kola", 10, 2)};
  unpaid.payment_status = "unpaid";
  sale(unpaid);
  // The two Adana lines merge into one row: quantity 2 + 1 = 3, revenue 6000 + 2500 = 8500, profit
  // 8500 - 3000 = 5500. The unit prices are taken per line, 6000 / 2 = 3000 and 2500 / 1 = 2500,
  // which gives the minimum and the maximum.
  EXPECT_EQ(
      call("pos_business_product_profit", with(kDay, "businessId", 1)),
      R"([{"menu_item_id":7,"name":"Adana","business_id":1,"business_code":"A","qty":3,"revenue_cents":8500,)"
      R"("cost_cents":3000,"profit_cents":5500,"cost_unknown":false,"unit_min_cents":2500,"unit_max_cents":3000}])");
  // Kola has no cost, so the cost counts as 0 and the profit equals the revenue; `cost_unknown` is
  // what tells this apart from an item that really costs nothing. The revenue of 1000 also shows
  // that the unpaid Kola was left out.
  EXPECT_EQ(call("pos_business_product_profit", with(kDay, "businessId", 2)),
            R"([{"menu_item_id":null,"name":"Kola","business_id":2,"business_code":"B","qty":1,"revenue_cents":1000,)"
            R"("cost_cents":0,"profit_cents":1000,"cost_unknown":true,"unit_min_cents":1000,"unit_max_cents":1000}])");
  log_in(3);
  using Keys = std::vector<std::pair<std::int64_t, Json>>;
  // The cashier's own business replaces the requested one: asking for 2 while limited to 3 answers
  // the rows of 3, not an error and not an empty list. The payment breakdown treats the same
  // conflict differently.
  EXPECT_EQ(keys("pos_business_product_profit", with(kDay, "businessId", 2), "name"), (Keys{{3, "Simit"}}));
  EXPECT_EQ(keys("pos_business_product_profit", kDay, "name"), (Keys{{3, "Simit"}}));
}

// With no orders there is nothing to divide by, so the averages must come out as 0 and the
// per-business lists as empty, while verification still reports a match because 0 equals 0.
TEST_F(BusinessDetailReports, AnEmptyWindowVerifiesAndHasNoAmendsOrBaskets) {
  EXPECT_EQ(call("pos_business_verify", kDay),
            R"({"ok":true,"expected_gross_cents":0,"allocated_gross_cents":0,"expected_discount_cents":0,)"
            R"("allocated_discount_cents":0,"message":"İşletme dağıtımı tutarlı."})");
  EXPECT_EQ(call("pos_business_cross_amends", kDay), R"({"rows":[],"net_shift":[]})");
  EXPECT_EQ(call("pos_business_cross_basket", kDay),
            R"({"total_orders":0,"single_counts":[],"cross_orders":0,"cross_avg_basket_cents":0,)"
            R"("single_avg_basket_cents":0,"cross_revenue_share_pct":[]})");
}

TEST_F(BusinessDetailReports, AmendsReadTheStoredSidesLenientlyAndNetThemByCode) {
  {
    auto db = lock();
    // Four rows for four cases: a complete amend; one whose old side has no amount and whose staff
    // member 99 does not exist; one from the day before the window; and one with another action.
    // Only the first two may be reported.
    ASSERT_TRUE(db->run(
        "INSERT INTO pos_audit_log(action, ref, entity_id, old_value, new_value, reason, staff_id, approved_by, "
        "created_at) VALUES "
        "('cross_business_amend', 'u-1', 1, 'A:1500', '?:1500', 'yanlış ürün', ?1, NULL, '2025-03-10T10:00:00+00:00'), "
        "('cross_business_amend', NULL, 2, 'B', 'A:700', NULL, 99, 4, '2025-03-10T11:00:00+00:00'), "
        "('cross_business_amend', 'u-0', 3, 'A:5', 'B:5', NULL, NULL, NULL, '2025-03-09T20:59:59+00:00'), "
        "('void_item', 'u-2', 4, 'A:9', 'B:9', NULL, NULL, NULL, '2025-03-10T12:00:00+00:00')",
        cashier));
  }
  const std::string amends = call("pos_business_cross_amends", kDay);
  // The amount is read from the old side, so 'B' without a number gives 0 even though the new side
  // says 700. The net adds the amount to the receiving code and takes it from the giving one: "?"
  // gets 1500, A loses 1500 and gains 0, B loses 0 but is still listed. A missing staff row leaves
  // the name null and keeps the amend.
  EXPECT_EQ(amends,
            R"({"rows":[{"created_at":"2025-03-10T10:00:00+00:00","staff_name":"Ayşe","from_business":"A",)"
            R"("to_business":"?","amount_cents":1500,"reason":"yanlış ürün","ref_label":"u-1","approved_by":null},)"
            R"({"created_at":"2025-03-10T11:00:00+00:00","staff_name":null,"from_business":"B","to_business":"A",)"
            R"("amount_cents":0,"reason":null,"ref_label":null,"approved_by":4}],)"
            R"("net_shift":[["?",1500],["A",-1500],["B",0]]})");
  log_in(2);
  // Limiting the cashier to business 2 changes nothing here, down to the last character: an amend
  // concerns two businesses, and the report is answered whole.
  EXPECT_EQ(call("pos_business_cross_amends", kDay), amends);
}

TEST_F(BusinessDetailReports, BasketsSplitSingleFromMixedOrders) {
  // Three single-business orders; a void line of another business leaves the third single.
  SaleLine voided = line("Kola", 50, 2);
  voided.status = "void";
  sale({line("Adana", 10)});
  sale({line("Adana", 20)});
  // The voided Kola must neither turn this order into a mixed one nor add its 50 to the average.
  // The average is (1000 + 2000 + 2001) / 3 = 1667 cents.
  sale({line("Adana", 20.01), voided});
  Json basket = value("pos_business_cross_basket", kDay);
  EXPECT_EQ(basket["single_avg_basket_cents"], 1667);
  EXPECT_EQ(basket["single_counts"], Json::parse(R"([[1,"A",3]])"));
  // A business that sold only in single-business orders is still listed, with a share of 0.0,
  // instead of being dropped.
  EXPECT_EQ(basket["cross_revenue_share_pct"], Json::parse(R"([[1,"A",0.0]])"));
}

TEST_F(BusinessDetailReports, MixedOrdersGiveEachBusinessItsShare) {
  sale({line("Adana", 30), line("Kola", 10, 2)});
  sale({line("Kola", 10, 2)});
  // Unpaid and staff-meal orders are not baskets; business 9 has no row in the registry.
  Sale unpaid;
  unpaid.lines = {line("Adana", 99), line("Kola", 1, 2)};
  unpaid.payment_status = "unpaid";
  sale(unpaid);
  sale({line("Adana", 99), line("Kola", 1, 2)}, "personel");
  // The mixed order is worth 30 + 10 = 40 and the single one 10. Each share is measured against
  // that business's own revenue, so the shares need not add up to 100: A earned 3000 of 3000 in
  // mixed orders, 100 percent, and B earned 1000 of 2000, 50 percent.
  const std::string expected =
      R"({"total_orders":2,"single_counts":[[2,"B",1]],"cross_orders":1,"cross_avg_basket_cents":4000,)"
      R"("single_avg_basket_cents":1000,"cross_revenue_share_pct":[[1,"A",100.0],[2,"B",50.0]]})";
  EXPECT_EQ(call("pos_business_cross_basket", kDay), expected);
  // Verification, amends and baskets answer a cashier limited to one business for every business.
  std::string verified = call("pos_business_verify", kDay);
  EXPECT_EQ(verified,
            R"({"ok":true,"expected_gross_cents":5000,"allocated_gross_cents":5000,"expected_discount_cents":0,)"
            R"("allocated_discount_cents":0,"message":"İşletme dağıtımı tutarlı."})");
  log_in(3);
  EXPECT_EQ(call("pos_business_cross_basket", kDay), expected);
  EXPECT_EQ(call("pos_business_verify", kDay), verified);
  // Added while the cashier is limited to business 3, and still counted, which shows again that
  // baskets ignore the restriction. The unregistered business 9 appears under the code "?".
  sale({line("Su", 5, 9)});
  EXPECT_EQ(value("pos_business_cross_basket", kDay)["single_counts"], Json::parse(R"([[2,"B",1],[9,"?",1]])"));
}

TEST_F(BusinessDetailReports, PaymentBreakdownTakesTheLinesMethodElseTheOrders) {
  // Also gives the line item id 7, so the Adana lines carry an id in the answer while Çay, Kola
  // and Su, built without this helper, show null.
  auto with_method = [](SaleLine l, const char* method) {
    l.pay_method = method;
    l.menu_item_id = 7;
    return l;
  };
  Sale split;
  split.payment_method = "parcali";
  split.lines = {with_method(line("Adana", 30), "kart"), with_method(line("Adana", 20), "nakit"), line("Çay", 10.10),
                 line("Çay", 20.20)};
  sale(split);
  Sale cash;
  // An empty method on a line counts as no method, so the line falls back to its order's. This 5
  // therefore joins the 20 paid as "nakit" in the split order: quantity 2, revenue 2500.
  cash.lines = {with_method(line("Adana", 5), "")};
  sale(cash);
  Sale none;
  // A missing order method and an empty one are kept apart: null is reported as "bilinmiyor",
  // while "" is passed through as it is.
  none.payment_method = std::nullopt;
  none.lines = {line("Su", 3, 9)};
  sale(none);
  Sale empty;
  empty.payment_method = "";
  empty.lines = {line("Kola", 4)};
  sale(empty);
  sale({line("Pilav", 8)}, "bedelsiz");
  // Rows run from the highest revenue to the lowest, across items and methods. The two Çay lines
  // have no method of their own, so they merge under the order's "parcali" at 1010 + 2020 = 3030
  // cents. Pilav, given out as "bedelsiz", is absent.
  EXPECT_EQ(
      call("pos_business_payment_breakdown", kDay),
      R"([{"menu_item_id":null,"name":"Çay","business_id":1,"business_code":"A","business_name":"İşletme 1",)"
      R"("method":"parcali","qty":2,"revenue_cents":3030},)"
      R"({"menu_item_id":7,"name":"Adana","business_id":1,"business_code":"A","business_name":"İşletme 1",)"
      R"("method":"kart","qty":1,"revenue_cents":3000},)"
      R"({"menu_item_id":7,"name":"Adana","business_id":1,"business_code":"A","business_name":"İşletme 1",)"
      R"("method":"nakit","qty":2,"revenue_cents":2500},)"
      R"({"menu_item_id":null,"name":"Kola","business_id":1,"business_code":"A","business_name":"İşletme 1",)"
      R"("method":"","qty":1,"revenue_cents":400},)"
      R"x({"menu_item_id":null,"name":"Su","business_id":9,"business_code":"?","business_name":"Bilinmeyen (9)",)x"
      R"("method":"bilinmiyor","qty":1,"revenue_cents":300}])");
  EXPECT_EQ(value("pos_business_payment_breakdown", with(kDay, "businessId", 9)).size(), 1u);
  log_in(1);
  // Here the restriction and the requested business both apply, and no row can belong to 1 and 2
  // at once. Had the restriction replaced the request, as in the product report, the four rows of
  // business 1 would come back.
  EXPECT_EQ(call("pos_business_payment_breakdown", with(kDay, "businessId", 2)), "[]");
  EXPECT_EQ(value("pos_business_payment_breakdown", kDay).size(), 4u);
}

TEST_F(BusinessDetailReports, HourlySalesFallInTheTenantsLocalHour) {
  // No `to` is given, so the window is open at the end, and orders from different days share one
  // hour row.
  const Json since = Json{{"from", "2025-03-01T00:00:00+00:00"}};
  auto at = [&](const char* created_at, std::vector<SaleLine> lines) {
    Sale s;
    s.created_at = created_at;
    s.lines = std::move(lines);
    sale(s);
  };
  EXPECT_EQ(call("pos_business_hourly", since), "[]");
  at("2025-03-09T23:30:00+00:00", {line("Adana", 10), line("Kola", 5)});
  at("2025-03-09T23:59:59.500+00:00", {line("Ayran", 2.5), line("Su", 3, 9)});
  at("dün", {line("Çay", 1)});
  // Istanbul is UTC+3, so 23:30 and 23:59:59.500 UTC both fall in local hour 2, and the fraction
  // of a second must not disturb the parsing. Business 1 takes 10 + 5 + 2.50 = 1750 cents there
  // from two orders. The order dated "dün" cannot be read as a time, and its 100 cents land in
  // hour 0 instead of vanishing.
  EXPECT_EQ(call("pos_business_hourly", since),
            R"([{"hour":0,"business_id":1,"business_code":"A","revenue_cents":100,"order_count":1},)"
            R"({"hour":2,"business_id":1,"business_code":"A","revenue_cents":1750,"order_count":2},)"
            R"({"hour":2,"business_id":9,"business_code":"?","revenue_cents":300,"order_count":1}])");
  using Keys = std::vector<std::pair<std::int64_t, Json>>;
  log_in(9);
  EXPECT_EQ(keys("pos_business_hourly", since, "hour"), (Keys{{9, 2}}));
  // Berlin keeps summer time: UTC+2 in July.
  pos::tenant_tz_set("Europe/Berlin");
  at("2025-07-01T10:15:00+00:00", {line("Bira", 40, 2)});
  const Json july = Json{{"from", "2025-07-01T00:00:00+00:00"}, {"to", "2025-07-01T23:59:59+00:00"}};
  // Lifts the limit to business 9, which would otherwise hide the Bar row. 10:15 UTC is 12:15 in
  // Berlin in July, hence hour 12.
  log_in(std::nullopt);
  EXPECT_EQ(keys("pos_business_hourly", july, "hour"), (Keys{{2, 12}}));
}

TEST_F(BusinessDetailReports, StaffSalesSpreadEachOrdersDiscountOverItsBusinesses) {
  std::int64_t waiter = testing::insert_staff_row(*lock(), "Mehmet", "garson", "x");
  auto order = [&](std::optional<std::int64_t> staff, double discount, std::vector<SaleLine> lines) {
    Sale s;
    s.staff_id = staff;
    s.discount_applied = discount;
    s.lines = std::move(lines);
    sale(s);
  };
  EXPECT_EQ(call("pos_business_staff_sales", kDay), "[]");
  order(waiter, 10, {line("Adana", 60), line("Kola", 40, 2)});
  order(std::nullopt, 0, {line("Adana", 54)});
  order(cashier, 10, {line("Kola", 5, 2)});              // the discount exceeds the lines
  order(cashier, 3, {line("Su", 0), line("Su", 0, 2)});  // nothing to weigh: all on the smallest business
  order(99, 0, {line("Simit", 1, 3, 2)});                // a member whose row is gone
  // The expected text below holds these ids as literals, so a change in the insert order should
  // fail here and not as a puzzling mismatch further down.
  ASSERT_EQ(cashier, 1);
  ASSERT_EQ(waiter, 2);
  // A discount is split by line value: 10 over 60 and 40 takes 6 and 4, leaving 5400 and 3600. Net
  // may go negative: 5 less 10 is -500. With both lines at 0, the whole 3 falls on business 1 as
  // -300, and business 2 gets only the order and the quantity. A null staff id and the vanished
  // member 99 share the label "Damgasız" but stay separate rows. At equal net the null id comes
  // first.
  EXPECT_EQ(call("pos_business_staff_sales", kDay),
            R"([{"staff_id":null,"staff_name":"Damgasız","business_id":1,"business_code":"A",)"
            R"("business_name":"İşletme 1","net_cents":5400,"order_count":1,"qty":1},)"
            R"({"staff_id":2,"staff_name":"Mehmet","business_id":1,"business_code":"A","business_name":"İşletme 1",)"
            R"("net_cents":5400,"order_count":1,"qty":1},)"
            R"({"staff_id":2,"staff_name":"Mehmet","business_id":2,"business_code":"B","business_name":"Bar",)"
            R"("net_cents":3600,"order_count":1,"qty":1},)"
            R"({"staff_id":99,"staff_name":"Damgasız","business_id":3,"business_code":"C","business_name":"Fırın",)"
            R"("net_cents":100,"order_count":1,"qty":2},)"
            R"({"staff_id":1,"staff_name":"Ayşe","business_id":1,"business_code":"A","business_name":"İşletme 1",)"
            R"("net_cents":-300,"order_count":1,"qty":1},)"
            R"({"staff_id":1,"staff_name":"Ayşe","business_id":2,"business_code":"B","business_name":"Bar",)"
            R"("net_cents":-500,"order_count":2,"qty":2}])");
  log_in(2);
  using Keys = std::vector<std::pair<std::int64_t, Json>>;
  // The discount is spread over the whole order before the restriction hides the other rows. The
  // bar therefore keeps 40 - 4 = 36; charging it the full discount would have left 30.
  EXPECT_EQ(keys("pos_business_staff_sales", kDay, "net_cents"), (Keys{{2, 3600}, {2, -500}}));
}

// A pay-later order sells where its money comes in: in the period, the hour and under the method of its
// collection, credited to whoever took it; while it is owed it is in no report. A check's lines sell with the
// check, in the period and the hour that closed it, under the method its payments took (several: "parcali").
TEST_F(BusinessDetailReports, APayLaterOrderSellsWhenAndHowItIsCollected) {
  std::int64_t waiter = testing::insert_staff_row(*lock(), "Mehmet", "garson", "x");
  // `paid` has three states. No value leaves the payment status at its default, a null pointer
  // means still owed, and a string means paid at that time. Passing nullptr, as below, gives an
  // optional that holds a null pointer, not an empty optional, so the order becomes unpaid.
  auto order = [&](const char* created, std::optional<const char*> paid, const char* method, SaleLine l) {
    Sale s;
    s.created_at = created;
    if (paid) {
      s.payment_status = *paid ? "paid" : "unpaid";
      if (*paid) s.paid_at = *paid;
    }
    s.payment_method = method;
    s.staff_id = waiter;
    s.lines = {std::move(l)};
    return sale(std::move(s));
  };
  // Rung up as cash the evening before and collected by meal card at 15:30 in Istanbul.
  order("2025-03-09T18:00:00+00:00", "2025-03-10T12:30:00+00:00", "meal_card", line("Adana", 100));
  // Still owed, and collected only the next day.
  order("2025-03-10T09:00:00+00:00", nullptr, "kart", line("Kola", 40, 2));
  // Created inside the window but collected on 11 March, so it is missing from the kDay reports
  // and appears only when the window covers both days.
  order("2025-03-10T10:00:00+00:00", "2025-03-11T09:00:00+00:00", "nakit", line("Çay", 20));
  // A check opened the evening before and closed in the morning; another still open.
  std::int64_t closed = testing::insert_check(*lock(), "closed");
  std::int64_t open = testing::insert_check(*lock(), "open");
  ASSERT_TRUE(lock()->run("UPDATE sessions SET closed_at = '2025-03-10T08:00:00+00:00' WHERE local_id = ?1", closed));
  // The two payments, 6 and 4, add up to the check's single line of 10. Because two methods paid
  // the check, the line is reported under "parcali" and not divided between them.
  ASSERT_TRUE(lock()->run("INSERT INTO session_payments(session_local_id, method, amount, created_at, settled_day) "
                          "VALUES(?1, 'kart', 6, '2025-03-10T08:00:00+00:00', '2025-03-10'), "
                          "(?1, 'nakit', 4, '2025-03-10T08:00:00+00:00', '2025-03-10')",
                          closed));
  Sale on_check;
  on_check.created_at = "2025-03-09T20:00:00+00:00";
  on_check.session_local_id = closed;
  on_check.payment_method = std::nullopt;
  on_check.staff_id = waiter;
  on_check.lines = {line("Ayran", 10)};
  sale(on_check);
  // The same order is reused for the open check, since `sale` stores from a copy. Its creation
  // time lies inside the window on purpose: only the open check keeps it out.
  on_check.session_local_id = open;
  on_check.created_at = "2025-03-10T09:30:00+00:00";
  on_check.lines = {line("Su", 5)};
  sale(on_check);

  auto names = [&](const std::string& command, const char* field) {
    std::string out;
    for (const Json& r : value(command, kDay)) out += fmt::format("{} ", r[field].dump());
    return out;
  };
  // Each name is dumped as JSON, with quotes, and followed by a space, which explains the trailing
  // blank in the expected text.
  EXPECT_EQ(names("pos_business_product_profit", "name"), R"("Adana" "Ayran" )");
  EXPECT_EQ(call("pos_business_payment_breakdown", kDay),
            R"([{"menu_item_id":null,"name":"Adana","business_id":1,"business_code":"A","business_name":"İşletme 1",)"
            R"("method":"meal_card","qty":1,"revenue_cents":10000},)"
            R"({"menu_item_id":null,"name":"Ayran","business_id":1,"business_code":"A","business_name":"İşletme 1",)"
            R"("method":"parcali","qty":1,"revenue_cents":1000}])");
  // Hours follow the moment the money counts, not the moment of ordering: the check closed at
  // 08:00 UTC gives 11 in Istanbul, and the collection at 12:30 UTC gives 15. By creation time the
  // two would fall in hours 23 and 21.
  EXPECT_EQ(call("pos_business_hourly", kDay),
            R"([{"hour":11,"business_id":1,"business_code":"A","revenue_cents":1000,"order_count":1},)"
            R"({"hour":15,"business_id":1,"business_code":"A","revenue_cents":10000,"order_count":1}])");
  EXPECT_EQ(call("pos_business_staff_sales", kDay),
            R"([{"staff_id":2,"staff_name":"Mehmet","business_id":1,"business_code":"A","business_name":"İşletme 1",)"
            R"("net_cents":11000,"order_count":2,"qty":2}])");
  EXPECT_EQ(value("pos_business_breakdown", kDay)[0]["gross_cents"], 11000);
  EXPECT_EQ(value("pos_business_verify", kDay)["expected_gross_cents"], 11000);
  // Over both days the order collected on the next one joins them; the one still owed never does.
  const Json both = Json{{"from", "2025-03-09T00:00:00+00:00"}, {"to", "2025-03-11T23:59:59+00:00"}};
  std::int64_t gross = 0;
  for (const Json& r : value("pos_business_product_profit", both)) gross += r["revenue_cents"].get<std::int64_t>();
  // 100 for Adana, 20 for Çay and 10 for Ayran. The unpaid Kola of 40 and the Su of 5 on the open
  // check stay out however wide the window is.
  EXPECT_EQ(gross, 13000);
}

TEST_F(BusinessDetailReports, ConsumptionRefusesAnyOtherSourceBeforeAnything) {
  // Reports are switched off for this cashier so that the order of the checks shows: a wrong
  // source must get the source message, and only a valid one reaches the permission refusal. The
  // match is exact, so a capital letter or a trailing space is already a wrong source.
  log_in(std::nullopt, 0);
  for (const char* source : {"Personel", "personel ", "", "pos"}) {
    EXPECT_EQ(call("pos_business_consumption", with(kDay, "source", source)),
              "err gecersiz kanal (yalniz 'personel' veya 'bedelsiz')")
        << source;
  }
  EXPECT_EQ(call("pos_business_consumption", with(kDay, "source", "personel")),
            "err Bu işlem için kasiyer izniniz kapalı (rapor görüntüleme) — yönetici gerekli");
}

TEST_F(BusinessDetailReports, ConsumptionListsOneSourcePerBusinessAndName) {
  EXPECT_EQ(call("pos_business_consumption", with(kDay, "source", "personel")), "[]");
  SaleLine voided = line("Pilav", 15);
  voided.status = "void";
  // Of the Pilav lines, the one with quantity 2 and the one with quantity 1 merge into quantity 3
  // and 3000 cents. The voided line drops out by its own status, and the meal stored after this
  // one drops out by the order's.
  sale({line("Pilav", 15, 1, 2), line("Pilav", 15), voided, line("Ayran", 31), line("Çay", 2, 9)}, "personel");
  Sale void_meal;
  void_meal.source = "personel";
  void_meal.status = "void";
  void_meal.lines = {line("Pilav", 15)};
  sale(void_meal);
  sale({line("Pilav", 15)}, "bedelsiz");
  sale({line("Kola", 10, 2)}, "personel");
  EXPECT_EQ(call("pos_business_consumption", with(kDay, "source", "personel")),
            R"([{"business_id":1,"business_code":"A","business_name":"İşletme 1","name":"Ayran","qty":1,)"
            R"("amount_cents":3100},{"business_id":1,"business_code":"A","business_name":"İşletme 1","name":"Pilav",)"
            R"("qty":3,"amount_cents":3000},{"business_id":2,"business_code":"B","business_name":"Bar","name":"Kola",)"
            R"x("qty":1,"amount_cents":1000},{"business_id":9,"business_code":"?","business_name":"Bilinmeyen (9)",)x"
            R"("name":"Çay","qty":1,"amount_cents":200}])");
  // The "bedelsiz" Pilav has the same name and business as the staff meals, yet the two sources
  // never mix: it is the single row here and adds nothing to the 3000 above.
  EXPECT_EQ(value("pos_business_consumption", with(kDay, "source", "bedelsiz")).size(), 1u);
  log_in(2);
  using Keys = std::vector<std::pair<std::int64_t, Json>>;
  EXPECT_EQ(keys("pos_business_consumption", with(kDay, "source", "personel"), "name"), (Keys{{2, "Kola"}}));
}

TEST_F(BusinessDetailReports, CompanionUsageCountsEveryOrderAndKeepsTheItemsBusiness) {
  {
    auto db = lock();
    testing::sales::insert_menu_item(*db, 1, "Kola", "u-kola");
    testing::sales::insert_menu_item(*db, 2, "Patates", "u-patates", std::nullopt, 2);
    testing::sales::insert_menu_item(*db, 3, "Ayran", "u-ayran");
    // The menu names its companions by uid, not by row id. It belongs to business 1 while Patates
    // belongs to business 2, which lets the test see whose business a companion is counted under.
    testing::sales::insert_menu_item(*db, 10, "Burger Menü", "u-menu", std::nullopt, 1, true,
                                     R"([{"menu_item_uid":"u-kola","qty":1},{"menu_item_uid":"u-patates","qty":1}])");
    testing::sales::insert_menu_item(*db, 11, "Dürüm Menü", "u-durum", std::nullopt, 1, true,
                                     R"([{"menu_item_uid":"u-ayran","qty":1}])");
  }
  SaleLine menu = line("Burger Menü", 300, 1, 2);
  menu.menu_item_id = 10;
  SaleLine kola = line("Kola", 0);
  kola.menu_item_id = 1;
  sale({menu});
  sale({kola}, "personel");  // staff meals use companions too
  // Two menus with one Kola and one Patates each give 2.0 in menus; the Kola taken as a staff meal
  // adds 1 on its own, total 3.0. Ayran belongs to a menu nobody bought and is still listed with
  // zeros. Patates stays with business 2 although the sale was rung up on business 1.
  EXPECT_EQ(call("pos_business_companion_usage", kDay),
            R"([{"menu_item_id":1,"name":"Kola","business_id":1,"business_code":"A","business_name":"İşletme 1",)"
            R"("standalone_qty":1,"in_menu_qty":2.0,"total_qty":3.0},)"
            R"({"menu_item_id":2,"name":"Patates","business_id":2,"business_code":"B","business_name":"Bar",)"
            R"("standalone_qty":0,"in_menu_qty":2.0,"total_qty":2.0},)"
            R"({"menu_item_id":3,"name":"Ayran","business_id":1,"business_code":"A","business_name":"İşletme 1",)"
            R"("standalone_qty":0,"in_menu_qty":0.0,"total_qty":0.0}])");
  log_in(2);
  using Keys = std::vector<std::pair<std::int64_t, Json>>;
  EXPECT_EQ(keys("pos_business_companion_usage", kDay, "name"), (Keys{{2, "Patates"}}));
}

TEST_F(BusinessDetailReports, EveryReportGuardsAndFailsAsTheFrameDoes) {
  {
    auto db = lock();
    // No cashier is signed in by this test, so the refusal comes from the device capability alone.
    // The braces release the database before the commands are called.
    ASSERT_TRUE(pos::meta_set(*db, "cap_reports", "0"));
  }
  const Json consumption = with(kDay, "source", "bedelsiz");
  const std::vector<std::pair<std::string, Json>> reports = {
      {"pos_business_product_profit", kDay},    {"pos_business_verify", kDay},
      {"pos_business_cross_amends", kDay},      {"pos_business_cross_basket", kDay},
      {"pos_business_payment_breakdown", kDay}, {"pos_business_hourly", kDay},
      {"pos_business_staff_sales", kDay},       {"pos_business_companion_usage", kDay},
      {"pos_business_consumption", consumption}};
  for (const auto& [command, args] : reports)
    EXPECT_EQ(call(command, args), "err Bu işlem için yetkiniz yok (rapor kapalı)") << command;
  {
    auto db = lock();
    ASSERT_TRUE(pos::meta_set(*db, "cap_reports", "1"));
    // A name the store cannot read as a text is a failure of the report, not a blank.
    ASSERT_TRUE(
        db->run("INSERT INTO orders(session_local_id, table_id, local_order_no, local_order_ref, created_at, source) "
                "VALUES(0, 0, 1, 'X', '2025-03-10T09:00:00+00:00', 'bedelsiz')"));
    // SQLite keeps a blob in a column meant for text, so the insert succeeds and the trouble
    // surfaces only when the report reads the name. The order id passed here is that of the order
    // inserted just before, whose "bedelsiz" source brings it into the report asked for below.
    ASSERT_TRUE(
        db->run("INSERT INTO order_items(order_local_id, name_snapshot) VALUES(?1, X'00')", db->last_insert_rowid()));
  }
  EXPECT_EQ(call("pos_business_consumption", consumption), "err gecersiz sutun turu Blob: sira 1, ad name_snapshot");
}

// The filtered report honours the restriction as the business reports do: a cashier limited to the bar sees
// the bar's sales alone, whether it asks by business, for another business or for none.
TEST_F(BusinessDetailReports, TheFilteredReportOfALimitedCashierIsItsBusinessAlone) {
  sale({line("Adana", 60), line("Kola", 10, 2), line("Simit", 5, 3)});
  // This report is asked for by day and not by a pair of timestamps, so the orders need a stored
  // day matching `fromDay`. Taking the queue number from the row id keeps it distinct per order.
  ASSERT_TRUE(lock()->exec("UPDATE orders SET day = '2025-03-10', queue_no = local_id"));
  auto report = [&](Json args) {
    args["fromDay"] = "2025-03-10";
    return value("pos_filtered_report", Json{{"args", std::move(args)}});
  };
  log_in(std::nullopt, 1);
  Json all = report(Json{{"groupBy", "isletme"}});
  EXPECT_EQ(all["rows"].size(), 3u);
  // Revenue here is in currency units, not cents: 60 + 10 + 5 = 75.
  EXPECT_EQ(all["totalRevenue"], 75.0);

  log_in(2, 1);
  // Three ways to ask: grouped by business, grouped but for business 3, and ungrouped for business
  // 1. Each must give the bar's 10 alone, so the restriction overrides the requested business, and
  // the filter line names the business really used.
  for (const Json& args :
       {Json{{"groupBy", "isletme"}}, Json{{"groupBy", "isletme"}, {"businessId", 3}}, Json{{"businessId", 1}}}) {
    SCOPED_TRACE(args.dump());
    Json limited = report(args);
    ASSERT_EQ(limited["rows"].size(), 1u);
    EXPECT_EQ(limited["rows"][0]["revenue"], 10.0);
    EXPECT_EQ(limited["totalRevenue"], 10.0);
    EXPECT_EQ(limited["filterLines"][1], "Isletme: Bar");
  }
}

}  // namespace
}  // namespace morvika::app
