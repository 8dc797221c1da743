/*
 * Pins the JSON text form of an end-of-day report in both directions: the exact text the writer
 * produces and which texts the reader accepts. Writer checks start from report values, one default
 * apart from its day and one filled by hand, and compare the text or fragments of it. Reader
 * checks mostly start from a small JSON object assembled from the required keys, with members
 * added or one left out. Where both directions meet, value and text must survive the trip
 * unchanged, so a change to key order, number form or null handling shows up here.
 */
#include "pos/reports/eod_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvika::pos {
namespace {

// The comparison is on the whole text, so a new, renamed or moved key must be changed here at the
// position where the writer emits it. Decimals show a zero fraction (0.0) while counts and
// "online" are bare integers (0). Empty lists are written as [] and "seating" as an object of
// zeros, not as null.
constexpr std::string_view kEmptyReport =
    R"({"day":"2025-03-07","products":[],"total_revenue":0.0,"cash_revenue":0.0,"card_revenue":0.0,)"
    R"("meal_card_revenue":0.0,"meal_card_providers":[],"account_revenue":0.0,"account_count":0,)"
    R"("ar_cash_collected":0.0,"cash_movements_net":0.0,"online":0,"order_count":0,"personnel_items":[],)"
    R"("bedelsiz_items":[],"refunds":[],"refund_total":0.0,"refund_cash":0.0,"refund_card":0.0,)"
    R"("refund_meal_card":0.0,"refund_account":0.0,"refund_count":0,"cross_day_refund_total":0.0,)"
    R"("cross_day_refund_cash":0.0,"cross_day_refund_count":0,"cross_day_refunds":[],"net_revenue":0.0,)"
    R"("paket_revenue":0.0,"paket_count":0,"shifts":[],"vat_breakdown":[],"unfiscalized_count":0,)"
    R"("unfiscalized_total":0.0,"tip_total":0.0,"tip_cash":0.0,"tip_card":0.0,"tips_by_staff":[],)"
    R"("waste_cost":0.0,"waste_items":[],"loss_total":0.0,"loss_count":0,"write_offs":[],)"
    R"("seating":{"closed_sessions":0,"total_guests":0,"avg_seating_min":0.0,"turnover_per_table":0.0},)"
    R"("unverified_payments":[],"unverified_total":0.0,"cash_rounding_diff":0.0,"unpaid_counter_count":0,"unpaid_counter_total":0.0,)"
    R"("ar_card_collected":0.0,"tip_meal_card":0.0,"tip_account":0.0,"discount_total":0.0,)"
    R"("service_charge_total":0.0,"cash_rounding_refunded":0.0,)"
    R"("paid_order_edits":{"count":0,"net":0.0,"cash":0.0,"card":0.0,"meal_card":0.0},"write_off_collected":0.0,)"
    R"("open_checks_taken":0.0,"earlier_days_taken":0.0})";

// The eight keys a stored report cannot do without, with their values.
constexpr std::string_view kMinimal[][2] = {
    {"day", R"("2025-03-07")"}, {"products", "[]"},   {"total_revenue", "100"},  {"cash_revenue", "60.5"},
    {"card_revenue", "39.5"},   {"order_count", "3"}, {"personnel_items", "[]"}, {"bedelsiz_items", "[]"},
};

// Builds the object from kMinimal, leaving out the key named by without and appending extra at the
// end. Extra is raw member text such as "online":12.5, with no outer braces and no leading comma.
// A key in extra that kMinimal already holds gives a duplicate, which some cases rely on.
std::string minimal_with(std::string_view extra = "", std::string_view without = "") {
  std::string out = "{";
  for (const auto& [key, value] : kMinimal) {
    if (key == without) continue;
    // A size above 1 means a member already follows the opening brace. Testing the size instead of
    // the loop position keeps the commas right when the first key, "day", is the one left out.
    if (out.size() > 1) out += ",";
    out += fmt::format(R"("{}":{})", key, value);
  }
  // Extra goes in as an argument, so its braces are not read as format fields. The leading comma
  // is valid because at most one of the eight keys is dropped, so a member always precedes it.
  if (!extra.empty()) out += fmt::format(",{}", extra);
  return out + "}";
}

// The figures exercise the text form and are not a consistent day: card_revenue is far above
// total_revenue. The round trip therefore passes only while the reader does not cross-check sums.
EndOfDayReport populated() {
  EndOfDayReport r;
  r.day = "2025-03-07";
  // The first name carries quotation marks, a newline and non-ASCII letters, the second a slash,
  // to cover what is escaped and what is left alone.
  r.products = {{"Çay \"demli\"\nbüyük", 3, 30.0}, {"Şiş/Kebap", 1, 250.0}};
  r.total_revenue = 1234.56;
  r.cash_revenue = 0.01;
  r.card_revenue = 999999999999.99;
  r.meal_card_revenue = 12.34;
  r.meal_card_providers = {{"Ticket", 12.34, 2}, {"", 0.5, 1}};
  r.account_revenue = 7.5;
  r.account_count = 2;
  r.ar_cash_collected = -3.25;
  r.cash_movements_net = -12.25;
  r.online = 1250;
  r.order_count = 42;
  r.paid_order_edits = {.count = 2, .net = -12.5, .cash = -20.0, .card = 7.5, .meal_card = 0.0};
  r.write_off_collected = 40.0;
  r.personnel_items = {{"Menemen", 1, 0.0}};
  r.bedelsiz_items = {{"Su", 2, 10.0}};
  // The second refund has no queue number and no reason, and its time has a fractional second that
  // must come back exactly as written.
  r.refunds = {{"T-7", 12, 45.5, "nakit", "soğuk", "partial", "2025-03-07T12:00:00+00:00"},
               {"T-8", std::nullopt, 1.0, "kart", std::nullopt, "full", "2025-03-07T13:00:00.5+00:00"}};
  r.refund_total = 46.5;
  r.refund_cash = 45.5;
  r.refund_card = 1.0;
  r.refund_count = 2;
  r.cross_day_refund_total = 50;
  r.cross_day_refund_cash = 40;
  r.cross_day_refund_count = 2;
  r.cross_day_refunds = {{1, 3, "Pide", 40.0, true, "müşteri", "2025-03-07T14:00:00+00:00", false},
                         {2, 3, "Bahşiş", 10.0, false, std::nullopt, "2025-03-07T14:05:00+00:00", true}};
  r.net_revenue = 1148.06;
  r.paket_revenue = 80;
  r.paket_count = 1;
  // Designated initializers leave closed_at, expected_cash and the other optional members unset;
  // the round-trip test expects those as explicit nulls.
  r.shifts = {{.id = 4,
               .day_session_id = 9,
               .staff_id = 2,
               .opened_at = "2025-03-07T06:00:00+00:00",
               .opening_float = 100,
               .counted_cash = 458.25,
               .note = "devir"}};
  r.vat_breakdown = {{10, 90.91, 9.09, 100}, {20, 83.33, 16.67, 100}};
  r.unfiscalized_count = 3;
  r.unfiscalized_total = 75.25;
  r.tip_total = 15;
  r.tip_cash = 10;
  r.tip_card = 5;
  r.tips_by_staff = {{7, "Ayşe", 2, 10.0}, {std::nullopt, "Bilinmiyor", 1, 5.0}};
  r.waste_cost = 31.25;
  r.waste_items = {{5, "Domates", "kg", 2.5, 31.25}};
  r.loss_total = 70;
  r.loss_count = 1;
  r.write_offs = {{"12", 70.0, "kaçtı", std::nullopt, std::nullopt, "2025-03-07T20:00:00+00:00"}};
  r.seating = {7, 19, 44.7, 2.33};
  r.unverified_payments = {{"-", "kart", 12.5, "2025-03-07T11:00:00+00:00"}};
  r.unverified_total = 12.5;
  r.cash_rounding_diff = 0.2;
  r.unpaid_counter_count = 2;
  r.unpaid_counter_total = 185.5;
  return r;
}

TEST(EndOfDayJson, AnEmptyReportIsWrittenWithEveryKeyInOrderAndReadsBackEqual) {
  EndOfDayReport empty;
  empty.day = "2025-03-07";
  EXPECT_EQ(end_of_day_report_to_json(empty), kEmptyReport);
  auto back = end_of_day_report_from_json(kEmptyReport);
  // ASSERT ends the test here on failure, so the result is not dereferenced when it holds an
  // error.
  ASSERT_TRUE(back) << back.error().chain();
  EXPECT_EQ(*back, empty);
}

TEST(EndOfDayJson, APopulatedReportRoundTripsToAnEqualValue) {
  EndOfDayReport r = populated();
  std::string text = end_of_day_report_to_json(r);
  auto back = end_of_day_report_from_json(text);
  ASSERT_TRUE(back) << back.error().chain();
  EXPECT_EQ(*back, r);
  // Writing the value again catches differences that equality cannot see: -0.0 and 0.0 compare
  // equal but have different texts.
  EXPECT_EQ(end_of_day_report_to_json(*back), text);

  // Texts keep their letters; only the quotation mark, the backslash and controls are escaped.
  EXPECT_NE(text.find(R"({"name":"Çay \"demli\"\nbüyük","qty":3,"revenue":30.0})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("name":"Şiş/Kebap")"), std::string::npos);
  EXPECT_NE(text.find(R"("queue_no":null,"amount":1.0)"), std::string::npos);
  EXPECT_NE(text.find(R"("online":1250,)"), std::string::npos);
  EXPECT_NE(text.find(R"("card_revenue":999999999999.99,)"), std::string::npos);
  // Unset optionals keep their keys with null, and whole amounts gain a fraction: the opening
  // float of 100 is written as 100.0.
  EXPECT_NE(text.find(R"({"id":4,"day_session_id":9,"staff_id":2,"opened_at":"2025-03-07T06:00:00+00:00",)"
                      R"("closed_at":null,"opening_float":100.0,"counted_cash":458.25,"expected_cash":null,)"
                      R"("over_short":null,"note":"devir","variance_reason":null,"approved_by_staff_id":null})"),
            std::string::npos);
}

// The plain form covers magnitudes from 0.00001 up to just below 1e16, and zero. So 0.000012 stays
// plain while 9.5e-6 takes an exponent, and 9999999999999998.0 stays plain while 1e16 becomes
// 1e+16. Positive exponents carry a plus sign. Negative zero keeps its sign, 0.1 + 0.2 needs all
// its 17 digits to read back as the same double, and non-finite values become null.
TEST(EndOfDayJson, DecimalsTakeTheShortestFormPlainBetweenTheBoundsAndExponentOutside) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {250.0, "250.0"},
      {12.5, "12.5"},
      {0.00001, "0.00001"},
      {0.000012, "0.000012"},
      {9.5e-6, "9.5e-6"},
      {1.5e-7, "1.5e-7"},
      {1e16, "1e+16"},
      {2.5e20, "2.5e+20"},
      {9999999999999998.0, "9999999999999998.0"},
      {-1234.56, "-1234.56"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e300, "1e+300"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(report_decimal_text(c.v), c.text) << c.text;

  EndOfDayReport r;
  r.total_revenue = std::nan("");
  std::string text = end_of_day_report_to_json(r);
  EXPECT_NE(text.find(R"("total_revenue":null,)"), std::string::npos);
  EXPECT_FALSE(end_of_day_report_from_json(text));  // a snapshot with a non-finite figure never reads back
}

TEST(EndOfDayJson, TheEightRequiredKeysAloneReadWithEverythingElseZero) {
  auto r = end_of_day_report_from_json(minimal_with());
  ASSERT_TRUE(r) << r.error().chain();
  EndOfDayReport expected;
  expected.day = "2025-03-07";
  expected.total_revenue = 100.0;  // an integer in a decimal field reads as the decimal
  expected.cash_revenue = 60.5;
  expected.card_revenue = 39.5;
  expected.order_count = 3;
  // Comparing the whole struct also proves that each key left out of the text gives the same value
  // as a default-constructed report.
  EXPECT_EQ(*r, expected);

  // Each required key is dropped in turn. The error must name exactly that key, so without "day"
  // the chain is "missing field `day`".
  for (const auto& [key, _] : kMinimal) {
    auto missing = end_of_day_report_from_json(minimal_with("", key));
    ASSERT_FALSE(missing) << key;
    EXPECT_EQ(missing.error().chain(), fmt::format("missing field `{}`", key));
  }
}

// Integer fields refuse 3.0, 3e0, "3", null and 9223372036854775808, which is one above the signed
// 64-bit maximum, while decimal fields accept 1e2. Unknown keys are skipped, yet a repeated key
// fails in the report, in a product row and in "seating", even if unknown; repeats inside a
// skipped value pass. Times are not validated, as "x" is accepted. Space, tab, carriage return and
// newline may surround the object, but a form feed or further text may not.
TEST(EndOfDayJson, ValueKindsAndNullsAreStrict) {
  struct Case {
    std::string text;
    bool reads;
  } cases[] = {
      {R"({"day":"2025-03-07","products":[],"total_revenue":100,"cash_revenue":0,"card_revenue":0,"order_count":3.0,)"
       R"("personnel_items":[],"bedelsiz_items":[]})",
       false},
      {R"({"day":"2025-03-07","products":[],"total_revenue":100,"cash_revenue":0,"card_revenue":0,"order_count":"3",)"
       R"("personnel_items":[],"bedelsiz_items":[]})",
       false},
      {R"({"day":"2025-03-07","products":[],"total_revenue":100,"cash_revenue":0,"card_revenue":0,"order_count":null,)"
       R"("personnel_items":[],"bedelsiz_items":[]})",
       false},
      {R"({"day":"2025-03-07","products":[],"total_revenue":100,"cash_revenue":0,"card_revenue":0,"order_count":3e0,)"
       R"("personnel_items":[],"bedelsiz_items":[]})",
       false},
      {R"({"day":"2025-03-07","products":[],"total_revenue":100,"cash_revenue":0,"card_revenue":0,)"
       R"("order_count":9223372036854775808,"personnel_items":[],"bedelsiz_items":[]})",
       false},
      {minimal_with(R"("refund_cash":null)"), false},
      {minimal_with(R"("refund_cash":1e2)"), true},
      {minimal_with(R"("online":12.5)"), false},
      {minimal_with(R"("seating":null)"), false},
      {minimal_with(R"("seating":{"closed_sessions":1,"total_guests":2,"avg_seating_min":3})"), false},
      {minimal_with(R"("refunds":null)"), false},
      {minimal_with(R"("refunds":[null])"), false},
      {minimal_with(R"("refunds":[{"order_local_ref":"T-1","amount":5,"method":"nakit","created_at":"x"}])"), false},
      {minimal_with(
           R"("refunds":[{"order_local_ref":"T-1","amount":5,"method":"nakit","scope":"full","created_at":"x"}])"),
       true},
      {minimal_with(R"("cross_day_refunds":[{"id":1,"ref_day_id":2,"item_name":"a","amount":1,"is_cash":true,)"
                    R"("created_at":"x"}])"),
       false},
      {minimal_with(R"("cross_day_refunds":[{"id":1,"ref_day_id":2,"item_name":"a","amount":1,"is_cash":1,)"
                    R"("created_at":"x","is_tip":false}])"),
       false},
      {minimal_with(R"("write_offs":[{"table_no":"1","amount":1,"reason":"","staff_id":null}])"), true},
      {minimal_with(R"("tips_by_staff":[{"staff_id":null,"staff_name":null,"session_count":1,"tip_total":1}])"), false},
      {minimal_with(R"("unknown":{"nested":[1,{"deep":null}]},"other":[{"a":1,"a":2}])"), true},
      {minimal_with(R"("total_revenue":5)"), false},
      {minimal_with(R"("extra":1,"extra":2)"), false},
      {minimal_with(R"("products":[{"name":"a","qty":1,"revenue":1,"x":1,"x":2}])"), false},
      {minimal_with(R"("seating":{"closed_sessions":1,"total_guests":2,"avg_seating_min":3,"turnover_per_table":4,)"
                    R"("closed_sessions":1})"),
       false},
      {minimal_with() + " \t\r\n", true},
      {" \n" + minimal_with(), true},
      {minimal_with() + " x", false},
      {minimal_with() + "{}", false},
      {minimal_with() + "\f", false},
      {"[]", false},
      {R"("2025-03-07")", false},
      {"", false},
  };
  // The input is the failure message, since the cases have no names.
  for (const auto& c : cases) EXPECT_EQ(end_of_day_report_from_json(c.text).has_value(), c.reads) << c.text;
}

TEST(EndOfDayJson, AQueueNumberNullOrAbsentReadsAsNoneAndIsWrittenBackAsNull) {
  // The first pass sends an explicit null and the second leaves the key out. The fragment brings
  // its own trailing comma so that both give valid JSON, and the literal braces in the template
  // are doubled for fmt.
  for (std::string_view queue : {R"("queue_no":null,)", ""}) {
    auto r = end_of_day_report_from_json(minimal_with(fmt::format(
        R"("refunds":[{{"order_local_ref":"T-1",{}"amount":5,"method":"nakit","reason":null,"scope":"full",)"
        R"("created_at":"2025-03-07T10:00:00+00:00"}}])",
        queue)));
    ASSERT_TRUE(r) << queue;
    // Guards the index below, which would be out of range on an empty list.
    ASSERT_EQ(r->refunds.size(), 1u);
    EXPECT_EQ(r->refunds[0].queue_no, std::nullopt);
    // Both inputs must give the same text, so writing a report back turns an absent key into null
    // and the integer 5 into 5.0.
    EXPECT_NE(end_of_day_report_to_json(*r).find(R"({"order_local_ref":"T-1","queue_no":null,"amount":5.0,)"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace morvika::pos
