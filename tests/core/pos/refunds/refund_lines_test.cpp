#include "pos/refunds/refund_lines.hpp"

#include <gtest/gtest.h>

#include "support/sale_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

TEST(RefundLines, StoredTextAndItsReader) {
  std::vector<RefundLineInput> lines{{.name = "Çay", .qty = 2, .amount = 15, .menu_item_id = 12},
                                     {.name = "Su", .amount = 0.5}};
  std::string text = refund_lines_json(lines);
  EXPECT_EQ(text, R"([{"name":"Çay","qty":2,"amount":15.0,"menu_item_id":12},)"
                  R"({"name":"Su","qty":1,"amount":0.5,"menu_item_id":null}])");
  EXPECT_EQ(refund_lines_parse(text).value(), lines);
  EXPECT_EQ(refund_lines_json({}), "[]");
  EXPECT_EQ(refund_lines_parse(R"([["Su",3,1.25,null],{"name":"Çay","extra":true}])").value(),
            (std::vector<RefundLineInput>{{.name = "Su", .qty = 3, .amount = 1.25}, {.name = "Çay"}}));
  EXPECT_FALSE(refund_lines_parse(R"([{"name":"Su","qty":1,"qty":2}])"));
}

TEST(RefundLines, VatBreakdownAndItsFiscalLines) {
  testing::TestStore store;
  auto db = store.lock();
  testing::SaleLine plain{.line_total = 50};
  std::int64_t no_rate = testing::insert_sale(*db, {.lines = {plain}});
  auto breakdown = refund_vat_breakdown(*db, no_rate, 50, 50);
  EXPECT_EQ(breakdown, R"([{"gross":50.0,"rate":10.0}])");
  EXPECT_EQ(to_text(Json(refund_fiscal_lines(breakdown))),
            R"([{"name":"IADE %10","qty":1,"unit_price_gross_kurus":5000,"vat":10}])");

  std::int64_t two_rates =
      testing::insert_sale(*db, {.lines = {{.line_total = 60, .vat_rate = 10.0},
                                           {.line_total = 40, .vat_rate = 20.0},
                                           {.line_total = 99, .status = "void", .vat_rate = 1.0}}});
  EXPECT_EQ(refund_vat_breakdown(*db, two_rates, 25, 100),
            R"([{"gross":15.0,"rate":10.0},{"gross":10.0,"rate":20.0}])");
  // More than the items are worth is capped at the items.
  EXPECT_EQ(refund_vat_breakdown(*db, two_rates, 500, 100),
            R"([{"gross":60.0,"rate":10.0},{"gross":40.0,"rate":20.0}])");
  EXPECT_EQ(refund_vat_breakdown(*db, two_rates, 0, 100), std::nullopt);
  EXPECT_EQ(refund_vat_breakdown(*db, two_rates, 10, 0), std::nullopt);
  EXPECT_EQ(refund_vat_breakdown(*db, 404, 10, 10), std::nullopt);

  EXPECT_EQ(to_text(Json(refund_fiscal_lines(R"([{"gross":0.001,"rate":8.0},{"gross":"1","rate":1},)"
                                             R"({"gross":1.25,"rate":8.0}])"))),
            R"([{"name":"IADE %8","qty":1,"unit_price_gross_kurus":125,"vat":8}])");
  EXPECT_TRUE(refund_fiscal_lines(std::nullopt).empty());
  EXPECT_TRUE(refund_fiscal_lines("yok").empty());
}

}  // namespace
}  // namespace morvika::pos
