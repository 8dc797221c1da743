/*
 * Fills a fresh test store with sales, builds filtered reports over day ranges and compares rows,
 * totals and filter lines with figures worked out by hand. The first two tests need no database:
 * they check day keys, grouping names and the SQL filter text directly. The others share a fixture
 * that holds the store locked for the whole test, insert their data first and then call build(),
 * because a report reads the rows present at that moment. Sales inserted without a day land on
 * 2026-03-05, so most tests ask for that day.
 */
#include "pos/reports/filtered_report.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "pos/reports/window_orders.hpp"
#include "support/sales_fixture.hpp"
#include "support/test_store.hpp"
#include "util/json.hpp"

namespace morvika::pos {
namespace {

using testing::sales::SaleLine;
using testing::sales::SaleOrder;

// Gives each test its own store, since the test framework constructs a new fixture object per
// test; rows inserted by one test are not seen by another.
class FilteredReportTest : public ::testing::Test {
 protected:
  testing::TestStore store;
  // Must stay declared after store: the guard is initialised from it, and members are destroyed in
  // reverse order, so the lock goes before the store it came from.
  db::SharedDb::Guard db = store.lock();

  // A failed build is recorded as a test failure with its error chain, and an empty report is
  // returned so the caller's later comparisons still run. Tests that expect an error call
  // filtered_report_build directly instead.
  FilteredReport build(FilteredReportArgs args, ReportGrouping g = ReportGrouping::urun) {
    auto r = filtered_report_build(*db, args, g);
    EXPECT_TRUE(r) << r.error().chain();
    return r.value_or(FilteredReport{});
  }
  // Leaving out the second day leaves to_day unset, which the report treats as a range of the one
  // start day.
  static FilteredReportArgs day(std::string from, std::optional<std::string> to = {}) {
    return FilteredReportArgs{.from_day = std::move(from), .to_day = std::move(to)};
  }
};

TEST(FilteredReportKeys, DayKeysAndTheirDisplay) {
  struct Case {
    std::string_view text;
    bool key;
  };
  // A key is judged by its shape alone: four, two and two digits with dashes and nothing around
  // them. That is why 2026-99-99 passes although no calendar has it, while a leading blank or a
  // fifth year digit fails.
  for (auto [text, key] :
       {Case{"2026-03-05", true}, Case{"2026-99-99", true}, Case{"2026-3-5", false}, Case{"2026/03/05", false},
        Case{" 2026-03-05", false}, Case{"2026-03-0a", false}, Case{"", false}, Case{"12026-03-05", false}}) {
    EXPECT_EQ(is_day_key(text), key) << text;
  }
  EXPECT_EQ(day_key_display("2026-03-05"), "05.03.2026");
  // Text with two or four dash-separated parts comes back unchanged instead of being rearranged or
  // rejected.
  EXPECT_EQ(day_key_display("2026-3"), "2026-3");
  EXPECT_EQ(day_key_display("a-b-c-d"), "a-b-c-d");
}

TEST(FilteredReportKeys, GroupingsAndFiltersNumberTheirParameters) {
  // A missing grouping falls back to urun, but a present one must match exactly: the capital in
  // "Urun" is enough to make it an error.
  EXPECT_EQ(report_grouping_parse(std::nullopt).value(), ReportGrouping::urun);
  EXPECT_EQ(report_grouping_parse("yontem").value(), ReportGrouping::yontem);
  EXPECT_EQ(report_grouping_parse("Urun").error().chain(), "bilinmeyen gruplama: Urun");

  FilteredReportArgs args{.from_day = "x", .category_id = 4, .pay_method = " kart"};
  // The two range days hold ?1 and ?2, so the first active filter starts at ?3 and the text must
  // number its parameters in the same order as the vector. The leading blank of " kart" is kept in
  // the bound value.
  ReportFilterSql f = report_filter_sql(args, "2026-03-01", "2026-03-02", "dmi.category_id");
  EXPECT_EQ(f.text, fmt::format(" AND dmi.category_id = ?3 AND {} = ?4", sale_line_method_sql()));
  EXPECT_EQ(f.params, (std::vector<SqlValue>{std::string("2026-03-01"), std::string("2026-03-02"), std::int64_t{4},
                                             std::string(" kart")}));
  // A payment method of blanks only counts as no filter, so it adds neither a condition nor a
  // parameter: two days plus the business make three.
  args = {.from_day = "x", .business_id = 2, .pay_method = "  "};
  f = report_filter_sql(args, "a", "b", "mi.category_id");
  EXPECT_EQ(f.text, " AND oi.business_id = ?3");
  EXPECT_EQ(f.params.size(), 3u);
}

TEST_F(FilteredReportTest, RangeIsValidatedAndSwapped) {
  EXPECT_EQ(filtered_report_build(*db, day("2026-3-5"), ReportGrouping::urun).error().chain(),
            "gecersiz baslangic gunu: 2026-3-5");
  // The message ends right after the colon because the blank start is trimmed before it is
  // reported.
  EXPECT_EQ(filtered_report_build(*db, day(" ", "2026-03-05"), ReportGrouping::urun).error().chain(),
            "gecersiz baslangic gunu: ");
  EXPECT_EQ(filtered_report_build(*db, day("2026-03-05", "5.3.2026"), ReportGrouping::urun).error().chain(),
            "gecersiz bitis gunu: 5.3.2026");

  testing::sales::insert_sale(*db, {.day = "2026-03-01", .lines = {{.name = "Çay", .qty = 2, .line_total = 20}}});
  testing::sales::insert_sale(*db, {.day = "2026-03-06", .lines = {{.name = "Çay", .qty = 5, .line_total = 50}}});
  // The days are passed in reverse. After the swap the range is 1 to 5 March, so the 2 sold on 1
  // March count and the 5 sold on 6 March do not.
  FilteredReport r = build(day("2026-03-05", "2026-03-01"));
  // Comparing the whole text pins the key order and the number forms too: quantities are written
  // as integers, revenues with a decimal part. The swapped days also show up in fromDay, toDay and
  // the filter line.
  EXPECT_EQ(to_text(write_record(r)),
            R"({"fromDay":"2026-03-01","toDay":"2026-03-05","groupTitle":"URUN BAZLI",)"
            R"("filterLines":["Tarih: 01.03.2026 - 05.03.2026"],"rows":[{"label":"Çay","qty":2,"revenue":20.0}],)"
            R"("totalQty":2,"totalRevenue":20.0,"orderCount":1})");
  // A blank end is the start; blanks around a valid day are dropped.
  r = build(day(" 2026-03-06\t", " "));
  // A range of one day is described by a single date, not by the same date twice.
  EXPECT_EQ(r.filter_lines, std::vector<std::string>{"Tarih: 06.03.2026"});
  EXPECT_EQ(r.total_qty, 5);
}

TEST_F(FilteredReportTest, OnlyPlacedAndPaidSalesCount) {
  testing::sales::insert_sale(*db, {.lines = {{.name = "Ayran", .qty = 1, .line_total = 15}}});
  // Each of these is no sale of the day.
  testing::sales::insert_sale(*db, {.payment_status = "unpaid", .lines = {{.name = "Borclu", .line_total = 1}}});
  testing::sales::insert_sale(*db, {.source = "personel", .lines = {{.name = "Personel", .line_total = 1}}});
  testing::sales::insert_sale(*db, {.source = "bedelsiz", .lines = {{.name = "Ikram", .line_total = 1}}});
  testing::sales::insert_sale(*db, {.queue_no = std::nullopt, .lines = {{.name = "Sirasiz", .line_total = 1}}});
  testing::sales::insert_sale(*db, {.status = "void", .lines = {{.name = "Iptal", .line_total = 1}}});
  // The order itself is valid here and only its line is void, so this order must add neither a row
  // nor one to order_count.
  testing::sales::insert_sale(*db, {.lines = {{.name = "IptalSatir", .line_total = 1, .status = "void"}}});
  auto lost = testing::sales::insert_check(*db, {.status = "written_off"});
  testing::sales::insert_sale(
      *db, {.session_id = lost, .queue_no = std::nullopt, .lines = {{.name = "Kayip", .line_total = 1}}});
  // A table order without a day of its own falls on the day its check was closed, whatever was paid on it
  // the day before; one of a check closed before closes stamped their day, on the first day it was settled in.
  auto check = testing::sales::insert_check(*db, {});
  auto old_check = testing::sales::insert_check(*db, {.settled_day = std::nullopt});
  for (auto id : {check, old_check}) {
    // Both checks get payments on 4 and 5 March. The first has a settled day of its own and stays
    // on the 5th; the second has none and falls back to the earlier payment day, the 4th.
    testing::sales::insert_session_payment(*db, {.session_id = id, .amount = 10, .settled_day = "2026-03-05"});
    testing::sales::insert_session_payment(*db, {.session_id = id, .amount = 10, .settled_day = "2026-03-04"});
  }
  testing::sales::insert_sale(*db, {.day = std::nullopt,
                                    .session_id = check,
                                    .queue_no = std::nullopt,
                                    .lines = {{.name = "Masa", .qty = 2, .line_total = 20}}});
  testing::sales::insert_sale(*db, {.day = std::nullopt,
                                    .session_id = old_check,
                                    .queue_no = std::nullopt,
                                    .lines = {{.name = "EskiMasa", .qty = 1, .line_total = 20}}});

  FilteredReport r = build(day("2026-03-05"));
  // Rows come largest revenue first, so Masa with 20 precedes Ayran with 15 although it was
  // inserted later.
  EXPECT_EQ(r.rows, (std::vector<FilteredReportRow>{{"Masa", 2, 20.0}, {"Ayran", 1, 15.0}}));
  EXPECT_EQ(r.order_count, 2);
  r = build(day("2026-03-04"));
  EXPECT_EQ(r.rows, (std::vector<FilteredReportRow>{{"EskiMasa", 1, 20.0}}));
}

TEST_F(FilteredReportTest, GroupKeysFallBackToFixedLabels) {
  testing::sales::insert_category(*db, 1, "Icecek");
  testing::sales::insert_menu_item(*db, 10, "Kola", std::nullopt, 1);
  testing::sales::insert_menu_item(*db, 11, "Pide");
  // The three lines cover the fallbacks: Pide has a menu item without a category and a business
  // this test never inserts, Su has no menu item at all, and Su's empty payment method counts as
  // none. The order has no method to fall back on either.
  testing::sales::insert_sale(*db, {.payment_method = std::nullopt,
                                    .lines = {{.name = "Kola", .qty = 2, .line_total = 30, .menu_item_id = 10},
                                              {.name = "Pide", .line_total = 90, .menu_item_id = 11, .business_id = 9},
                                              {.name = "Su", .line_total = 5, .pay_method = ""}}});
  testing::sales::insert_sale(
      *db, {.day = "2026-03-04",
            .payment_method = "account",
            .lines = {{.name = "Kola", .line_total = 15, .menu_item_id = 10, .pay_method = "kart"}}});

  auto labels = [](const FilteredReport& r) {
    std::vector<std::pair<std::string, double>> out;
    for (const auto& row : r.rows) out.emplace_back(row.label, row.revenue);
    return out;
  };
  using Rows = std::vector<std::pair<std::string, double>>;
  auto range = day("2026-03-04", "2026-03-05");
  // Both kinds of missing category share one label: Pide 90 + Su 5 = 95. Kola adds up over the two
  // days, 30 + 15 = 45.
  EXPECT_EQ(labels(build(range, ReportGrouping::kategori)), (Rows{{"Kategorisiz", 95.0}, {"Icecek", 45.0}}));
  EXPECT_EQ(labels(build(range, ReportGrouping::isletme)), (Rows{{"Atanmamis", 90.0}, {"İşletme 1", 50.0}}));
  // A line's own method wins over its order's, so the second Kola is kart and not account. The
  // first order's lines have no usable method: 30 + 90 + 5 = 125.
  EXPECT_EQ(labels(build(range, ReportGrouping::yontem)), (Rows{{"bilinmiyor", 125.0}, {"kart", 15.0}}));
  // Day groups are sorted by date, not by revenue, so the smaller 15 comes first.
  EXPECT_EQ(labels(build(range, ReportGrouping::gun)), (Rows{{"2026-03-04", 15.0}, {"2026-03-05", 125.0}}));
  FilteredReport r = build(range, ReportGrouping::gun);
  EXPECT_EQ(r.group_title, "GUN BAZLI");
  EXPECT_EQ(r.total_revenue, 140.0);
  // Orders are counted, not lines: four lines in two orders give 2.
  EXPECT_EQ(r.order_count, 2);
}

TEST_F(FilteredReportTest, AChecksLinesTakeTheMethodOfItsPayments) {
  // Builds a check with the given payments and one order that has no method, day or queue number
  // of its own, so the report can learn the method only from the payments.
  auto check_of = [&](std::vector<std::pair<std::string, double>> payments, SaleLine line) {
    auto check = testing::sales::insert_check(*db, {});
    for (auto& [method, amount] : payments) {
      testing::sales::insert_session_payment(*db, {.session_id = check, .method = method, .amount = amount});
    }
    testing::sales::insert_sale(*db, {.day = std::nullopt,
                                      .session_id = check,
                                      .queue_no = std::nullopt,
                                      .payment_method = std::nullopt,
                                      .lines = {std::move(line)}});
  };
  check_of({{"kart", 40}}, {.name = "Adana", .line_total = 40});
  // Payments with two different methods make the whole line parcali; its 30 is not divided into 10
  // and 20.
  check_of({{"nakit", 10}, {"meal_card", 20}}, {.name = "Pide", .line_total = 30});
  testing::sales::insert_sale(*db, {.lines = {{.name = "Cay", .line_total = 5}}});

  EXPECT_EQ(build(day("2026-03-05"), ReportGrouping::yontem).rows,
            (std::vector<FilteredReportRow>{{"kart", 1, 40.0}, {"parcali", 1, 30.0}, {"nakit", 1, 5.0}}));
  FilteredReportArgs by_card = day("2026-03-05");
  by_card.pay_method = "kart";
  // The filter compares the same derived method the grouping shows, so Adana is found although its
  // order stores no method.
  EXPECT_EQ(build(by_card).rows, (std::vector<FilteredReportRow>{{"Adana", 1, 40.0}}));
}

TEST_F(FilteredReportTest, FiltersNarrowAndDescribeThemselves) {
  testing::sales::insert_category(*db, 3, "Tatli");
  testing::sales::insert_business(*db, 2, "Kafe", "K");
  testing::sales::insert_menu_item(*db, 20, "Baklava", std::nullopt, 3, 2);
  testing::sales::insert_sale(*db,
                              {.payment_method = "account",
                               .lines = {{.name = "Baklava", .line_total = 80, .menu_item_id = 20, .business_id = 2},
                                         {.name = "Cay", .line_total = 10, .business_id = 2, .pay_method = "nakit"}}});
  testing::sales::insert_sale(*db, {.payment_method = "account", .lines = {{.name = "Pide", .line_total = 90}}});

  FilteredReportArgs args = day("2026-03-05");
  args.pay_method = "account";
  args.business_id = 2;
  args.category_id = 3;
  FilteredReport r = build(args);
  EXPECT_EQ(r.rows, (std::vector<FilteredReportRow>{{"Baklava", 1, 80.0}}));
  // Filter lines keep a fixed order of date, business, category and payment, whatever order the
  // arguments were set in. Ids appear as names and account as Cari.
  EXPECT_EQ(r.filter_lines,
            (std::vector<std::string>{"Tarih: 05.03.2026", "Isletme: Kafe", "Kategori: Tatli", "Odeme: Cari"}));

  // Ids without a record are shown as # and the number, and an unfamiliar method as it was given;
  // none of them turns the report into an error.
  args = day("2026-03-05");
  args.business_id = 77;
  args.category_id = 78;
  args.pay_method = "havale";
  args.include_box_drinks = true;
  r = build(args);
  EXPECT_TRUE(r.rows.empty());
  EXPECT_EQ(r.filter_lines, (std::vector<std::string>{"Tarih: 05.03.2026", "Isletme: #77", "Kategori: #78",
                                                      "Odeme: havale", "Menu ici icecekler: DAHIL (adet, ciro yok)"}));
}

TEST_F(FilteredReportTest, FilterTextIsOnlyEverMatched) {
  const std::string hostile = "nakit' OR '1'='1";
  testing::sales::insert_sale(*db, {.lines = {{.name = "Cay", .line_total = 10}}});
  testing::sales::insert_sale(*db, {.payment_method = hostile, .lines = {{.name = "Kahve", .line_total = 20}}});
  for (std::string method : {hostile, std::string("x'); DROP TABLE orders; --"), std::string("\"nakit\"")}) {
    FilteredReportArgs args = day("2026-03-05");
    args.pay_method = method;
    FilteredReport r = build(args);
    std::vector<FilteredReportRow> expected;
    // Only the order stored with exactly this text matches, quotes included, because the method
    // reaches the query as a bound value and not as part of the statement.
    if (method == hostile) expected.push_back({"Kahve", 1, 20.0});
    EXPECT_EQ(r.rows, expected) << method;
    EXPECT_EQ(r.filter_lines.back(), "Odeme: " + method);
  }
  // Without a filter both orders are still there, so none of the texts above ran as SQL.
  EXPECT_EQ(build(day("2026-03-05")).rows.size(), 2u);
}

TEST_F(FilteredReportTest, BoxDrinksAddQuantityWithoutRevenue) {
  testing::sales::insert_category(*db, 1, "Icecek");
  testing::sales::insert_menu_item(*db, 5, "Kola", std::nullopt, 1);
  testing::sales::insert_menu_item(*db, 6, "Ayran", std::nullopt, 1);
  // Category 2 keeps the menu itself out of the Icecek filter at the end, while its drinks belong
  // to category 1.
  testing::sales::insert_menu_item(*db, 7, "Menu", std::nullopt, 2);
  const std::string kola = R"([{"name":"Kola","menu_item_id":5}])";
  testing::sales::insert_sale(*db, {.lines = {{.name = "Kola", .line_total = 25, .menu_item_id = 5}}});
  testing::sales::insert_sale(
      *db, {.lines = {{.name = "Menu", .line_total = 150, .menu_item_id = 7, .modifiers_json = kola}}});
  // Not paid yet: the menu is no sale, its drink is still counted.
  testing::sales::insert_sale(
      *db, {.payment_status = "unpaid",
            .lines = {{.name = "Menu", .line_total = 150, .menu_item_id = 7, .modifiers_json = kola}}});
  // Of the three entries only the object with an id brings a drink; the bare string and the null
  // id are skipped. The line's quantity multiplies it, so two menus give 2 Ayran, named after menu
  // item 6 since the entry has no name.
  testing::sales::insert_sale(
      *db, {.lines = {{.name = "Menu",
                       .qty = 2,
                       .line_total = 300,
                       .menu_item_id = 7,
                       .modifiers_json = R"(["Ayran", {"menu_item_id": 6}, {"menu_item_id": null}])"}}});
  // A damaged list, or one that is no array, brings no drinks and breaks nothing.
  testing::sales::insert_sale(*db,
                              {.lines = {{.name = "Menu", .line_total = 150, .menu_item_id = 7, .modifiers_json = "{"},
                                         {.name = "Su", .line_total = 5, .modifiers_json = R"({"menu_item_id":5})"}}});

  FilteredReportArgs args = day("2026-03-05");
  args.include_box_drinks = true;
  FilteredReport r = build(args);
  // Kola is 1 sold alone plus 1 from the paid menu and 1 from the unpaid one, with only the 25 of
  // the first as revenue. Menu is 1 + 2 + 1 = 4 for 600, without the unpaid 150.
  EXPECT_EQ(r.rows,
            (std::vector<FilteredReportRow>{{"Menu", 4, 600.0}, {"Kola", 3, 25.0}, {"Su", 1, 5.0}, {"Ayran", 2, 0.0}}));
  EXPECT_EQ(r.total_qty, 10);
  EXPECT_EQ(r.total_revenue, 630.0);
  // The unpaid order adds a drink but is not counted as an order.
  EXPECT_EQ(r.order_count, 4);

  // The category is checked on the drink, not on the menu that contained it: 3 Kola + 2 Ayran = 5,
  // and the revenue stays at 25.
  args.category_id = 1;
  r = build(args, ReportGrouping::kategori);
  EXPECT_EQ(r.rows, (std::vector<FilteredReportRow>{{"Icecek", 5, 25.0}}));
}

}  // namespace
}  // namespace morvika::pos
