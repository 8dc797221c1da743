/*
 * Checks refund lines in two stages: their JSON text with its reader, and the spread of a refunded
 * amount over VAT rates. refund_vat_breakdown works from the order's lines and its stored refunds
 * and returns JSON text, which refund_fiscal_lines turns into fiscal lines priced in kuruş. The
 * second test keeps querying one order, so the refund row it inserts near the end changes what
 * later calls find left, and the checks above that insert have to run first.
 */
#include "pos/refunds/refund_lines.hpp"

#include <gtest/gtest.h>

#include "support/sale_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

TEST(RefundLines, StoredTextAndItsReader) {
  std::vector<RefundLineInput> lines{{.name = "Çay", .qty = 2, .amount = 15, .menu_item_id = 12},
                                     {.name = "Su", .amount = 0.5}};
  // Fields a line leaves unset are still written: Su gets qty 1 and a null menu_item_id.
  std::string text = refund_lines_json(lines);
  EXPECT_EQ(text, R"([{"name":"Çay","qty":2,"amount":15.0,"menu_item_id":12},)"
                  R"({"name":"Su","qty":1,"amount":0.5,"menu_item_id":null}])");
  EXPECT_EQ(refund_lines_parse(text).value(), lines);
  EXPECT_EQ(refund_lines_json({}), "[]");
  // The reader also takes a line as an array of name, qty, amount and menu_item_id; in an object,
  // missing fields keep their defaults and an unknown key is skipped.
  EXPECT_EQ(refund_lines_parse(R"([["Su",3,1.25,null],{"name":"Çay","extra":true}])").value(),
            (std::vector<RefundLineInput>{{.name = "Su", .qty = 3, .amount = 1.25}, {.name = "Çay"}}));
  // A repeated key fails the whole text instead of letting one of the two quantities win.
  EXPECT_FALSE(refund_lines_parse(R"([{"name":"Su","qty":1,"qty":2}])"));
}

// A refund of lines files each line at the rates of the order's lines it names, a line naming none in proportion
// to what the order has left per rate; a full refund files what is left of each rate, or its share of that when
// part of the order is left to refund another way.
TEST(RefundLines, VatBreakdownAndItsFiscalLines) {
  testing::TestStore store;
  auto db = store.lock();
  testing::SaleLine plain{.line_total = 50};
  std::int64_t no_rate = testing::insert_sale(*db, {.lines = {plain}});
  auto breakdown = refund_vat_breakdown(*db, no_rate, {.amount = 50, .remaining = 50, .full = true});
  EXPECT_EQ(breakdown, R"([{"gross":50.0,"rate":10.0}])");
  EXPECT_EQ(to_text(Json(refund_fiscal_lines(breakdown))),
            R"([{"name":"IADE %10","qty":1,"unit_price_gross_kurus":5000,"vat":10}])");

  // The live lines come to 60 + 40 + 5 = 105. The void line shares menu item 2 with the live Ayran
  // at another rate, so counting it would put Ayran money under 1%.
  std::int64_t two_rates = testing::insert_sale(
      *db, {.lines = {{.line_total = 60, .menu_item_id = 1, .vat_rate = 10.0, .name = "Çorba"},
                      {.line_total = 40, .menu_item_id = 2, .vat_rate = 20.0, .name = "Ayran"},
                      {.line_total = 99, .menu_item_id = 2, .status = "void", .vat_rate = 1.0, .name = "Ayran"},
                      {.line_total = 5, .vat_rate = 1.0, .name = "Poşet"}}});
  auto lines = [&](std::vector<RefundLineInput> given) {
    double amount = 0;
    for (const auto& l : given) amount += l.amount;
    return refund_vat_breakdown(*db, two_rates, {.amount = amount, .remaining = 105, .lines = given});
  };
  EXPECT_EQ(lines({{.name = "Ayran", .amount = 23.7, .menu_item_id = 2}}), R"([{"gross":23.7,"rate":20.0}])");
  EXPECT_EQ(lines({{.name = "Poşet", .amount = 5}, {.name = "Çorba", .amount = 30, .menu_item_id = 1}}),
            R"([{"gross":5.0,"rate":1.0},{"gross":30.0,"rate":10.0}])");
  // No order line is called Tutar, so 21 of the 105 left takes a fifth of each rate: 1 of 5, 12 of
  // 60, 8 of 40.
  EXPECT_EQ(lines({{.name = "Tutar", .amount = 21}}),
            R"([{"gross":1.0,"rate":1.0},{"gross":12.0,"rate":10.0},{"gross":8.0,"rate":20.0}])");
  EXPECT_EQ(refund_vat_breakdown(*db, two_rates, {.amount = 105, .remaining = 105, .full = true}),
            R"([{"gross":5.0,"rate":1.0},{"gross":60.0,"rate":10.0},{"gross":40.0,"rate":20.0}])");
  EXPECT_EQ(refund_vat_breakdown(*db, two_rates, {.amount = 21, .remaining = 105, .full = true}),
            R"([{"gross":1.0,"rate":1.0},{"gross":12.0,"rate":10.0},{"gross":8.0,"rate":20.0}])");
  EXPECT_EQ(refund_vat_breakdown(*db, two_rates, {.amount = 0, .remaining = 105, .full = true}), std::nullopt);
  EXPECT_EQ(refund_vat_breakdown(*db, 404, {.amount = 10, .remaining = 10, .full = true}), std::nullopt);

  // What earlier refunds filed is no longer left.
  ASSERT_TRUE(
      db->run("INSERT INTO refunds(order_local_id, day, created_at, amount_cents, method, scope, lines_json, "
              "vat_breakdown_json) VALUES(?1, '2025-03-10', '2025-03-10T10:00:00+00:00', 2370, 'nakit', "
              "'partial', '[]', ?2)",
              two_rates, R"([{"gross":23.7,"rate":20.0}])"));
  // The 20% rate has 40 − 23.7 = 16.3 left; the other two are untouched.
  EXPECT_EQ(refund_vat_breakdown(*db, two_rates, {.amount = 81.3, .remaining = 81.3, .full = true}),
            R"([{"gross":5.0,"rate":1.0},{"gross":60.0,"rate":10.0},{"gross":16.3,"rate":20.0}])");

  // 0.001 rounds to 0 kuruş and a gross given as text is no number, so both entries drop out; 1.25
  // becomes 125.
  EXPECT_EQ(to_text(Json(refund_fiscal_lines(R"([{"gross":0.001,"rate":8.0},{"gross":"1","rate":1},)"
                                             R"({"gross":1.25,"rate":8.0}])"))),
            R"([{"name":"IADE %8","qty":1,"unit_price_gross_kurus":125,"vat":8}])");
  EXPECT_TRUE(refund_fiscal_lines(std::nullopt).empty());
  EXPECT_TRUE(refund_fiscal_lines("yok").empty());
}

}  // namespace
}  // namespace morvika::pos
