/*
 * Checks how stored orders come back from SQLite: the full order with its lines and refunded sum,
 * the JSON held in two text columns, and small lookups by id. Where rows are needed, the fixture
 * or raw SQL writes them first and the reads then run under a guard from the same fixture. The
 * reads answer a missing row in different ways, some with an error and some with zero or an empty
 * value, and the tests pin which.
 */
#include "pos/orders/order_read.hpp"

#include <gtest/gtest.h>

#include "support/pos_fixture.hpp"

namespace morvika::pos {
namespace {

using testing::PosFixture;
using testing::StoredOrder;

class OrderRead : public ::testing::Test {
 protected:
  // Item 1 has a uid but names no business; item 2 names a business but has no uid. The id-map
  // test below needs both gaps.
  OrderRead() {
    pos.menu_item({.id = 1, .name = "Çay", .price = 12, .uid = "uid-cay"});
    pos.menu_item({.id = 2, .name = "Tost", .price = 45, .business_id = 3});
    check = pos.open_check(4);
  }
  // The guard is a temporary that ends with this statement, so the tests call sql() before taking
  // a guard of their own. A failed ASSERT_TRUE leaves only this helper, and the calling test runs
  // on.
  void sql(std::string_view text) { ASSERT_TRUE(pos.lock()->exec(text)) << text; }

