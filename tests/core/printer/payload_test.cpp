/*
 * Checks how JSON text becomes a Payload, and with which words bad input is refused. The reader is
 * lenient about what is absent or unknown: missing keys take defaults and unknown ones are
 * skipped. It is strict about what it knows, with no conversion between types and no duplicate
 * keys. Successful reads go through read_ok; refusals call payload_from_json_text directly and
 * compare the whole error chain.
 */
#include "printer/payload.hpp"

#include <gtest/gtest.h>

namespace morvika::printer {
namespace {

// EXPECT does not stop the test, so a failed read is recorded with its text and error, and the
// caller goes on with an empty Payload.
Payload read_ok(std::string_view text) {
  auto p = payload_from_json_text(text);
  EXPECT_TRUE(p.has_value()) << text << ": " << (p ? "" : p.error().chain());
  return p ? *p : Payload{};
}

TEST(PayloadReader, AnEmptyObjectIsAnEmptyDocument) {
  EXPECT_EQ(read_ok("[]"), Payload{});
  Payload p = read_ok("{}");
  EXPECT_EQ(p, Payload{});
  EXPECT_EQ(p.kind, "");
  EXPECT_FALSE(p.header.restaurant || p.header.address || p.meta.order_no || p.note || p.totals);
  EXPECT_TRUE(p.items.empty());
}

// The defaults differ by type: a missing qty is 0 on an item but 1 on a modifier. A missing
// line_total stays empty instead of becoming 0.
TEST(PayloadReader, AbsentKeysTakeTheirDefaults) {
  Payload p = read_ok(R"({"kind":"bill","items":[{"name":"Ayran","modifiers":[{"name":"Buzlu"}]}],
                         "totals":{"vat_lines":[{"rate":10,"base":9.09,"vat":0.91}]},"extra":[1,2]})");
  ASSERT_EQ(p.items.size(), 1u);
  const PayloadItem& item = p.items[0];
  EXPECT_EQ(item.qty, 0);
  EXPECT_EQ(item.line_total, std::nullopt);
  EXPECT_EQ(item.service_type, "dinein");
  EXPECT_TRUE(item.allergens.empty());
  ASSERT_EQ(item.modifiers.size(), 1u);
  EXPECT_EQ(item.modifiers[0].qty, 1);
  EXPECT_EQ(item.modifiers[0].price_delta, 0.0);
  ASSERT_TRUE(p.totals);
  EXPECT_EQ(p.totals->currency, "TL");
  EXPECT_EQ(p.totals->total, 0.0);
  EXPECT_EQ(p.totals->vat_lines, (std::vector<VatLine>{{10, 9.09, 0.91}}));
}

// The value is kept as it came and turned into text later. Strings lose their quotes, so 42 and
// "42" read the same; null and a missing key both give an empty text, and an array comes out as
// compact JSON.
TEST(PayloadReader, OrderAndTableNumbersAreAnyValue) {
  struct Case {
    const char* json;
    std::string text;
  } cases[] = {
      {R"({"meta":{"order_no":42}})", "42"},
      {R"({"meta":{"order_no":"42"}})", "42"},
      {R"({"meta":{"order_no":"A-12"}})", "A-12"},
      {R"({"meta":{"order_no":true}})", "true"},
      {R"({"meta":{"order_no":null}})", ""},
      {R"({"meta":{}})", ""},
      {R"({"meta":{"order_no":[1,"b"]}})", R"([1,"b"])"},
      {R"({"meta":{"order_no":-7}})", "-7"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_value_text(read_ok(c.json).meta.order_no), c.text) << c.json;
  EXPECT_EQ(json_value_text(read_ok(R"({"meta":{"table_no":12}})").meta.table_no), "12");
}

// Values are matched by position, so reordering a struct's fields would change what such arrays
// mean. Arrays and objects can be mixed, as meta shows, and a short array leaves the remaining
// fields at their defaults: this one ends before note.
TEST(PayloadReader, RecordsMayComeAsArraysInDeclaredOrder) {
  Payload p = read_ok(R"(["bill", ["Lokanta", null], {"table_no": 3}, [[1, "A", "Mutfak", 2, "Kola", 20, 40]]])");
  EXPECT_EQ(p.kind, "bill");
  EXPECT_EQ(p.header.restaurant, "Lokanta");
  EXPECT_EQ(p.header.address, std::nullopt);
  ASSERT_EQ(p.items.size(), 1u);
  EXPECT_EQ(p.items[0].business_id, 1);
  EXPECT_EQ(p.items[0].qty, 2);
  EXPECT_EQ(p.items[0].name, "Kola");
  EXPECT_EQ(p.items[0].line_total, 40.0);
  EXPECT_EQ(p.note, std::nullopt);
}

TEST(PayloadReader, NegativeQuantitiesAndNullLineTotalsAreRead) {
  Payload p = read_ok(R"({"items":[{"qty":-1,"line_total":null}]})");
  EXPECT_EQ(p.items[0].qty, -1);
  EXPECT_EQ(p.items[0].line_total, std::nullopt);
}

// Numbers are neither truncated nor parsed from strings, and null is refused where the field is
// not optional. A VAT line is the exception to the defaults: base and vat must be there. The outer
// array has six positions, so a seventh value is an error instead of being ignored like an unknown
// key.
TEST(PayloadReader, Refusals) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"items":[{"qty":1.5}]})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"totals":{"vat_lines":[{"rate":10,"base":9.09}]}})", "missing field `vat`"},
      {R"({"totals":{"vat_lines":[{"rate":10,"vat":1}]}})", "missing field `base`"},
      {R"({"kind":"bill","kind":"test"})", "duplicate field `kind`"},
      {R"({"items":[{"name":"a","name":"b"}]})", "duplicate field `name`"},
      {R"({"kind":5})", "invalid type: integer `5`, expected a string"},
      {R"({"header":null})", "invalid type: null, expected struct PayloadHeader"},
      {R"({"items":{}})", "invalid type: map, expected a sequence"},
      {R"({"items":[{"allergens":"fistik"}]})", "invalid type: string \"fistik\", expected a sequence"},
      {R"({"meta":{"session_id":"9"}})", "invalid type: string \"9\", expected i64"},
      {R"({"totals":{"total":"45"}})", "invalid type: string \"45\", expected f64"},
      {R"({"totals":{"currency":null}})", "invalid type: null, expected a string"},
      {R"(["", {}, {}, [], null, null, 1])", "invalid length 7, expected fewer elements in array"},
      {R"("bill")", "invalid type: string \"bill\", expected struct Payload"},
  };
  for (const auto& c : cases) {
    auto p = payload_from_json_text(c.json);
    ASSERT_FALSE(p.has_value()) << c.json;
    EXPECT_EQ(p.error().chain(), c.error) << c.json;
  }
}

// Skipping works inside nested records too, as "waiter" in meta shows, and the known keys around
// an unknown one are still read.
TEST(PayloadReader, UnknownKeysAreIgnoredWhateverTheirValue) {
  Payload p =
      read_ok(R"({"kind":"test","printer":{"x":[null]},"meta":{"waiter":"Ali","datetime":"01.02.2025 10:00"}})");
  EXPECT_EQ(p.kind, "test");
  EXPECT_EQ(p.meta.datetime, "01.02.2025 10:00");
}

}  // namespace
}  // namespace morvika::printer
