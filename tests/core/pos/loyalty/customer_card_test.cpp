/*
 * Covers turning the cloud's customer reply into a card, first from a body alone and then through
 * customer_lookup against a FakeCloud. The parsing half is lenient and puts a default where a
 * member is missing or has the wrong type. The call half is strict about the reply as a whole:
 * with status 200 it fails unless the body is empty or a JSON object. Both ask for phone 0555,
 * which the card falls back to when the reply names none.
 */
#include "pos/loyalty/customer_card.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_cloud.hpp"

namespace morvika::pos {
namespace {

using morvika::testing::CannedResponse;
using morvika::testing::FakeCloud;

constexpr std::string_view kLookupPath = "/api/v1/pos/customer-lookup";

// Text that is no JSON is swapped for an empty object here, so the bozuk row shows the card of an
// empty object, not how a lookup treats such a body.
std::string card_of(std::string_view body) {
  return to_text(customer_card_from_body(parse_json(body).value_or(Json::object()), "0555"));
}

TEST(CustomerCardFromBody, TakesTheCloudsMembersOnlyWhenTheyHaveTheirType) {
  // An orderCount of 12 is kept, while 12.0 and 9223372036854775808, one past the signed 64-bit
  // maximum, become 0. Flags stay null when absent, yet an empty object gives a full set of
  // defaults. List entries of the wrong type keep their place: the item "x" becomes a nameless one
  // with qty 1, and the order 5 becomes one with id 0 and no items.
  struct Case {
    std::string body;
    std::string expected;
  } cases[] = {
      {"bozuk", R"({"phone":"0555","name":null,"order_count":0,"last_orders":[],"flags":null})"},
      {R"({"phone":"+90 555","name":"Ayşe","orderCount":12,"flags":null})",
       R"({"phone":"+90 555","name":"Ayşe","order_count":12,"last_orders":[],"flags":null})"},
      {R"({"name":5,"orderCount":12.0,"flags":{}})",
       R"({"phone":"0555","name":null,"order_count":0,"last_orders":[],)"
       R"("flags":{"is_blacklisted":false,"require_prepaid":false,"failed_deliveries":0,"note":null}})"},
      {R"({"orderCount":9223372036854775808,"flags":{"isBlacklisted":true,"requirePrepaid":1,"failedDeliveries":2,)"
       R"("note":"Kapıda öder"}})",
       R"({"phone":"0555","name":null,"order_count":0,"last_orders":[],)"
       R"("flags":{"is_blacklisted":true,"require_prepaid":false,"failed_deliveries":2,"note":"Kapıda öder"}})"},
      {R"({"lastOrders":[{"orderId":7,"orderNo":41,"total":125.5,"createdAt":"2025-03-01T12:00:00Z",)"
       R"("items":[{"menuItemId":3,"name":"Lahmacun"},{"menuItemId":12.0,"name":"Ayran","qty":2},"x"]},5]})",
       R"({"phone":"0555","name":null,"order_count":0,"last_orders":[{"order_id":7,"order_no":41,"total":125.5,)"
       R"("created_at":"2025-03-01T12:00:00Z","items":[{"menu_item_id":3,"name":"Lahmacun","qty":1},)"
       R"({"menu_item_id":null,"name":"Ayran","qty":2},{"menu_item_id":null,"name":"","qty":1}]},)"
       R"({"order_id":0,"order_no":0,"total":0.0,"created_at":"","items":[]}],"flags":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(card_of(c.body), c.expected) << c.body;
}

class CustomerLookup : public ::testing::Test {
 protected:
  CustomerLookup() {
    config.api_base = cloud.base_url();
    config.device_token = "cihaz-anahtari";
  }
  std::string answer(int status, std::string body) {
    cloud.on("POST", std::string(kLookupPath), CannedResponse{status, std::move(body)});
    auto r = customer_lookup(config, "0555");
    return r ? to_text(*r) : "err " + r.error().chain();
  }

  FakeCloud cloud;
  config::Config config;
};

TEST_F(CustomerLookup, AsksTheCloudOnlineAndFailsWithItsWord) {
  // An empty body is an empty card; a page in the cloud's place (a captive portal) is no card at all, or a
  // customer the cloud has flagged would show as a clean first-timer.
  EXPECT_EQ(answer(200, ""), R"({"phone":"0555","name":null,"order_count":0,"last_orders":[],"flags":null})");
  EXPECT_EQ(answer(200, "<html>"), "err Müşteri kartı sorgulanamadı: bulut yanıtı okunamadı (geçerli JSON değil)");
  for (const char* not_object : {"[1,2,3]", "42", "null", R"("merhaba")"}) {
    EXPECT_EQ(answer(200, not_object), "err Müşteri kartı sorgulanamadı: bulut yanıtı okunamadı (JSON nesnesi değil)")
        << "no empty card hiding the cloud's flags";
  }
  EXPECT_EQ(cloud.requests().back().body, R"({"phone":"0555"})");
  EXPECT_EQ(cloud.requests().back().header("Authorization"), "Bearer cihaz-anahtari");
  EXPECT_EQ(answer(503, R"({"error":"Bakımdayız"})"), "err Bakımdayız");
  EXPECT_EQ(answer(404, "{}"), "err Müşteri kartı sorgulanamadı.");

  config.api_base = "";
  EXPECT_EQ(answer(200, "{}"), "err Çevrimdışı: müşteri kartı yalnızca çevrimiçiyken sorgulanabilir.");
  // One empty body, one page, four non-objects and two error statuses make eight; the offline call
  // after them added none.
  EXPECT_EQ(cloud.requests().size(), 8u);
}

}  // namespace
}  // namespace morvika::pos
