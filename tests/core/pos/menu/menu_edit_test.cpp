/*
 * Checks who may edit the menu, which business an item goes to, and how an edit reaches the sync
 * queue. The queue tests write a menu row with SQL and then call menu_outbox_upsert, which raises
 * the row's revision and stores its current state as a JSON payload; pending() reads those
 * payloads back. The row must hold its new values before that call, as the payload is built from
 * the table. The clock is fixed and the store's lock is held for the life of each test.
 */
#include "pos/menu/menu_edit.hpp"

#include <gtest/gtest.h>

#include "pos/store/meta.hpp"
#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"
#include "util/json.hpp"

namespace morvika::pos {
namespace {

std::string outcome(const Status& s) {
  return s ? "pass" : s.error().chain();
}

class MenuEdit : public ::testing::Test {
 protected:
  void sql(std::string_view text) { ASSERT_TRUE(db->exec(text)) << text; }

  struct Queued {
    std::string entity_type, idempotency_key;
    std::int64_t entity_local_id = 0;
    Json payload;
  };
  std::vector<Queued> pending() {
    std::vector<Queued> out;
    auto st = db->query(
                    "SELECT entity_type, entity_local_id, idempotency_key, payload_json FROM sync_queue "
                    "WHERE operation = 'menu.upsert' AND synced_at IS NULL ORDER BY id")
                  .value();
    while (st.step().value()) {
      // Columns 2 and 1 are read out of order because Queued declares its two strings ahead of the
      // id.
      out.push_back({st.get<std::string>(0), st.get<std::string>(2), st.get<std::int64_t>(1),
                     parse_json(st.get<std::string>(3)).value()});
    }
    return out;
  }

