// Refunds drawn from the line they give back, on a counter of three businesses: the kitchen (1, 10 %), the
// dessert counter (2, 1 %) and the bar (3, 20 %). A refund line names its order line, or a line of the order by
// its menu item or by its name; what it gives back goes to that line's business and rate, and a whole order
// given back leaves every business and every rate at nothing, service charge and cash rounding included.
#include <gtest/gtest.h>

#include <map>

#include "counter_fixture.hpp"
#include "pos/refunds/refund_split.hpp"

namespace morvika::app {
namespace {

const Json kToday = Json{{"from", "2025-03-07T00:00:00+00:00"}, {"to", "2025-03-08T00:00:00+00:00"}};

class RefundOwnLine : public testing::CounterFixture {
 protected:
  RefundOwnLine() {
    sql("INSERT INTO businesses(id, name, short_code, color, is_active, sort_order, updated_at) VALUES "
        "(2, 'Tatlıcı', 'T', '#111111', 1, 1, '2025-01-01T00:00:00+00:00'), "
        "(3, 'Bar', 'B', '#222222', 1, 2, '2025-01-01T00:00:00+00:00')");
    pos.menu_item({.id = 11, .name = "Köfte", .price = 100, .vat_rate = 10, .business_id = 1});
    pos.menu_item({.id = 12, .name = "Künefe", .price = 63.45, .vat_rate = 1, .business_id = 2});
    pos.menu_item({.id = 13, .name = "Rakı", .price = 45.55, .vat_rate = 20, .business_id = 3});
  }

