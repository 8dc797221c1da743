/*
 * Checks how JSON becomes C++ records and is written back, using two sample records, one nested in
 * the other. Each record lists its members once, in a visitor template that serves both reading
 * and writing. Argument text and file text take different parsers, which changes how repeated keys
 * and the order of members are treated. Error texts are compared word for word, in the reader's
 * own wording and in the Turkish wording for staff.
 */
#include "util/record.hpp"

#include <gtest/gtest.h>

namespace morvika {
namespace {

struct Coupon {
  std::int64_t campaign_id = 0;
  std::string campaign_name;
  std::int64_t discount_cents = 0;
  // This name appears in error texts such as "expected struct Coupon".
  static constexpr std::string_view kRecordName = "Coupon";
  template <class V>
  static void fields(V& v) {
    v.required("campaign_id", &Coupon::campaign_id);
    v.required("campaign_name", &Coupon::campaign_name);
    v.required("discount_cents", &Coupon::discount_cents);
  }
};

// Covers the kinds of member the reader knows: optional, required and defaulted, with a list, a
// nested record and a narrow integer among them.
struct Line {
  std::optional<std::int64_t> menu_item_id;
  std::string name;
  std::int64_t qty = 1;
  double unit_price = 0;
  std::vector<std::string> tags;
  std::optional<Coupon> coupon;
  std::uint16_t port = 9100;
  bool active = true;
  static constexpr std::string_view kRecordName = "Line";
  // The order of these calls matters: it is the order of the written members and the positions
  // used when the record is given as a JSON array. Moving a line changes both.
  template <class V>
  static void fields(V& v) {
    // An optional member is empty when its key is absent or null, and is written as null.
    v.optional("menu_item_id", &Line::menu_item_id);
    v.required("name", &Line::name);
    // The default stands in for an absent key only; an explicit null is refused as a wrong type.
    v.defaulted("qty", &Line::qty, 1);
    v.defaulted("unit_price", &Line::unit_price, 0.0);
    v.defaulted("tags", &Line::tags, std::vector<std::string>{});
    v.optional("coupon", &Line::coupon);
    v.defaulted("port", &Line::port, std::uint16_t{9100});
    v.defaulted("active", &Line::active, true);
  }
};

// Repeated keys are already reduced to the last one and members sorted by key when the record
// reader sees them. The text must be valid JSON, since value() is taken without a check.
Result<Line> read_args(std::string_view text) { return read_record<Line>(parse_json(text).value()); }
// This parser keeps the members in document order and lets the reader notice repeats.
Result<Line> read_file_text(std::string_view text) { return read_record<Line>(parse_json_document(text).value()); }

// Absent members are written out too, as null or their default, in declared order rather than
// sorted. A double given as the integer 12 comes back as 12.0, so it still reads as a decimal.
TEST(Record, DefaultsAndWriterKeepDeclaredOrder) {
  Line l = read_args(R"({"name":"Çay"})").value();
  EXPECT_EQ(l.qty, 1);
  EXPECT_FALSE(l.menu_item_id.has_value());
  EXPECT_EQ(to_text(write_record(l)),
            R"({"menu_item_id":null,"name":"Çay","qty":1,"unit_price":0.0,"tags":[],"coupon":null,"port":9100,"active":true})");
  Line p = read_args(R"({"name":"x","unit_price":12,"coupon":{"campaign_id":1,"campaign_name":"K","discount_cents":50}})").value();
  EXPECT_EQ(to_text(write_record(p)),
            R"({"menu_item_id":null,"name":"x","qty":1,"unit_price":12.0,"tags":[],)"
            R"("coupon":{"campaign_id":1,"campaign_name":"K","discount_cents":50},"port":9100,"active":true})");
}

// An integer member refuses any decimal, even 2.0, and a number outside its type's range:
// 9223372036854775808 is one above the largest i64. In an array the elements go by position, so
// "a" alone is tried as `menu_item_id`, and [1] ends before the required `name`.
TEST(Record, ReaderErrorTexts) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"qty":2})", "missing field `name`"},
      {R"({"name":"a","qty":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"name":"a","qty":2.0})", "invalid type: floating point `2.0`, expected i64"},
      {R"({"name":"a","qty":null})", "invalid type: null, expected i64"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string"},
      {R"({"name":"a","active":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"name":"a","port":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"name":"a","port":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"name":"a","tags":{}})", "invalid type: map, expected a sequence"},
      {R"({"name":"a","coupon":"x"})", "invalid type: string \"x\", expected struct Coupon"},
      {R"({"name":"a","coupon":{"campaign_id":1,"campaign_name":"K"}})", "missing field `discount_cents`"},
      {R"({"name":"a","qty":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      // Members are visited in byte order: `name` fails before `qty`.
      {R"({"qty":1.5,"name":7})", "invalid type: integer `7`, expected a string"},
      {R"("text")", "invalid type: string \"text\", expected struct Line"},
      {R"(["a"])", "invalid type: string \"a\", expected i64"},
      {R"([1])", "invalid length 1, expected struct Line with 8 elements"},
      {R"([1,"a",1,0,[],null,9100,true,"extra"])", "invalid length 9, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto r = read_args(c.json);
    ASSERT_FALSE(r.has_value()) << c.json;
    EXPECT_EQ(r.error().chain(), c.error) << c.json;
  }
}

// What a page's arguments are answered with: Turkish, naming the field and the element, the refused text
// escaped. Only while the staff wording is asked for: the reader's own texts come back after it.
TEST(Record, StaffWordingNamesTheFieldAndEscapesTheText) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"qty":2})", "`name` alanı eksik"},
      {R"({"name":"a","qty":1.5})", "`qty` alanı: tam sayı bekleniyordu, ondalık sayı 1.5 geldi"},
      {R"({"name":"a","port":70000})",
       "`port` alanı: 0 ile 65535 arasında bir tam sayı bekleniyordu, tam sayı 70000 geldi"},
      {R"({"name":"a","tags":["x",{}]})", "`tags` alanı: 2. öğe: metin bekleniyordu, nesne geldi"},
      {R"({"name":"a","coupon":{"campaign_id":1,"campaign_name":"K"}})", "`coupon` alanı: `discount_cents` alanı eksik"},
      {R"("x\u202e\u0007")", R"(nesne bekleniyordu, metin "x\u202e\u0007" geldi)"},
      {R"([1])", "liste 1 öğe içeriyor; en az 2 öğe gerekli"},
      {R"([1,"a",1,0,[],null,9100,true,"extra"])", "liste 9 öğe içeriyor; en fazla 8 öğe olabilir"},
  };
  {
    // The wording holds as long as this object lives. The enclosing braces end it before the last
    // check, which has to see the reader's own text again.
    record_detail::StaffWording for_staff;
    for (const auto& c : cases) {
      auto r = read_args(c.json);
      ASSERT_FALSE(r.has_value()) << c.json;
      EXPECT_EQ(r.error().chain(), c.error) << c.json;
    }
    // Only the file parser can give this error, as the argument parser has dropped the first
    // `name` by then.
    EXPECT_EQ(read_file_text(R"({"name":"a","name":"b"})").error().chain(), "`name` alanı iki kez verilmiş");
  }
  EXPECT_EQ(read_args(R"({"qty":2})").error().chain(), "missing field `name`");
}

