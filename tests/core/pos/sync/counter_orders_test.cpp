/*
 * Covers orders pulled from the cloud's counter: reading their records, writing order items out as
 * JSON, and the pull and acknowledge calls. The record tests feed raw JSON text straight to the
 * readers and compare the record written back, or the error. The call tests go through a fake
 * cloud, where one unreadable order is skipped with a warning while a failing status or a body
 * that isn't JSON fails the call.
 */
#include "pos/sync/counter_orders.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "fakes/fake_cloud.hpp"
#include "pos/sync/cloud_request.hpp"
#include "pos/sync/remote_order_items.hpp"
#include "support/log_capture.hpp"

namespace morvika::pos {
namespace {

using testing::CannedResponse;

// R is deduced from the reader, so one helper serves both lines and orders. Writing the record
// back as JSON makes the defaults of absent fields visible in the comparison.
template <class R>
std::string read_text(Result<R> (*reader)(const OJson&), std::string_view text) {
  auto document = parse_json_document(text);
  if (!document) return "not JSON";
  auto record = reader(*document);
  if (!record) return "error: " + record.error().chain();
  return to_text(JsonValue<R>::write(*record));
}

TEST(CounterOrderRecords, LinesAreReadStrictlyInObjectOrArrayForm) {
  auto line = [](std::string_view text) { return read_text(read_counter_order_item, text); };
  // What both short forms must give: the object without its optional keys and the five-element
  // array. An absent menu_item_id or line_note reads as null, an absent unit_price as an empty
  // text.
  const std::string plain =
      R"({"menu_item_id":null,"name_snapshot":"Çay","qty":2,"unit_price":"","line_total":"30.00","line_note":null})";
  // Nothing is converted: qty must be an integer, so 2.5 and "2" both fail, and amounts must be
  // strings, so 30 fails. An unknown key such as `ek` is ignored, but a repeated known key is an
  // error. In array form only the sixth element may be left out, so five or six elements pass
  // while four or seven fail.
  struct Case {
    std::string text, read;
  } cases[] = {
      {R"({"name_snapshot":"Çay","qty":2,"line_total":"30.00","ek":[1]})", plain},
      {R"([null,"Çay",2,"","30.00"])", plain},
      {R"([7,"Çay",2,"15.00","30.00","az şekerli"])",
       R"({"menu_item_id":7,"name_snapshot":"Çay","qty":2,"unit_price":"15.00","line_total":"30.00","line_note":"az şekerli"})"},
      {R"([7,"Çay",2,"15.00"])", "error: invalid length 4, expected struct CounterOrderItem with 6 elements"},
      {R"([7,"Çay",2,"15.00","30.00",null,1])", "error: invalid length 7, expected fewer elements in array"},
      {R"({"name_snapshot":"Çay","qty":2.5,"line_total":"30.00"})",
       "error: invalid type: floating point `2.5`, expected i64"},
      {R"({"name_snapshot":"Çay","qty":"2","line_total":"30.00"})", "error: invalid type: string \"2\", expected i64"},
      {R"({"name_snapshot":"Çay","qty":2,"line_total":30})", "error: invalid type: integer `30`, expected a string"},
      {R"({"name_snapshot":"Çay","qty":1,"qty":2,"line_total":"1"})", "error: duplicate field `qty`"},
      {R"({"name_snapshot":"Çay","line_total":"1"})", "error: missing field `qty`"},
  };
  for (const auto& c : cases) EXPECT_EQ(line(c.text), c.read) << c.text;
}

// One unreadable line fails the whole order, with the line's own error text, so no order comes
// through with lines missing. `items` is required in both forms: an empty list passes, while a
// missing key or a six-element array does not. In array form the lines may be arrays too.
TEST(CounterOrderRecords, AnOrderFailsWithAnyOfItsLines) {
  auto order = [](std::string_view text) { return read_text(read_counter_order, text); };
  struct Case {
    std::string text, read;
  } cases[] = {
      {R"({"id":5,"order_no":12,"total":"45.00","items":[]})",
       R"({"id":5,"order_no":12,"total":"45.00","discount_total":"","note":null,"created_at":null,"items":[]})"},
      {R"([5,12,"45.00","5.00","kapıda",null,[[null,"Su",1,"","5.00"]]])",
       R"({"id":5,"order_no":12,"total":"45.00","discount_total":"5.00","note":"kapıda","created_at":null,)"
       R"("items":[{"menu_item_id":null,"name_snapshot":"Su","qty":1,"unit_price":"","line_total":"5.00",)"
       R"("line_note":null}]})"},
      {R"([5,12,"45.00","5.00","kapıda",null])",
       "error: invalid length 6, expected struct CounterOrder with 7 elements"},
      {R"({"id":5,"order_no":12,"total":"45.00"})", "error: missing field `items`"},
      {R"({"id":5,"order_no":12,"total":45.0,"items":[]})",
       "error: invalid type: floating point `45.0`, expected a string"},
      {R"({"id":5,"order_no":12,"total":"45","items":[{"name_snapshot":"Çay","qty":2.5,"line_total":"1"}]})",
       "error: invalid type: floating point `2.5`, expected i64"},
  };
  for (const auto& c : cases) EXPECT_EQ(order(c.text), c.read) << c.text;
}

TEST(RemoteOrderItems, WrittenInDeclaredOrderWithTheCloudsModifiersUntouched) {
  RemoteOrderItem item;
  item.name_snapshot = "Lahmacun";
  item.qty = 2;
  // JSON has no NaN, so this price must come out as null.
  item.unit_price = std::numeric_limits<double>::quiet_NaN();
  // The sum of these doubles is not exactly 0.3; the expected 0.30000000000000004 shows that it is
  // written without rounding.
  item.line_total = 0.1 + 0.2;
  // `price_delta` is the integer 0 here and must come out as 0, with the keys in the order they
  // came in.
  item.modifiers = {Json::parse(R"({"name":"Acılı","price_delta":0})")};
  item.service_type = "paket";
  EXPECT_EQ(write_remote_order_items({item}),
            R"([{"name_snapshot":"Lahmacun","qty":2,"unit_price":null,"line_total":0.30000000000000004,)"
            R"("line_note":null,"station":null,"status":null,"menu_item_uid":null,)"
            R"("modifiers":[{"name":"Acılı","price_delta":0}],"service_type":"paket"}])");
  EXPECT_EQ(write_remote_order_items({}), "[]");
}

class CounterOrderCalls : public ::testing::Test {
 protected:
  CounterOrderCalls() {
    config.api_base = cloud.base_url();
    config.device_token = "jeton";
  }
  testing::FakeCloud cloud;
  config::Config config;
  std::shared_ptr<HttpClient> client = http_client_sync();
};

// The id 17.0 is a floating point number, not an integer, so that order is left out and order 18
// still arrives. Comparing the complete list of warnings also proves that nothing else was logged
// at that level.
TEST_F(CounterOrderCalls, APullLeavesOutWhatCannotBeRead) {
  cloud.on("GET", "/api/v1/pos/counter-orders/pull",
           CannedResponse{200, R"({"orders":[{"id":17.0,"order_no":1,"total":"1","items":[]},)"
                               R"({"id":18,"order_no":2,"total":"9.50","items":[]}],"sayfa":1})"});
  testing::ScopedLogCapture logs;
  auto orders = fetch_counter_orders(config, *client);
  ASSERT_TRUE(orders.has_value()) << orders.error().chain();
  ASSERT_EQ(orders->size(), 1u);
  EXPECT_EQ((*orders)[0].id, 18);
  EXPECT_EQ(logs.messages(log::Level::warn),
            std::vector<std::string>{
                "tezgah siparisi cozulemedi, atlandi: invalid type: floating point `17.0`, expected i64"});
  EXPECT_EQ(cloud.requests()[0].query, "limit=25");
  EXPECT_EQ(cloud.requests()[0].header("Authorization"), "Bearer jeton");

  // A 404, a missing `orders` key and an `orders` that isn't a list all count as zero orders. Only
  // the 500 is an error in this table.
  struct Case {
    int status;
    std::string body, outcome;
  } cases[] = {
      {404, "", "0"},
      {200, "{}", "0"},
      {200, R"({"orders":{}})", "0"},
      {500, "", "error: tezgah siparisleri cekilemedi: HTTP 500"},
  };
  for (const auto& c : cases) {
    cloud.on("GET", "/api/v1/pos/counter-orders/pull", CannedResponse{c.status, c.body});
    auto got = fetch_counter_orders(config, *client);
    EXPECT_EQ(got ? std::to_string(got->size()) : "error: " + got.error().chain(), c.outcome) << c.body;
  }
  // Unlike valid JSON without a list, a 200 whose body isn't JSON must fail and not pass for an
  // empty pull.
  cloud.on("GET", "/api/v1/pos/counter-orders/pull", CannedResponse{200, "<html>"});
  EXPECT_FALSE(fetch_counter_orders(config, *client).has_value());
}

// An empty 200, a JSON object and a 404 all count as acknowledged; a 503 does not. The ids must go
// out in the order given, 18 before 4, not sorted.
TEST_F(CounterOrderCalls, TheAcknowledgementNamesThePrintedOrdersInOrder) {
  struct Case {
    CannedResponse answer;
    std::string outcome;
  } cases[] = {
      {{200, ""}, "ok"},
      {{200, R"({"ok":true})"}, "ok"},
      {{404, ""}, "ok"},
      {{503, ""}, "tezgah siparisi ack edilemedi: HTTP 503"},
      // A captive portal's page acknowledged nothing: the orders come again.
      {{200, "<html>Giriş yapın</html>", "text/html"}, "bulut yanıtı okunamadı (geçerli JSON değil)"},
  };
  for (const auto& c : cases) {
    cloud.on("POST", "/api/v1/pos/counter-orders/ack", c.answer);
    auto acked = ack_counter_orders(config, {18, 4}, *client);
    EXPECT_EQ(acked ? "ok" : acked.error().chain(), c.outcome) << c.answer.body;
  }
  EXPECT_EQ(cloud.requests()[0].body, R"({"ids":[18,4]})");
}

}  // namespace
}  // namespace morvika::pos