  testing::ScopedClock clock{testing::test_instant()};
  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
};

TEST_F(MenuEdit, TheGuardWantsAManagerWhileStaffExistAndTheCapabilityOn) {
  EXPECT_EQ(outcome(ensure_menu_edit(*db)), "pass");
  // Of the two texts tried, false leaves the capability on and 0 turns it off.
  ASSERT_TRUE(meta_set(*db, "cap_menu_edit", "false"));
  EXPECT_EQ(outcome(ensure_menu_edit(*db)), "pass");
  ASSERT_TRUE(meta_set(*db, "cap_menu_edit", "0"));
  EXPECT_EQ(outcome(ensure_menu_edit(*db)), "Bu işlem için yetkiniz yok (menü düzenleme kapalı)");

  std::int64_t cashier = testing::insert_staff_row(*db, "Ali", "kasiyer", "x");
  std::int64_t manager = testing::insert_staff_row(*db, "Mert", "yonetici", "y");
  // The capability is still 0 here, so these messages show the order of the checks once staff
  // exist: a login first, then the role, and the capability last, where just the manager gets to.
  EXPECT_EQ(outcome(ensure_menu_edit(*db)), "önce yönetici PIN'i ile giriş yapın");
  ASSERT_TRUE(meta_set(*db, "active_staff_id", std::to_string(cashier)));
  EXPECT_EQ(outcome(ensure_menu_edit(*db)), "bu işlem için yönetici yetkisi gerekir");
  ASSERT_TRUE(meta_set(*db, "active_staff_id", std::to_string(manager)));
  EXPECT_EQ(outcome(ensure_menu_edit(*db)), "Bu işlem için yetkiniz yok (menü düzenleme kapalı)");
  ASSERT_TRUE(meta_set(*db, "cap_menu_edit", "1"));
  EXPECT_EQ(outcome(ensure_menu_edit(*db)), "pass");
}

TEST_F(MenuEdit, AnItemBelongsToAGivenActiveBusinessOrTheDefaultOneWhileOnlyOneIsActive) {
  sql("INSERT INTO businesses(id, name, short_code, color, is_active, sort_order, updated_at) "
      "VALUES(2, 'Kahve', 'K', '#111111', 0, 1, '2025-01-01T00:00:00+00:00')");
  constexpr const char* kChoose = "ürünün hangi işletmeye ait olduğu seçilmeli — satış ekranında bu seçim yapılamaz";
  // No id, 0 and -4 all count as no choice given, and business 1 is then taken as long as it is
  // the one active business. An id above zero is looked up instead: 2 while inactive, and 7, which
  // has no row, get the same error.
  struct Case {
    bool second_active;
    std::optional<std::int64_t> given;
    std::string expected;
  } cases[] = {
      {false, std::nullopt, "1"},
      {false, 0, "1"},
      {false, -4, "1"},
      {false, 1, "1"},
      {false, 2, "işletme bulunamadı veya pasif: 2"},
      {false, 7, "işletme bulunamadı veya pasif: 7"},
      {true, std::nullopt, kChoose},
      {true, 0, kChoose},
      {true, 2, "2"},
  };
  for (const auto& c : cases) {
    // Set anew for each row, so no row leans on the one before it.
    ASSERT_TRUE(db->run("UPDATE businesses SET is_active = ?1 WHERE id = 2", c.second_active ? 1 : 0));
    auto r = menu_item_business_resolve(*db, c.given);
    EXPECT_EQ(r ? std::to_string(*r) : r.error().chain(), c.expected) << c.given.value_or(-99);
  }
}

TEST_F(MenuEdit, AFreshCategoryGetsAUidAndRevisionTwoWithSortedPayloadKeys) {
  sql("INSERT INTO menu_categories(id, name, station, sort_order, is_active) VALUES(3, 'İçecek', NULL, 2, 1)");
  ASSERT_TRUE(menu_outbox_upsert(*db, "menu_categories", 3, kMenuKindCategory, false));

  auto row = db->query("SELECT uid, rev, updated_at, source, deleted FROM menu_categories WHERE id = 3").value();
  ASSERT_TRUE(row.step().value());
  auto [uid, rev, updated_at, source, deleted] = row.row<std::string, std::int64_t, std::string, std::string, bool>();
  // 36 characters is the length of a UUID in its usual text form; the row was inserted without a
  // uid, so the call had to make one.
  EXPECT_EQ(uid.size(), 36u);
  EXPECT_EQ(rev, 2);
  EXPECT_EQ(updated_at, "2025-03-07T11:05:00+00:00");
  EXPECT_EQ(source, "pos");
  EXPECT_FALSE(deleted);

  auto queued = pending();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].entity_type, "category");
  EXPECT_EQ(queued[0].entity_local_id, 3);
  EXPECT_EQ(queued[0].idempotency_key, "category:" + uid + ":2") << "the row's key names its kind";
  // The stored text is compared raw, because parsing and printing it again could change the key
  // order under test. Its own idempotency_key is the uid and revision, without the kind that the
  // queue row's key starts with.
  std::string text = db->query_value<std::string>("SELECT payload_json FROM sync_queue").value().value();
  EXPECT_EQ(text, R"({"data":{"is_active":true,"name":"İçecek","sort_order":2,"station":null},"deleted":false,)"
                  R"("idempotency_key":")" +
                      uid + R"(:2","kind":"category","rev":2,"uid":")" + uid +
                      R"(","updated_at":"2025-03-07T11:05:00+00:00"})");
}