  std::int64_t sale(const char* method, Json items, Json extra = Json::object()) {
    Json input{{"payment_method", method}, {"items", std::move(items)}};
    for (auto& [key, v] : extra.items()) input[key] = v;
    return sold(input)["local_id"].get<std::int64_t>();
  }
  // The refund as the dialog sends it: the rest when `lines` is null. The answer's amount, or "err " and why.
  std::string refund(std::int64_t order, const char* method, Json lines = nullptr) {
    Json input{{"order_local_id", order}, {"method", method}, {"reason", "iade"}, {"full", lines.is_null()}};
    if (!lines.is_null()) input["lines"] = std::move(lines);
    auto a = answer("pos_refund_order", Json{{"input", input}});
    if (!a) return "err " + a.error();
    return fmt::format("{:.2f}", Json::parse(to_text(*a))["amount"].get<double>());
  }
  static Json one(const char* name, std::int64_t qty, double amount, Json menu_item = nullptr,
                  Json item_local_id = nullptr) {
    Json line{{"name", name}, {"qty", qty}, {"amount", amount}, {"menu_item_id", menu_item}};
    if (!item_local_id.is_null()) line["item_local_id"] = item_local_id;
    return Json::array({line});
  }
  std::int64_t last_refund() { return static_cast<std::int64_t>(number("SELECT MAX(local_id) FROM refunds")); }
  std::map<std::int64_t, std::int64_t> split(std::int64_t refund_id) {
    std::map<std::int64_t, std::int64_t> out;
    for (const pos::RefundShare& s : testing::must(pos::refund_split_by_business(*lock(), refund_id), "split"))
      out[s.business_id.value_or(0)] += s.amount_cents;
    return out;
  }
  std::int64_t line_of(std::int64_t order, std::int64_t nth) {
    return static_cast<std::int64_t>(number(fmt::format(
        "SELECT local_id FROM order_items WHERE order_local_id = {} ORDER BY local_id LIMIT 1 OFFSET {}", order, nth)));
  }
};

// A Künefe sold at 63.45 at the dessert counter (1 %) and, after the menu moved it, one at 70.00 in the kitchen
// (20 %) on the same order: a refund by menu item alone cannot tell which went back and is refused; a refund that
// names its line goes to that line's business and rate, within that line's own value.
TEST_F(RefundOwnLine, ALineNamedByItsLocalIdGivesBackThatLineAndAnItemAloneIsRefusedWhereItsLinesDiffer) {
  const std::int64_t order = sale("kart", Json::array({line(12, "Künefe", 63.45), line(12, "Künefe", 70)}));
  const std::int64_t old_line = line_of(order, 0);
  const std::int64_t new_line = line_of(order, 1);
  sql(fmt::format("UPDATE order_items SET business_id = 1, vat_rate = 20 WHERE local_id = {}", new_line));

  EXPECT_EQ(refund(order, "kart", one("Künefe", 1, 70, 12)),
            "err bu ürün siparişte farklı işletme, KDV oranı ya da fiyatla birden çok kalemde var — iade edilecek "
            "kalemi seçin (ürün 12)");
  // A line of another order is not this order's to give back.
  const std::int64_t other = sale("kart", Json::array({line(11, "Köfte", 100)}));
  EXPECT_EQ(refund(order, "kart", one("Köfte", 1, 10, 11, line_of(other, 0))),
            fmt::format("err iade satırı bu siparişin bir kalemi değil (kalem {})", line_of(other, 0)));
  EXPECT_EQ(refund(order, "kart", one("Künefe", 1, 63.46, 12, old_line)),
            "err iade satiri tutari kalem degerini asiyor (urun 12: 63.46 > 63.45)");
  EXPECT_EQ(refund(order, "kart", one("Künefe", 1, 70, 12, new_line)), "70.00");
  EXPECT_EQ(text(fmt::format("SELECT vat_breakdown_json FROM refunds WHERE local_id = {}", last_refund())),
            R"([{"gross":70.0,"rate":20.0}])");
  EXPECT_EQ(split(last_refund()), (std::map<std::int64_t, std::int64_t>{{1, 7000}}));
  EXPECT_EQ(refund(order, "kart", one("Künefe", 1, 0.01, 12, new_line)),
            "err iade adedi siparisteki (kalan) adedi asiyor (urun 12: 1 > 0)");

  EXPECT_EQ(refund(order, "kart", one("Künefe", 1, 63.45, nullptr, old_line)), "63.45");
  EXPECT_EQ(text(fmt::format("SELECT vat_breakdown_json FROM refunds WHERE local_id = {}", last_refund())),
            R"([{"gross":63.45,"rate":1.0}])");
  EXPECT_EQ(split(last_refund()), (std::map<std::int64_t, std::int64_t>{{2, 6345}}));

}

// A cash sale of a cake typed in (40.00, no menu item) and a Köfte: a line of the cake gives back no more than the
// cake sold for, and a line the order never had is refused.
TEST_F(RefundOwnLine, EveryLineDrawsFromALineTheOrderHasAndALineItNeverHadIsRefused) {
  const std::int64_t order = sale(
      "nakit", Json::array({Json{{"menu_item_id", nullptr}, {"name", "Ozel Kek"}, {"qty", 1}, {"unit_price", 40}},
                            line(11, "Köfte", 100)}));
  EXPECT_EQ(refund(order, "nakit", one("Ozel Kek", 1, 90)),
            "err iade satiri tutari kalem degerini asiyor (urun Ozel Kek: 90.00 > 40.00)");
  EXPECT_EQ(refund(order, "nakit", one("Hic satilmadi", 3, 15)),
            "err iade satırı siparişte yok: Hic satilmadi — siparişteki bir kalemi seçin");
  EXPECT_EQ(refund(order, "nakit", one("Ozel Kek", 1, 40)), "40.00");
  EXPECT_EQ(refund(order, "nakit", one("Ozel Kek", 0, 1)),
            "err iade satiri tutari kalem degerini asiyor (urun Ozel Kek: 1.00 > 0.00)");
  EXPECT_EQ(refund(order, "nakit", one("Köfte", 1, 100, nullptr, line_of(order, 1))), "100.00");
}

// One line of each business, given back in part line by line and then in full: a check with a 20.00 service
// charge closed in cash rounded to 0.50, and a counter sale with a 21.35 coupon, also in cash. Once each is given
// back whole, every business has given back exactly what it was credited with, and no rate holds anything. Each
// business's fiscal refund row states its own part at the top and the whole refund beside it.
TEST_F(RefundOwnLine, AWholeOrderGivenBackAfterLineRefundsLeavesEveryBusinessAndRateAtNothing) {
  set_meta("cash_rounding", "0.5");
  const std::int64_t check = pos.open_check(5);
  const std::int64_t table_order = pos.send_order(check, {pos.line(11), pos.line(12), pos.line(13)});
  value("pos_close_session", Json{{"sessionId", check}, {"serviceCharge", 20}, {"paymentMethod", "nakit"}});
  const std::int64_t counter_order =
      sale("nakit", Json::array({line(11, "Köfte", 100), line(12, "Künefe", 63.45), line(13, "Rakı", 45.55)}),
           Json{{"coupon", {{"campaign_id", 7}, {"campaign_name", "Kupon"}, {"discount_cents", 2135}}}});

  struct Case {
    const char* what;
    std::int64_t order;
    const char* whole;
  } cases[] = {{"the check", table_order, "check"}, {"the counter sale", counter_order, "order"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(refund(c.order, "nakit", one("Köfte", 1, 50, 11)).substr(0, 3), "err");
    ASSERT_NE(refund(c.order, "nakit", one("Künefe", 0, 17.95, 12)).substr(0, 3), "err");
    const std::string rest = refund(c.order, "nakit");
    ASSERT_NE(rest.substr(0, 3), "err") << rest;

    const std::int64_t id = last_refund();
    auto rows = json_rows(fmt::format(
        "SELECT payload_json FROM fiscal_events WHERE kind = 'refund' AND group_uid = 'refund-o{}-r{}' ORDER BY id",
        c.order, id));
    ASSERT_EQ(rows.size(), 3u);
    std::int64_t whole = 0;
    std::map<std::int64_t, std::int64_t> own_by_rate;
    for (const Json& row : rows) {
      const std::int64_t share = row["business"]["share_kurus"];
      EXPECT_EQ(std::llround(row["amount"].get<double>() * 100), share) << row;
      EXPECT_EQ(row.value(fmt::format("{}_amount", c.whole), Json()), Json::parse(rest)) << row;
      for (const Json& l : row["lines"]) own_by_rate[l["vat"]] += l["unit_price_gross_kurus"].get<std::int64_t>();
      whole += share;
    }
    // The businesses' own lines add up, rate by rate, to the whole refund's.
    std::map<std::int64_t, std::int64_t> whole_by_rate;
    for (const Json& l : rows[0].value(fmt::format("{}_lines", c.whole), Json::array()))
      whole_by_rate[l["vat"]] += l["unit_price_gross_kurus"].get<std::int64_t>();
    EXPECT_EQ(own_by_rate, whole_by_rate);
    EXPECT_EQ(whole_by_rate.size(), 3u);
    EXPECT_EQ(whole, std::llround(Json::parse(rest).get<double>() * 100));
  }

  const Json businesses = value("pos_business_breakdown", kToday);
  ASSERT_EQ(businesses.size(), 3u);
  for (const Json& b : businesses) EXPECT_EQ(b["net_cents"], b["refund_cents"]) << b;
  const Json report = value("pos_day_report", Json::object());
  ASSERT_EQ(report["vat_breakdown"].size(), 3u);
  for (const Json& bucket : report["vat_breakdown"]) EXPECT_EQ(bucket["gross"], 0.0) << bucket;
}

// Under the net rule a 20.00 discount typed in on 100.00 at 10 % and 100.00 at 20 % is spread by the net
// bases, on the day's VAT and on what a refund of it files.
TEST_F(RefundOwnLine, TheNetRuleSpreadsATypedDiscountByNetBases) {
  set_meta("vat_discount_method", "net");
  pos.menu_item({.id = 14, .name = "Ayran", .price = 100, .vat_rate = 20, .business_id = 1});
  const std::int64_t order = sale("kart", Json::array({line(11, "Köfte", 100), line(14, "Ayran", 100)}),
                                  Json{{"discount_type", "tutar"}, {"discount_value", 20}});
  const Json expected = Json::parse(R"([{"rate":10.0,"base":81.43,"vat":8.14,"gross":89.57},)"
                                    R"({"rate":20.0,"base":75.36,"vat":15.07,"gross":90.43}])");
  EXPECT_EQ(value("pos_day_report", Json::object())["vat_breakdown"], expected);
  EXPECT_EQ(refund(order, "kart"), "180.00");
  EXPECT_EQ(text(fmt::format("SELECT vat_breakdown_json FROM refunds WHERE local_id = {}", last_refund())),
            R"([{"gross":89.57,"rate":10.0},{"gross":90.43,"rate":20.0}])");
}

}  // namespace
}  // namespace morvika::app