// Keys match by exact case: "Qty" is unknown, so its text value is ignored and `qty` keeps 1. An
// array may stop after the required members; [7,"arr"] fills the first two and leaves the others
// at their defaults.
TEST(Record, ArgumentsTakeTheLastRepeatAndIgnoreUnknownKeys) {
  Line l = read_args(R"({"name":"first","name":"last","Qty":"x","menu_item_id":null,"extra":[1,{}]})").value();
  EXPECT_EQ(l.name, "last");
  EXPECT_EQ(l.qty, 1);
  Line a = read_args(R"([7,"arr"])").value();
  EXPECT_EQ(a.menu_item_id, 7);
  EXPECT_EQ(a.name, "arr");
  EXPECT_EQ(a.unit_price, 0.0);
}

// A repeated unknown key does no harm, since its values are ignored. The rule reaches into nested
// records, and there the repeat is reported before the members that are still missing.
TEST(Record, FilesRefuseARepeatedKnownKeyInDocumentOrder) {
  EXPECT_EQ(read_file_text(R"({"name":"a","name":"b"})").error().chain(), "duplicate field `name`");
  EXPECT_EQ(read_file_text(R"({"x":1,"x":2,"name":"a"})").value().name, "a");
  // Document order: the bad `qty` comes before the bad `name`.
  EXPECT_EQ(read_file_text(R"({"qty":1.5,"name":7})").error().chain(), "invalid type: floating point `1.5`, expected i64");
  EXPECT_EQ(read_file_text(R"({"name":"a","coupon":{"campaign_id":1,"campaign_id":2}})").error().chain(),
            "duplicate field `campaign_id`");
}

// JSON has no NaN or infinity, so both are written as null. A whole double keeps ".0" to stay
// distinct from an integer.
TEST(Json, DecimalsAndParseErrors) {
  EXPECT_EQ(format_decimal(12.0), "12.0");
  EXPECT_EQ(format_decimal(0.1), "0.1");
  EXPECT_EQ(format_decimal(-3.25), "-3.25");
  EXPECT_EQ(format_decimal(std::nan("")), "null");
  EXPECT_EQ(to_text(OJson{{"a", std::numeric_limits<double>::infinity()}}), R"({"a":null})");
  EXPECT_EQ(to_text(parse_json(R"({"b":1,"a":2})").value()), R"({"a":2,"b":1})");
  // The line break puts the broken literal on the second line, which the message has to name.
  auto bad = parse_json("{\"a\":\n  tru}");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message().find("line 2"), std::string::npos) << bad.error().message();
  EXPECT_FALSE(parse_json_document("[1,").has_value());
}

}  // namespace
}  // namespace morvika
