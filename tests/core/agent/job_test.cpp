/*
 * Fixes how one element of the cloud's job list becomes a job, and the exact words of the error
 * when it is refused. Both tests are tables: each text is parsed as JSON first and then given to
 * the code under test. The second table covers the fallback for refused elements, which tries to
 * recover just the id so that an answer can still be sent for it.
 */
#include "agent/job.hpp"

#include <gtest/gtest.h>

namespace morvika::agent {
namespace {

// A valid envelope around `extra` members (which come first, so a repeated key in them is seen before the
// envelope's own) and the payload `payload`.
std::string job_text(const std::string& extra, const std::string& payload = "{}", const std::string& id = "1") {
  // The comma is added only when there are extra members; otherwise the object would begin with a
  // comma and not parse.
  std::string head = extra.empty() ? "" : extra + ",";
  // The id is pasted in as raw JSON, so 123 gives a number and a quoted 123 gives a string. With
  // `"orderId":55` as the extra, the text begins `{"orderId":55,"id":1,`.
  return fmt::format(R"({{{}"id":{},"type":"order","target":"kitchen","payload":{}}})", head, id, payload);
}

Result<Job> decode_text(const std::string& text) {
  // The text must be valid JSON: a parse failure is not turned into one of the errors that the
  // table expects.
  return decode_job(parse_json(text).value());
}

// Two spellings of one field in the same object are a duplicate, while the same key written twice
// keeps the last value. An id may be a whole number or its text, with a sign, over the full signed
// 64-bit range. Outside that range the two forms fail differently: 9223372036854775808 as a number
// matches no accepted form, and as text it is "too large".
TEST(PrintJobWire, DecodingCases) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // empty: decodes, and `check` holds
    // Accepts any job, which suits the refused cases and those where decoding at all is the point.
    std::function<bool(const Job&)> check = [](const Job&) { return true; };
  } cases[] = {
      {"orderId alias", job_text(R"("orderId":55)"), "", [](const Job& j) { return j.order_id == 55; }},
      {"both order id names", job_text(R"("order_id":1,"orderId":55)"), "duplicate field `order_id`"},
      {"repeated type keeps the last", R"({"id":1,"type":"eski","type":"yeni","target":"k","payload":{}})", "",
       [](const Job& j) { return j.type == "yeni"; }},
      {"payloadJson object", R"({"id":1,"type":"t","target":"k","payloadJson":{"kind":"test"}})", "",
       [](const Job& j) { return j.payload.kind == "test"; }},
      {"payloadJson text", R"({"id":1,"type":"t","target":"k","payloadJson":"{\"kind\":\"test\"}"})",
       "invalid type: string \"{\\\"kind\\\":\\\"test\\\"}\", expected struct Payload"},
      {"payload text", R"({"id":1,"type":"t","target":"k","payload":"{}"})",
       "invalid type: string \"{}\", expected struct Payload"},
      {"both payload names", R"({"id":1,"type":"t","target":"k","payload":{},"payloadJson":{}})",
       "duplicate field `payload`"},
      {"missing payload", R"({"id":1,"type":"t","target":"k"})", "missing field `payload`"},
      {"missing target", R"({"id":1,"type":"t","payload":{}})", "missing field `target`"},
      {"id integer", job_text("", "{}", "123"), "", [](const Job& j) { return j.id == 123; }},
      {"id text", job_text("", "{}", R"("123")"), "", [](const Job& j) { return j.id == 123; }},
      {"id text with plus", job_text("", "{}", R"("+123")"), "", [](const Job& j) { return j.id == 123; }},
      {"id negative text", job_text("", "{}", R"("-5")"), "", [](const Job& j) { return j.id == -5; }},
      {"id text at the top of the range", job_text("", "{}", R"("9223372036854775807")"), "",
       [](const Job& j) { return j.id == std::numeric_limits<std::int64_t>::max(); }},
      {"id text at the bottom of the range", job_text("", "{}", R"("-9223372036854775808")"), "",
       [](const Job& j) { return j.id == std::numeric_limits<std::int64_t>::min(); }},
      {"id fraction", job_text("", "{}", "123.0"), "data did not match any variant of untagged enum StringOrNum"},
      {"id beyond the range", job_text("", "{}", "9223372036854775808"),
       "data did not match any variant of untagged enum StringOrNum"},
      {"id true", job_text("", "{}", "true"), "data did not match any variant of untagged enum StringOrNum"},
      {"id null", job_text("", "{}", "null"), "data did not match any variant of untagged enum StringOrNum"},
      {"id 12a", job_text("", "{}", R"("12a")"), "invalid digit found in string"},
      {"id leading blank", job_text("", "{}", R"(" 1")"), "invalid digit found in string"},
      {"id sign only", job_text("", "{}", R"("-")"), "invalid digit found in string"},
      {"id empty text", job_text("", "{}", R"("")"), "cannot parse integer from empty string"},
      {"id text too large", job_text("", "{}", R"("9223372036854775808")"), "number too large to fit in target type"},
      {"id text too small", job_text("", "{}", R"("-9223372036854775809")"), "number too small to fit in target type"},
      {"attempts absent", job_text(""), "", [](const Job& j) { return j.attempts == 0; }},
      {"attempts", job_text(R"("attempts":4294967295)"), "", [](const Job& j) { return j.attempts == 4294967295u; }},
      {"attempts negative", job_text(R"("attempts":-1)"), "invalid value: integer `-1`, expected u32"},
      {"attempts fraction", job_text(R"("attempts":1.5)"), "invalid type: floating point `1.5`, expected u32"},
      {"order_id null", job_text(R"("order_id":null)"), "", [](const Job& j) { return !j.order_id; }},
      {"order_id absent", job_text(""), "", [](const Job& j) { return !j.order_id; }},
      {"order_id text", job_text(R"("order_id":"55")"), "invalid type: string \"55\", expected i64"},
      {"unknown keys skipped", job_text(R"("priority":[1,{"x":null}])", R"({"extra":1,"meta":{"zone":"bahce"}})"), ""},
      {"empty payload", job_text(""), "",
       [](const Job& j) {
         // An empty payload is complete, with every part at its default. Null is not the same as
         // absent: totals may be null, but items, header and meta are refused when they are.
         const auto& p = j.payload;
         return p.kind.empty() && p.header == printer::PayloadHeader{} && p.meta == printer::PayloadMeta{} &&
                p.items.empty() && !p.note && !p.totals;
       }},
      {"null totals", job_text("", R"({"totals":null})"), "", [](const Job& j) { return !j.payload.totals; }},
      {"null items", job_text("", R"({"items":null})"), "invalid type: null, expected a sequence"},
      {"null header", job_text("", R"({"header":null})"), "invalid type: null, expected struct PayloadHeader"},
      {"null meta", job_text("", R"({"meta":null})"), "invalid type: null, expected struct PayloadMeta"},
      {"item and modifier defaults", job_text("", R"({"items":[{"modifiers":[{}]}]})"), "",
       [](const Job& j) {
         // The two quantities default differently: an item without one has 0, a modifier has 1.
         // Numbers widen in one direction only, so a line total of 10 becomes 10.0 while a
         // quantity of 2.0 is refused.
         const auto& item = j.payload.items.at(0);
         return item.qty == 0 && item.service_type == "dinein" && item.modifiers.at(0).qty == 1;
       }},
      {"item qty 2.0", job_text("", R"({"items":[{"qty":2.0}]})"), "invalid type: floating point `2.0`, expected i64"},
      {"integer line_total", job_text("", R"({"items":[{"line_total":10}]})"), "",
       [](const Job& j) { return j.payload.items.at(0).line_total == 10.0; }},
      {"unit_price text", job_text("", R"({"items":[{"unit_price":"12.50"}]})"),
       "invalid type: string \"12.50\", expected f64"},
      {"order_no number and table_no text", job_text("", R"({"meta":{"order_no":17,"table_no":"17"}})"), "",
       [](const Job& j) { return j.payload.meta.order_no == Json(17) && j.payload.meta.table_no == Json("17"); }},
      {"totals currency default", job_text("", R"({"totals":{"total":5}})"), "",
       [](const Job& j) { return j.payload.totals->currency == "TL" && j.payload.totals->total == 5.0; }},
      {"VAT line without vat", job_text("", R"({"totals":{"vat_lines":[{"rate":10,"base":100}]}})"),
       "missing field `vat`"},
      {"array forms", R"([7,"order","bar",null,["order_ticket",["Lezzet Durağı"],[],[[null,null,null,2,"Ayran"]]]])",
       "",
       [](const Job& j) {
         // A record may also come as an array, read by position: id 7, type, target "bar", a null
         // order id, then the payload. Inside the item the fourth place is the quantity 2 and the
         // fifth the name. Five of the six places are enough here; three are not.
         return j.id == 7 && j.target == "bar" && j.payload.header.restaurant == "Lezzet Durağı" &&
                j.payload.items.at(0).name == "Ayran" && j.payload.items.at(0).qty == 2;
       }},
      {"array too short", R"([7,"order","bar"])", "invalid length 3, expected struct Job with 6 elements"},
      {"not a record", R"("iş")", "invalid type: string \"iş\", expected struct Job"},
  };
  for (const auto& c : cases) {
    auto job = decode_text(c.text);
    if (c.error.empty()) {
      // Stops the test when decoding failed, since the check below would otherwise read a job that
      // is not there.
      ASSERT_TRUE(job.has_value()) << c.name << ": " << job.error().chain();
      EXPECT_TRUE(c.check(*job)) << c.name;
    } else {
      ASSERT_FALSE(job.has_value()) << c.name;
      // The whole chain is compared, so any change in wording, quoting or nesting of an error
      // fails here.
      EXPECT_EQ(job.error().chain(), c.error) << c.name;
    }
  }
}

// The id is read only from an object's own member, by the same rules as in decoding: "+8" gives 8,
// while " 1" and 1.5 give none. The array form gives none either, although 77 stands first in it.
TEST(PrintJobWire, SalvagingTheIdOfARefusedElement) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> id;
  } cases[] = {
      {R"({"id":"77","type":5})", 77},       {R"({"id":-3})", -3},
      {R"({"id":"+8","payload":"x"})", 8},   {R"([77,"order"])", std::nullopt},
      {R"({"id":1.5})", std::nullopt},       {R"({"id":" 1"})", std::nullopt},
      {R"({"type":"order"})", std::nullopt}, {R"("77")", std::nullopt},
  };
  for (const auto& c : cases) {
    Json value = parse_json(c.text).value();
    EXPECT_EQ(salvage_job_id(value), c.id) << c.text;
  }
  // Makes sure that the first case really is refused by the decoder, so the id 77 was recovered
  // from an element that could not be used as a job.
  EXPECT_FALSE(decode_job(parse_json(cases[0].text).value()).has_value());
}

}  // namespace
}  // namespace morvika::agent