TEST_F(MenuEdit, RepeatedEditsLeaveOnePendingRowWithTheLatestStateAndRisingRevision) {
  sql("INSERT INTO menu_categories(id, name, uid) VALUES(1, 'Ana', 'cat-uid'), (2, 'Yan', NULL)");
  sql("INSERT INTO menu_items(id, category_id, name, price, companions_json, business_id) "
      "VALUES(5, 1, 'Menü', 45, '[{\"menu_item_uid\":\"x\"}]', 1), (6, 2, 'Tost', 20.5, 'bozuk{', 1), "
      "(7, 99, 'Su', 5, NULL, 1), (8, NULL, 'Çay', 0, '', 1)");
  // Three edits take the revision from 1 through 2 and 3 to 4, and the pending row is brought up
  // to date each time, leaving one row with price 48.
  for (double price : {46.0, 47.0, 48.0}) {
    ASSERT_TRUE(db->run("UPDATE menu_items SET price = ?1 WHERE id = 5", price));
    ASSERT_TRUE(menu_outbox_upsert(*db, "menu_items", 5, kMenuKindItem, false));
  }
  auto queued = pending();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].payload.at("rev"), 4);
  EXPECT_EQ(queued[0].payload.at("idempotency_key"), queued[0].payload.at("uid").get<std::string>() + ":4");
  EXPECT_EQ(to_text(queued[0].payload.at("data")),
            R"({"business_id":1,"category_id":1,"category_uid":"cat-uid","companions":[{"menu_item_uid":"x"}],)"
            R"("companions_json":"[{\"menu_item_uid\":\"x\"}]","is_available":true,"is_box_menu":false,)"
            R"("name":"Menü","no_solo_ticket":false,"price":48.0,"sort_order":0})");

  // A category without a uid, a category id naming no row, no category at all; text that is not JSON.
  for (std::int64_t id : {6, 7, 8}) ASSERT_TRUE(menu_outbox_upsert(*db, "menu_items", id, kMenuKindItem, true));
  // Item 5 is still waiting at index 0, so items 6, 7 and 8 follow at 1, 2 and 3. Where the
  // companions cannot be parsed or the category id names no row, the raw text or id still goes out
  // beside a null.
  queued = pending();
  ASSERT_EQ(queued.size(), 4u);
  auto data = [&](std::size_t i) { return queued[i].payload.at("data"); };
  EXPECT_TRUE(queued[1].payload.at("deleted").get<bool>());
  EXPECT_EQ(data(1).at("category_uid"), nullptr);
  EXPECT_EQ(data(1).at("companions"), nullptr);
  EXPECT_EQ(data(1).at("companions_json"), "bozuk{");
  EXPECT_EQ(data(1).at("price"), 20.5);
  EXPECT_EQ(data(2).at("category_id"), 99);
  EXPECT_EQ(data(2).at("category_uid"), nullptr);
  EXPECT_EQ(data(2).at("companions_json"), nullptr);
  EXPECT_EQ(data(3).at("category_id"), nullptr);
  EXPECT_EQ(data(3).at("companions"), nullptr);
  // Deleting sets a mark and keeps the row in its table.
  EXPECT_EQ(db->query_value<std::int64_t>("SELECT deleted FROM menu_items WHERE id = 8").value(), 1);
}

TEST_F(MenuEdit, ModifiersAreQueuedButGroupsAndUnknownRowsAreRefused) {
  sql("INSERT INTO menu_modifiers(id, group_id, name, price_delta, is_default, sort_order) VALUES(4, 2, 'Acı', 1.5, 1, "
      "3)");
  ASSERT_TRUE(menu_outbox_upsert(*db, "menu_modifiers", 4, "modifier", false));
  EXPECT_EQ(to_text(pending().at(0).payload.at("data")),
            R"({"group_id":2,"is_default":true,"name":"Acı","price_delta":1.5,"sort_order":3})");

  // Groups are turned away by table name, item 9 because it has no row; neither adds to the queue,
  // which still holds just the modifier.
  EXPECT_EQ(outcome(menu_outbox_upsert(*db, "menu_modifier_groups", 1, "group", false)),
            "gecersiz tablo: menu_modifier_groups");
  EXPECT_EQ(outcome(menu_outbox_upsert(*db, "menu_items", 9, kMenuKindItem, false)), "menu_items satiri bulunamadi: 9");
  EXPECT_EQ(pending().size(), 1u);
}

}  // namespace
}  // namespace morvika::pos
