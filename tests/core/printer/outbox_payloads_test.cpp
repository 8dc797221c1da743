/*
 * Checks the JSON texts built for table orders, counter sales and closed checks. Lines and
 * modifiers are tested first on their own, then inside whole payloads. Fields without a value are
 * written as null instead of being left out, and keys come out sorted, which lets some tests
 * compare the text itself. The order builders work from the structs and menu maps they are given;
 * the check-close builder also queries the database for its order count and payments.
 */
#include "printer/outbox_payloads.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <tuple>

#include "support/pos_fixture.hpp"

namespace morvika::printer {
namespace {

// Two teas at 12.5 make 25, the subtotal and total that order() sets. Only the two ids vary,
// because they decide the business and the uid.
pos::NewOrderItemInput line(std::optional<std::int64_t> menu_item_id, std::optional<std::int64_t> business_id) {
  pos::NewOrderItemInput in;
  in.menu_item_id = menu_item_id;
  in.name = "Çay";
  in.qty = 2;
  in.unit_price = 12.5;
  in.business_id = business_id;
  return in;
}

pos::Order order() {
  pos::Order o;
  o.local_order_ref = "L-7";
  o.subtotal = 25;
  o.total = 25;
  o.created_at = "2025-03-07T11:00:00+00:00";
  o.source = "pos";
  o.payment_status = "unpaid";
  return o;
}

// Where neither the menu nor the line names a business, 1 is used. A line must always end up with
// a business, while its uid may be null.
TEST(OutboxPayloads, EachLineTakesItsMenuBusinessElseItsOwnElseTheFirst) {
  MenuLookups menu{.item_uids = {{1, "u-1"}}, .modifier_uids = {{9, "m-9"}}, .item_businesses = {{1, 3}}};
  struct Case {
    std::optional<std::int64_t> menu_item_id, business_id;
    std::int64_t business;
    Json uid;
  };
  for (const auto& c : std::vector<Case>{
           {1, 2, 3, "u-1"},               // the menu's business wins over the line's
           {std::nullopt, 2, 2, nullptr},  // free text: its own business, no uid
           {std::nullopt, std::nullopt, 1, nullptr},
           {5, std::nullopt, 1, nullptr},  // a menu item the maps do not know
       }) {
    Json lines = build_order_lines_payload({line(c.menu_item_id, c.business_id)}, menu);
    EXPECT_EQ(lines.at(0).at("business_id"), c.business) << c.menu_item_id.value_or(-1);
    EXPECT_EQ(lines.at(0).at("uid"), c.uid);
    // The id is passed on even when the maps do not know it: item 5 keeps its number beside a null
    // uid. Both branches are wrapped in Json because the conditional operator needs a common type.
    EXPECT_EQ(lines.at(0).at("menu_item_id"), c.menu_item_id ? Json(*c.menu_item_id) : Json(nullptr));
  }
}

// Covers an id with a uid, an id the map lacks and no id at all; the last two both give a null
// modifier_uid, and the modifier is still sent. The price is a floating-point field, so 2 is
// written as 2.0, while qty stays an integer.
TEST(OutboxPayloads, ModifiersCarryTheirUidOnlyWhenKnown) {
  std::vector<pos::SelectedModifier> mods{{"Acı", 2, 9, 1, 1}, {"Soğansız", 0, 4, 1, 2}, {"Ekstra", 1.5, {}, {}, 1}};
  EXPECT_EQ(to_text(build_modifiers_payload(mods, {{9, "m-9"}})),
            R"([{"id":9,"modifier_uid":"m-9","name":"Acı","price_delta":2.0,"qty":1},)"
            R"({"id":4,"modifier_uid":null,"name":"Soğansız","price_delta":0.0,"qty":2},)"
            R"({"id":null,"modifier_uid":null,"name":"Ekstra","price_delta":1.5,"qty":1}])");
}

TEST(OutboxPayloads, ANewTableOrderIsWrittenWithSortedKeys) {
  pos::Session check;
  check.local_id = 4;
  check.table_id = 12;
  pos::Order o = order();
  o.customer_note = "acele";
  auto in = line(1, std::nullopt);
  in.course = 2;
  // The day comes from the argument, as the order has none set here. The customer's note appears
  // twice, at the top level and inside "order". Station "kitchen" and service type "dinein" are
  // defaults, since line() sets neither.
  std::string text = build_order_payload(check, o, {in}, "k-1", "2025-03-07", {.item_uids = {{1, "u-1"}}});
  EXPECT_EQ(text, R"({"campaign_id":null,"campaign_name":null,"created_at":"2025-03-07T11:00:00+00:00",)"
                  R"("customer_note":"acele","day":"2025-03-07","discount_total":0.0,"discount_type":null,)"
                  R"("idempotency_key":"k-1","local_session_id":4,"order":{"customer_note":"acele","items":[)"
                  R"({"business_id":1,"course":2,"line_note":null,"menu_item_id":1,"modifiers":[],"name":"Çay",)"
                  R"("qty":2,"service_type":"dinein","station":"kitchen","uid":"u-1","unit_price":12.5}],)"
                  R"("local_order_ref":"L-7","subtotal":25.0,"total":25.0},"payment_status":"unpaid",)"
                  R"("session_id":null,"session_ref":{"local":4,"server":null},"source":"pos","table_id":12})");
  // Once the server's id is known it fills both session_id and session_ref.server. The local id
  // stays, so the check can be matched by either.
  check.server_id = 88;
  auto known = parse_json(build_order_payload(check, o, {}, "k-1", "2025-03-07", {}));
  ASSERT_TRUE(known);
  EXPECT_EQ(known->at("session_id"), 88);
  EXPECT_EQ(known->at("session_ref"), (Json{{"local", 4}, {"server", 88}}));
}

TEST(OutboxPayloads, ACounterSaleCarriesItsAccountDeliveryAndPayments) {
  pos::Order o = order();
  o.source = "counter";
  o.payment_method = "hesap";
  o.queue_no = 7;
  o.day = "2025-03-07";
  // JSON has no notation for not-a-number, so the payload must carry null here, unlike the 0.0 of
  // an order without a discount.
  o.discount_applied = std::numeric_limits<double>::quiet_NaN();
  pos::CreateOrderInput sale;
  sale.items = {line(std::nullopt, 2)};
  pos::ArAccount account;
  account.local_id = 3;
  account.uid = "ar-3";
  account.name = "Ayşe";

  auto plain = parse_json(build_counter_order_payload(o, sale, "k-2", std::nullopt, {}));
  ASSERT_TRUE(plain);
  // at() throws on a missing key, so the loop also proves that the keys are present when there is
  // no account or delivery.
  for (const char* key : {"ar_account_id", "ar_account_name", "ar_account_phone", "ar_account_uid", "delivery"}) {
    EXPECT_EQ(plain->at(key), nullptr) << key;
  }
  EXPECT_EQ(plain->at("discount_total"), nullptr);  // not a finite number
  EXPECT_EQ(plain->at("queue_no"), 7);
  EXPECT_EQ(plain->at("order").at("items").at(0).at("business_id"), 2);

  sale.delivery = pos::DeliveryInfo{.name = "Ali", .address = "Moda"};
  std::string text = build_counter_order_payload(o, sale, "k-2", account, {});
  // Comparing the start of the text pins the sorted order as well as the values. The account has
  // no phone, which gives null rather than dropping the key.
  EXPECT_TRUE(text.starts_with(R"({"ar_account_id":3,"ar_account_name":"Ayşe","ar_account_phone":null,)"
                               R"("ar_account_uid":"ar-3","campaign_id":null,)"))
      << text;
  auto withDelivery = parse_json(text);
  ASSERT_TRUE(withDelivery);
  EXPECT_EQ(withDelivery->at("delivery"),
            (Json{{"address", "Moda"}, {"name", "Ali"}, {"note", nullptr}, {"phone", nullptr}}));
  EXPECT_EQ(withDelivery->at("idempotency_key"), "k-2");
  EXPECT_EQ(withDelivery->at("payment_method"), "hesap");
}

TEST(OutboxPayloads, ACheckCloseCountsLiveOrdersAndSumsPaymentsPerMethodAndProvider) {
  testing::PosFixture pos;
  pos.open_day();
  auto tea = pos.menu_item({.id = 1, .name = "Çay", .price = 12});
  auto check_id = pos.open_check(5);
  pos.send_order(check_id, {pos.line(tea)});
  pos.send_order(check_id, {pos.line(tea, 2)});
  // The void order must not count: three orders exist and order_count is 2. The check's figures,
  // filled in by hand below, match the two live ones: 12 + 24 = 36, and 3.6 service makes 39.6.
  pos.insert_order(check_id, {.lines = {pos.line(tea)}, .status = "void"});
  pos::Session check;
  check.local_id = check_id;
  check.subtotal = 36;
  check.service_charge = 3.6;
  check.total = 39.6;

  auto empty = build_session_close_payload(*pos.lock(), check, "k-3");
  // The doubled braces are fmt's escape for literal ones. {0} puts the same check id in two
  // places.
  ASSERT_TRUE(empty) << empty.error().chain();
  EXPECT_EQ(*empty,
            fmt::format(R"({{"cash_rounding_diff":0.0,"closed_at":null,"idempotency_key":"k-3","local_session_id":{0},)"
                        R"("order_count":2,"payment_breakdown":[],"service_charge":3.6,)"
                        R"("session_ref":{{"local":{0},"server":null}},"subtotal":36.0,"total":39.6}})",
                        check_id));

  // Inserted out of order on purpose: the result is sorted by method, then provider. The cash rows
  // merge into 20 + 4 = 24, while the meal card rows stay apart because their providers differ.
  // Together they make 24 + 5.6 + 10 = 39.6, the check's total.
  for (auto [method, amount, provider] :
       std::vector<std::tuple<std::string, double, std::optional<std::string>>>{{"yemek_karti", 10, "Sodexo"},
                                                                                {"nakit", 20, std::nullopt},
                                                                                {"yemek_karti", 5.6, "Multinet"},
                                                                                {"nakit", 4, std::nullopt}}) {
    ASSERT_TRUE(pos.lock()->run(
        "INSERT INTO session_payments(session_local_id, method, amount, created_at, "
        "settled_day, meal_card_provider) VALUES(?1, ?2, ?3, '2025-03-07T12:00:00+00:00', '2025-03-07', ?4)",
        check_id, method, amount, provider));
  }
  check.server_id = 91;
  check.closed_at = "2025-03-07T12:00:00+00:00";
  check.cash_rounding_diff = -0.2;
  auto paid = build_session_close_payload(*pos.lock(), check, "k-4");
  ASSERT_TRUE(paid) << paid.error().chain();
  auto json = parse_json(*paid);
  ASSERT_TRUE(json);
  EXPECT_EQ(json->at("payment_breakdown"),
            Json::parse(R"([{"amount":24.0,"meal_card_provider":null,"method":"nakit"},)"
                        R"({"amount":5.6,"meal_card_provider":"Multinet","method":"yemek_karti"},)"
                        R"({"amount":10.0,"meal_card_provider":"Sodexo","method":"yemek_karti"}])"));
  EXPECT_EQ(json->at("closed_at"), "2025-03-07T12:00:00+00:00");
  EXPECT_EQ(json->at("cash_rounding_diff"), -0.2) << "what the cash rounding took off the total";
  EXPECT_EQ(json->at("session_ref"), (Json{{"local", check_id}, {"server", 91}}));

  // With the table gone the payments query fails. The builder must then return an error, not a
  // payload with an empty breakdown, which would look like a check without payments.
  ASSERT_TRUE(pos.lock()->exec("DROP TABLE session_payments"));
  EXPECT_FALSE(build_session_close_payload(*pos.lock(), check, "k-5"));
}

}  // namespace
}  // namespace morvika::printer