  PosFixture pos;
  std::int64_t check = 0;
};

TEST_F(OrderRead, OrderWithItsLinesVoidOnesIncludedAndItsRefunds) {
  // Three at 12 and one at 45 give the subtotal 81, and the discount of 2.5 leaves 78.5. Voiding
  // the first line below does not touch the order row, and the read returns its sums as stored.
  auto id = pos.insert_order(check, {.lines = {pos.line(1, 3), pos.line(2, 1)}, .discount_applied = 2.5});
  // The refunds name order 1 literally, which relies on this being the first order in a fresh
  // store. Its 1250 and 250 cents make 15; the 9999 belongs to order 2 and must stay out.
  sql(R"(UPDATE order_items SET status = 'void', qty = 0, line_total = 0 WHERE name_snapshot = 'Çay';
         UPDATE orders SET customer_note = 'acele', discount_type = 'tutar', campaign_id = 7, campaign_name = 'Happy',
           server_id = 900, queue_no = NULL;
         INSERT INTO refunds(order_local_id, day, created_at, amount_cents, method, scope) VALUES
           (1, '2025-03-07', '2025-03-07T12:00:00+00:00', 1250, 'nakit', 'partial'),
           (1, '2025-03-07', '2025-03-07T12:05:00+00:00', 250, 'kart', 'partial'),
           (2, '2025-03-07', '2025-03-07T12:05:00+00:00', 9999, 'kart', 'full');)");
  auto db = pos.lock();
  auto o = order_get(*db, id);
  ASSERT_TRUE(o) << o.error().chain();
  EXPECT_EQ(o->local_id, id);
  EXPECT_EQ(o->server_id, 900);
  EXPECT_EQ(o->local_order_ref, "POS-0001");
  EXPECT_EQ(o->status, "sent");
  EXPECT_DOUBLE_EQ(o->subtotal, 81);
  EXPECT_DOUBLE_EQ(o->total, 78.5);
  EXPECT_EQ(o->currency, "TRY");
  EXPECT_EQ(o->customer_note, "acele");
  EXPECT_EQ(o->discount_type, "tutar");
  EXPECT_DOUBLE_EQ(o->discount_applied, 2.5);
  EXPECT_EQ(o->campaign_id, 7);
  EXPECT_EQ(o->campaign_name, "Happy");
  EXPECT_EQ(o->queue_status, "beklemede");
  EXPECT_FALSE(o->delivery);
  EXPECT_DOUBLE_EQ(o->refunded_total, 15);
  ASSERT_EQ(o->items.size(), 2u);
  EXPECT_EQ(o->items[0].name_snapshot, "Çay");
  EXPECT_EQ(o->items[0].status, "void");
  EXPECT_EQ(o->items[1].name_snapshot, "Tost");
  EXPECT_EQ(o->items[1].status, "pending");
  EXPECT_EQ(o->items[1].course, 1);
  EXPECT_EQ(o->items[1].service_type, "dinein");
  EXPECT_LT(o->items[0].local_id, o->items[1].local_id);

  // An unknown id is an error for the whole order but a plain 0 for the refund sum, so that 0 does
  // not prove the order exists.
  EXPECT_EQ(order_get(*db, 99).error().chain(), "siparis bulunamadi: 99");
  EXPECT_DOUBLE_EQ(order_refunded_total(*db, 99).value(), 0);
}

TEST_F(OrderRead, StoredJsonThatDoesNotReadIsNoModifiersAndNoDelivery) {
  auto id = pos.insert_order(check, {.lines = {pos.line(1)}});
  // Each text goes into both columns, so one row shows what the list reader and the object reader
  // make of it. An empty object is a delivery with no fields set, yet no modifier list. A repeated
  // key, a missing name or a price given as text empties the list; a lone name gets price 0 and
  // qty 1, and an unknown key is ignored.
  struct Case {
    std::string stored;
    std::vector<SelectedModifier> modifiers;
    std::optional<DeliveryInfo> delivery;
  } cases[] = {
      {"not json", {}, std::nullopt},
      {"{}", {}, DeliveryInfo{}},
      {R"({"name":"a","name":"b"})", {}, std::nullopt},
      {R"({"phone":5})", {}, std::nullopt},
      {R"([{"price_delta":1}])", {}, std::nullopt},
      {R"([{"name":"a","name":"b"}])", {}, std::nullopt},
      {R"([{"name":"Limon","price_delta":"1"}])", {}, std::nullopt},
      {R"([{"name":"Limon"}])", {{"Limon", 0, std::nullopt, std::nullopt, 1}}, std::nullopt},
      {R"([{"name":"Acı","price_delta":2.5,"id":4,"menu_item_id":null,"qty":3,"extra":true}])",
       {{"Acı", 2.5, 4, std::nullopt, 3}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    {
      // The inner block releases this guard before the read below takes its own.
      auto db = pos.lock();
      ASSERT_TRUE(db->run("UPDATE order_items SET modifiers_json = ?1", c.stored));
      ASSERT_TRUE(db->run("UPDATE orders SET delivery_json = ?1", c.stored));
    }
    auto db = pos.lock();
    auto o = order_get(*db, id);
    ASSERT_TRUE(o) << c.stored << ": " << o.error().chain();
    EXPECT_EQ(o->items.at(0).modifiers, c.modifiers) << c.stored;
    EXPECT_EQ(o->delivery, c.delivery) << c.stored;
  }

  auto db = pos.lock();
  ASSERT_TRUE(db->run("UPDATE orders SET delivery_json = ?1",
                      delivery_to_json(DeliveryInfo{"Ayşe", "0555", std::nullopt, "zil bozuk"})));
  EXPECT_EQ(order_get(*db, id)->delivery, (DeliveryInfo{"Ayşe", "0555", std::nullopt, "zil bozuk"}));
}

TEST_F(OrderRead, StoredFormsOfModifiersAndDelivery) {
  EXPECT_EQ(modifiers_to_json({}), "[]");
  EXPECT_EQ(modifiers_to_json({{"Limonlu", 0.5, 4, std::nullopt, 1}, {"Acı", 0, std::nullopt, 9, 2}}),
            R"([{"name":"Limonlu","price_delta":0.5,"id":4,"menu_item_id":null,"qty":1},)"
            R"({"name":"Acı","price_delta":0.0,"id":null,"menu_item_id":9,"qty":2}])");
  EXPECT_EQ(delivery_to_json(DeliveryInfo{"Ayşe", std::nullopt, "Çarşı 4", std::nullopt}),
            R"({"name":"Ayşe","phone":null,"address":"Çarşı 4","note":null})");
}

TEST_F(OrderRead, AValueOfTheWrongKindInARequiredColumnFailsTheRead) {
  auto id = pos.insert_order(check, {.lines = {pos.line(1)}});
  // SQLite can keep text in a numeric column, so such a row can exist. Unlike unreadable JSON, it
  // must fail the read and name the column.
  sql("UPDATE orders SET local_order_no = 'yedi'");
  auto db = pos.lock();
  auto o = order_get(*db, id);
  ASSERT_FALSE(o);
  EXPECT_NE(o.error().chain().find("local_order_no"), std::string::npos) << o.error().chain();
}

TEST_F(OrderRead, SmallLookups) {
  auto id = pos.insert_order(check, {.lines = {pos.line(2, 2)}});
  auto db = pos.lock();
  EXPECT_EQ(order_create_idem_key_get(*db, id).value(), std::nullopt);
  EXPECT_EQ(order_create_idem_key_get(*db, 99).value(), std::nullopt);
  ASSERT_TRUE(order_create_idem_key_set(*db, id, "key-1"));
  EXPECT_EQ(order_create_idem_key_get(*db, id).value(), "key-1");

  EXPECT_EQ(order_updated_rev_get(*db, 99).value(), 0);
  ASSERT_TRUE(db->run("UPDATE orders SET updated_rev = 3 WHERE local_id = ?1", id));
  EXPECT_EQ(order_updated_rev_get(*db, id).value(), 3);

  EXPECT_DOUBLE_EQ(order_subtotal_get(*db, id).value(), 90);
  EXPECT_EQ(order_subtotal_get(*db, 99).error().chain(), "siparis bulunamadi: 99");
}

TEST_F(OrderRead, IdMapsHoldOnlyTheRowsThatHaveTheValue) {
  sql(R"(INSERT INTO menu_modifier_groups(id, name) VALUES (1, 'Ekler');
         INSERT INTO menu_modifiers(id, group_id, name, uid) VALUES (5, 1, 'Limon', 'mod-5'), (6, 1, 'Nane', NULL);)");
  auto db = pos.lock();
  // Item 2 has a NULL uid and 77 does not exist; both are simply absent from the map, so callers
  // must expect missing keys.
  EXPECT_EQ(menu_item_uids(*db, {1, 2, 77}).value(), (std::map<std::int64_t, std::string>{{1, "uid-cay"}}));
  EXPECT_EQ(menu_modifier_uids(*db, {6, 5}).value(), (std::map<std::int64_t, std::string>{{5, "mod-5"}}));
  EXPECT_EQ(menu_item_business_ids(*db, {2, 1, 2}).value(), (std::map<std::int64_t, std::int64_t>{{1, 1}, {2, 3}}));

  // An empty list must not touch the database at all: with the tables gone it still answers.
  ASSERT_TRUE(db->exec("ALTER TABLE menu_items RENAME TO menu_items_gone"));
  EXPECT_TRUE(menu_item_uids(*db, {}).value().empty());
  EXPECT_TRUE(menu_item_business_ids(*db, {}).value().empty());
  // The counterpart to the two empty lists: a single id does reach the renamed table and fails.
  EXPECT_FALSE(menu_item_uids(*db, {1}));
}

}  // namespace
}  // namespace morvika::pos
