/*
 * Tests the commands that edit the menu and those that fetch its pictures. An edit changes the
 * menu tables and puts a menu.upsert row with a rising revision in the sync queue; the tests check
 * the answer, the tables and the queue together, since the two writes must succeed or fail as one.
 * The picture tests add a recording emitter and put files in the image cache, then warm the
 * pictures and wait for the workers to be idle before they look at the events. A picture's path is
 * answered only after a warm-up has recorded it.
 */
#include <gtest/gtest.h>

#include "app/command_fixture.hpp"
#include "commands/common.hpp"
#include "config/paths.hpp"
#include "fakes/fake_cloud.hpp"
#include "fakes/null_sink.hpp"
#include "fakes/recording_emitter.hpp"
#include "pos/images/image_url.hpp"
#include "pos/store/meta.hpp"
#include "support/image_rules.hpp"
#include "support/staff_fixture.hpp"

namespace morvika::app {
namespace {

namespace fs = std::filesystem;

// Helpers for reading and changing the database behind the commands, with the clock held still so
// that times do not vary between runs.
class MenuCommands : public testing::CommandFixture {
 protected:
  // ASSERT_TRUE leaves only this helper when a statement fails; the test itself goes on, with the
  // failure recorded.
  void sql(std::string_view text) { ASSERT_TRUE(lock()->exec(text)) << text; }
  std::optional<std::string> meta(std::string_view key) { return pos::meta_get(*lock(), key); }
  // A query without a value gives -1, which cannot be mistaken for a count of 0.
  std::int64_t count(std::string_view query) { return lock()->query_value<std::int64_t>(query).value().value_or(-1); }
  // Adds an active business with id 2 beside business 1, which items get by default while it is
  // the only choice.
  void second_business() {
    sql("INSERT INTO businesses(id, name, short_code, color, is_active, sort_order, updated_at) "
        "VALUES(2, 'Kahve', 'K', '#111111', 1, 1, '2025-01-01T00:00:00+00:00')");
  }
  // The unsent menu.upsert rows as (entity, id, rev, deleted).
  std::vector<std::string> queued() {
    std::vector<std::string> out;
    // The lock is held until the function returns, and the statement, declared after it, is
    // destroyed first. Calling another helper that locks from inside the loop has to be avoided.
    auto db = lock();
    auto st = db->query(
                    "SELECT entity_type, entity_local_id, payload_json FROM sync_queue "
                    "WHERE operation = 'menu.upsert' AND synced_at IS NULL ORDER BY id")
                  .value();
    // Rows come in the order of their queue ids, so an entity whose pending row is rewritten in
    // place keeps its position.
    while (st.step().value()) {
      Json p = parse_json(st.get<std::string>(2)).value();
      // A deletion reads like category 1 rev 4 deleted, and any other change like item 1 rev 6.
      out.push_back(fmt::format("{} {} rev {}{}", st.get<std::string>(0), st.get<std::int64_t>(1),
                                p.at("rev").get<std::int64_t>(), p.at("deleted").get<bool>() ? " deleted" : ""));
    }
    return out;
  }

  testing::ScopedClock clock{testing::test_instant()};
};

TEST_F(MenuCommands, CategoriesAreCreatedChangedAndDeleted) {
  // The name is trimmed and an empty station becomes null. The update below shows that a station
  // with text keeps its surrounding spaces.
  EXPECT_EQ(call("pos_menu_create_category", Json{{"input", {{"name", "  İçecek \t"}, {"station", ""}}}}),
            R"({"id":1,"name":"İçecek","station":null,"sort_order":0,"is_active":true})");
  EXPECT_EQ(call("pos_menu_update_category",
                 Json{{"id", 1},
                      {"input", {{"name", "Sıcak"}, {"station", " bar "}, {"sort_order", 4}, {"is_active", false}}}}),
            R"({"id":1,"name":"Sıcak","station":" bar ","sort_order":4,"is_active":false})");
  EXPECT_EQ(error("pos_menu_create_category", Json{{"input", {{"name", "   "}}}}), "kategori adi bos olamaz");
  EXPECT_EQ(error("pos_menu_update_category", Json{{"id", 9}, {"input", {{"name", "X"}}}}), "kategori bulunamadi: 9");
  // null is not taken as a field left out: is_active must be a boolean if it is present at all.
  EXPECT_EQ(error("pos_menu_create_category", Json{{"input", {{"is_active", nullptr}}}}),
            "`pos_menu_create_category` komutunun `input` değeri geçersiz: `is_active` alanı: true ya da false "
            "bekleniyordu, null geldi");

  // Item 51 names category 7, which has no row, so the test covers a reference that already leads
  // nowhere.
  sql("INSERT INTO menu_items(id, category_id, name) VALUES(50, 1, 'Çay'), (51, 7, 'Su')");
  EXPECT_EQ(call("pos_menu_delete_category", Json{{"id", 1}}), "null");
  // The command reports that the category is missing, but the clearing of item 51 stays in place.
  EXPECT_EQ(error("pos_menu_delete_category", Json{{"id", 7}}), "kategori bulunamadi: 7");
  // Items that named either id have lost their category, the missing one included.
  EXPECT_EQ(count("SELECT COUNT(*) FROM menu_items WHERE category_id IS NULL"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM menu_categories"), 0);
  // Creating gives revision 2, the update 3 and the deletion 4, all kept in one pending row. The
  // failed deletion of category 7 queued nothing.
  EXPECT_EQ(queued(), std::vector<std::string>{"category 1 rev 4 deleted"});
}

TEST_F(MenuCommands, ItemsStoreRoundedPricesTrimmedNamesAndNoNegativeCost) {
  // Gives the second case a category that exists.
  sql("INSERT INTO menu_categories(id, name) VALUES(40, 'Pideler')");
  // 1.005 has no exact double and lies slightly below its decimal value, so multiplying by 100 and
  // rounding would give 1.00; the expected price is 1.01. A negative cost is raised to 0, whereas
  // a negative price is refused.
  struct Case {
    Json input;
    std::string answer;
  } cases[] = {
      {{{"name", " Köfte "}, {"price", 1.005}, {"cost_cents", -5}},
       R"({"id":1,"category_id":null,"name":"Köfte","price":1.01,"is_available":true,"sort_order":0,)"
       R"("modifier_groups":[],"is_box_menu":false,"no_solo_ticket":false,"business_id":1,"cost_cents":0,)"
       R"("image_url":null,"image_rev":0,"image_local":null})"},
      {{{"name", "Pide"},
        {"price", 2.675},
        {"category_id", 40},
        {"is_available", false},
        {"is_box_menu", true},
        {"no_solo_ticket", true},
        {"sort_order", 3},
        {"cost_cents", 900},
        {"business_id", 1}},
       R"({"id":2,"category_id":40,"name":"Pide","price":2.68,"is_available":false,"sort_order":3,)"
       R"("modifier_groups":[],"is_box_menu":true,"no_solo_ticket":true,"business_id":1,"cost_cents":900,)"
       R"("image_url":null,"image_rev":0,"image_local":null})"},
      {{{"name", "Su"}, {"price", 0}},
       R"({"id":3,"category_id":null,"name":"Su","price":0.0,"is_available":true,"sort_order":0,)"
       R"("modifier_groups":[],"is_box_menu":false,"no_solo_ticket":false,"business_id":1,"cost_cents":0,)"
       R"("image_url":null,"image_rev":0,"image_local":null})"},
      {{{"name", "Bedava"}, {"price", -0.01}}, "err fiyat negatif olamaz"},
      {{{"name", " \u00a0 "}, {"price", -1}}, "err urun adi bos olamaz"},
      {{{"name", "Sonsuz"}, {"price", 1e307}}, "err tutar çok büyük: 1e+307"},
      {{{"name", "Milyon"}, {"price", 1'000'000.01}}, "err tutar çok büyük: 1000000.01"},
  };
  // The cases share one database, so the three accepted items get ids 1, 2 and 3. The case with
  // both a blank name and a negative price shows that the name is checked first; its no-break
  // space counts as blank.
  for (const auto& c : cases) EXPECT_EQ(call("pos_menu_create_item", Json{{"input", c.input}}), c.answer) << c.input;
  // Refusals before the id is taken leave the counter alone.
  EXPECT_EQ(meta("next_id_seq:menu_items"), "4");

  EXPECT_EQ(value("pos_menu_set_item_available", Json{{"id", 2}, {"available", true}})["is_available"], true);
  EXPECT_EQ(error("pos_menu_set_item_available", Json{{"id", 9}, {"available", true}}), "urun bulunamadi: 9");
}

TEST_F(MenuCommands, WithTwoActiveBusinessesAnItemMustNameOneAndARefusedItemSpendsNoId) {
  // With a single active business the item could be assigned without asking; the second one makes
  // the choice ambiguous.
  second_business();
  constexpr const char* kChoose = "ürünün hangi işletmeye ait olduğu seçilmeli — satış ekranında bu seçim yapılamaz";
  EXPECT_EQ(error("pos_menu_create_item", Json{{"input", {{"name", "Latte"}, {"price", 60}}}}), kChoose);
  // The counter has no row at all, so the refusal came before an id was asked for. The next item
  // accordingly gets id 1.
  EXPECT_EQ(count("SELECT COUNT(*) FROM meta WHERE key = 'next_id_seq:menu_items'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM menu_items"), 0);
  EXPECT_EQ(
      value("pos_menu_create_item", Json{{"input", {{"name", "Latte"}, {"price", 60}, {"business_id", 2}}}})["id"], 1);

  // An update of a missing item resolves the business first and queues nothing.
  std::size_t before = queued().size();
  EXPECT_EQ(error("pos_menu_update_item", Json{{"id", 9}, {"input", {{"name", "X"}}}}), kChoose);
  EXPECT_EQ(error("pos_menu_update_item", Json{{"id", 9}, {"input", {{"name", "X"}, {"business_id", 2}}}}),
            "urun bulunamadi: 9");
  // Naming a business is not enough: 3 does not exist, and the same message covers one that is
  // inactive.
  EXPECT_EQ(error("pos_menu_update_item", Json{{"id", 1}, {"input", {{"name", "X"}, {"business_id", 3}}}}),
            "işletme bulunamadı veya pasif: 3");
  EXPECT_EQ(queued().size(), before);
}

TEST_F(MenuCommands, TheEditCapabilityOffRefusesEveryEditEvenForAManager) {
  sql("INSERT INTO menu_categories(id, name) VALUES(1, 'Ana')");
  sql("INSERT INTO menu_items(id, name) VALUES(1, 'Çay')");
  // The list is run twice, and the second run depends on its order. Category 1 and item 1 are
  // deleted only after the commands that change them, so no command fails for a missing row.
  const std::pair<const char*, Json> edits[] = {
      {"pos_menu_create_category", Json{{"input", {{"name", "Yeni"}}}}},
      {"pos_menu_update_category", Json{{"id", 1}, {"input", {{"name", "Yeni"}}}}},
      {"pos_menu_delete_category", Json{{"id", 1}}},
      {"pos_menu_create_item", Json{{"input", {{"name", "Yeni"}}}}},
      {"pos_menu_update_item", Json{{"id", 1}, {"input", {{"name", "Yeni"}}}}},
      {"pos_menu_set_item_available", Json{{"id", 1}, {"available", false}}},
      {"pos_menu_delete_item", Json{{"id", 1}}},
  };
  std::int64_t manager = testing::insert_staff_row(*lock(), "Mert", "yonetici", "x");
  // Makes the manager the active member of staff, so the refusals below come from the capability
  // and not from nobody being logged in.
  ASSERT_TRUE(pos::meta_set(*lock(), "active_staff_id", std::to_string(manager)));
  ASSERT_TRUE(pos::meta_set(*lock(), "cap_menu_edit", "0"));
  for (const auto& [name, args] : edits)
    EXPECT_EQ(error(name, args), "Bu işlem için yetkiniz yok (menü düzenleme kapalı)") << name;
  // A refused edit must not reach the queue, or it would still be sent to the cloud.
  EXPECT_TRUE(queued().empty());

  // With nobody on the staff list and the flag on, everyone may edit.
  sql("DELETE FROM staff");
  ASSERT_TRUE(pos::meta_set(*lock(), "cap_menu_edit", "1"));
  for (const auto& [name, args] : edits) {
    std::string answer = call(name, args);
    EXPECT_FALSE(answer.starts_with("err ")) << name << ": " << answer;
  }
}

TEST_F(MenuCommands, DeletingAnItemKeepsAModifierGroupAnotherItemStillOffers) {
  sql("INSERT INTO menu_items(id, name, uid) VALUES(1, 'Menü', 'u1'), (2, 'Burger', 'u2'), (3, 'Kola', 'u3')");
  sql("INSERT INTO menu_modifier_groups(id, name) VALUES(10, 'Sos'), (11, 'Boy')");
  sql("INSERT INTO menu_modifiers(id, group_id, name) VALUES(100, 10, 'Acı'), (101, 11, 'Büyük'), (102, 11, 'Küçük')");
  // Group 10 is offered by items 1 and 2, group 11 by item 1 alone. Deleting item 1 may therefore
  // take only group 11 with it.
  sql("INSERT INTO menu_item_modifier_groups(menu_item_id, group_id) VALUES(1, 10), (2, 10), (1, 11)");
  sql("INSERT INTO recipes(menu_item_id, stock_item_id, qty_per_unit, updated_at) VALUES(1, 5, 1, 'x'), (2, 5, 1, "
      "'x')");
  // Item 1 appears once as the bundle and once as an included item, and both rows have to go.
  sql("INSERT INTO menu_item_bundles(bundle_item_id, included_item_id, updated_at) VALUES(1, 3, 'x'), (2, 1, 'x'), "
      "(2, 3, 'x')");

  EXPECT_EQ(call("pos_menu_delete_item", Json{{"id", 1}}), "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM menu_items WHERE id = 1"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM menu_modifier_groups WHERE id = 10"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM menu_modifiers WHERE group_id = 10"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM menu_modifier_groups WHERE id = 11"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM menu_modifiers WHERE group_id = 11"), 0);
  // What remains is the link from item 2 to group 10.
  EXPECT_EQ(count("SELECT COUNT(*) FROM menu_item_modifier_groups"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM recipes"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM menu_item_bundles"), 1);  // 2 → 3 stays
  // The row was inserted without a revision, which counts as 1, so the deletion is revision 2.
  EXPECT_EQ(queued(), std::vector<std::string>{"item 1 rev 2 deleted"});
  std::string payload = lock()->query_value<std::string>("SELECT payload_json FROM sync_queue").value().value();
  // The deletion still carries the item's data, although its row is gone by now. The data must
  // therefore be read before the row is deleted.
  EXPECT_NE(payload.find(R"("data":{"business_id":1,)"), std::string::npos) << payload;
  EXPECT_NE(payload.find(R"("name":"Menü")"), std::string::npos) << payload;
  EXPECT_EQ(error("pos_menu_delete_item", Json{{"id", 1}}), "urun bulunamadi: 1");
}

TEST_F(MenuCommands, RepeatedEditsKeepOnePendingRowPerEntityWithARisingRevision) {
  value("pos_menu_create_item", Json{{"input", {{"name", "Çay"}, {"price", 10}}}});
  value("pos_menu_create_category", Json{{"input", {{"name", "Sıcak"}}}});
  // The price 12.0 is sent twice on purpose: an update that changes nothing raises the revision
  // all the same.
  for (double price : {11.0, 12.0, 12.0}) {
    value("pos_menu_update_item", Json{{"id", 1}, {"input", {{"name", "Çay"}, {"price", price}}}});
  }
  value("pos_menu_set_item_available", Json{{"id", 1}, {"available", false}});
  // The create gives the item revision 2, the three updates bring it to 5 and the availability
  // change to 6. The item's row stays ahead of the category's although it was changed later.
  EXPECT_EQ(queued(), (std::vector<std::string>{"item 1 rev 6", "category 1 rev 2"}));
  std::string payload = lock()
                            ->query_value<std::string>("SELECT payload_json FROM sync_queue WHERE entity_type = 'item'")
                            .value()
                            .value();
  // The pending row holds the newest values: the last price and the last availability. The
  // fragment spans several neighbouring keys, so it depends on the alphabetical order in which
  // they are written.
  EXPECT_NE(
      payload.find(R"("is_available":false,"is_box_menu":false,"name":"Çay","no_solo_ticket":false,"price":12.0)"),
      std::string::npos)
      << payload;
}

TEST_F(MenuCommands, AnOutboxFailureLeavesNothingBehind) {
  sql("INSERT INTO menu_categories(id, name) VALUES(1, 'Ana')");
  sql("INSERT INTO menu_items(id, category_id, name, price) VALUES(1, 1, 'Çay', 10)");
  // The trigger makes every insert into the queue fail, which happens after or along with the
  // change to the menu. Unless both are in one transaction, the menu change would remain without
  // ever being sent.
  sql("CREATE TRIGGER outbox_full BEFORE INSERT ON sync_queue BEGIN SELECT RAISE(ABORT, 'kuyruk dolu'); END");

  EXPECT_EQ(error("pos_menu_create_item", Json{{"input", {{"name", "Su"}, {"price", 5}}}}), "kuyruk dolu");
  EXPECT_EQ(error("pos_menu_create_category", Json{{"input", {{"name", "Tatlı"}}}}), "kuyruk dolu");
  EXPECT_EQ(error("pos_menu_update_item", Json{{"id", 1}, {"input", {{"name", "Demli"}, {"price", 12}}}}),
            "kuyruk dolu");
  EXPECT_EQ(error("pos_menu_delete_item", Json{{"id", 1}}), "kuyruk dolu");
  EXPECT_EQ(error("pos_menu_delete_category", Json{{"id", 1}}), "kuyruk dolu");

  EXPECT_EQ(count("SELECT COUNT(*) FROM menu_items"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM menu_categories"), 1);
  // Checks in one query that the update and the deletion were undone in full: the old name and
  // category, no raised revision and no uid left on the row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM menu_items WHERE id = 1 AND name = 'Çay' AND category_id = 1 AND deleted = 0 "
                  "AND COALESCE(rev, 1) = 1 AND uid IS NULL"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM menu_categories WHERE deleted = 0 AND uid IS NULL"), 1);
  // The new ids were handed out all the same and are not handed out again.
  EXPECT_EQ(meta("next_id_seq:menu_items"), "3");
  sql("DROP TRIGGER outbox_full");
  EXPECT_EQ(value("pos_menu_create_item", Json{{"input", {{"name", "Su"}}}})["id"], 3);
}

class MenuImageCommands : public MenuCommands {
 protected:
  // The emitter is built by its member initializer before this body runs, so the context gets the
  // same object that the tests read from.
  MenuImageCommands() { ctx.events = events; }
  void item(std::int64_t id, const std::string& url, int rev = 1) {
    // The uid is derived from the id in the same way as in cached(). The two must agree, because
    // the file name is made from uid, revision and address.
    ASSERT_TRUE(
        lock()->run("INSERT INTO menu_items(id, name, uid, image_url, image_rev) VALUES(?1, 'Ürün', ?2, ?3, ?4)", id,
                    "uid-" + std::to_string(id), url, rev));
  }
  // A picture already in the cache under the name the item's address gives.
  fs::path cached(std::int64_t id, const std::string& url, int rev = 1) {
    // Pass the same url and rev as to item(); with another value the file gets a name that the
    // warm-up does not look for.
    fs::path p = config::product_image_dir().value() / pos::image_file_name("uid-" + std::to_string(id), rev, url);
    testing::write_text(p, "resim");
    return p;
  }

  std::shared_ptr<testing::RecordingEmitter> events = std::make_shared<testing::RecordingEmitter>();
};

TEST_F(MenuImageCommands, ACachedFileIsRecordedAndAnnouncedWithoutARequest) {
  const std::string url = "https://cdn.example.com/kofte.png";
  item(1, url);
  // Item 2 uses plain http, an address that is refused. Item 3 is never named in a warm-up, so no
  // event may appear for it.
  item(2, "http://cdn.example.com/su.png");
  item(3, "https://cdn.example.com/ayran.png");
  fs::path file = cached(1, url);

  // The file is on disk already, but its path has not been recorded, so the command still answers
  // null.
  EXPECT_EQ(call("pos_menu_image_path", Json{{"id", 1}}), "null");
  EXPECT_EQ(call("pos_menu_images_warm", Json{{"ids", Json::array()}}), "null");
  // Warming goes on in the background after the command has answered. Without this wait the check
  // for no events could pass too early.
  ctx.images->wait_idle();
  EXPECT_TRUE(events->events().empty());
  EXPECT_EQ(call("pos_menu_images_warm", Json{{"ids", {1, 2}}}), "null");
  ctx.images->wait_idle();
  // Exactly one event: item 1 is announced with the path of the cached file and the refused item 2
  // is not mentioned.
  EXPECT_EQ(
      events->events(),
      (std::vector<testing::RecordedEvent>{{"menu:image-ready", OJson{{"id", 1}, {"path", file.string()}}.dump()}}));
  EXPECT_EQ(call("pos_menu_image_path", Json{{"id", 1}}), Json(file.string()).dump());
  EXPECT_EQ(call("pos_menu_image_path", Json{{"id", 2}}), "null");  // refused address: still pending
  EXPECT_EQ(call("pos_menu_image_path", Json{{"id", 99}}), "null");
  // The message counts the elements from 1, so the text at index 1 is reported as the second.
  EXPECT_EQ(error("pos_menu_images_warm", Json{{"ids", {1, "2"}}}),
            "`pos_menu_images_warm` komutunun `ids` değeri geçersiz: 2. öğe: tam sayı bekleniyordu, metin \"2\" geldi");
}

TEST_F(MenuImageCommands, TheBackgroundSyncWarmsPendingPicturesOnlyAfterASuccessfulCycle) {
  const std::string url = "https://cdn.example.com/kofte.png";
  item(1, url);
  fs::path file = cached(1, url);
  auto run_sync = [&](bool cycle_succeeds) {
    // The second context is held in an optional so that it can be destroyed at a chosen point,
    // which is how the test waits for its background work.
    std::optional<AppContext> bg(std::in_place);
    // The database and the emitter are shared with the fixture, so the results of the background
    // work can be read there once this context is gone.
    bg->db = ctx.db;
    bg->events = events;
    bg->agent = std::make_shared<agent::AgentHandle>(std::make_shared<testing::NullSink>());
    config::Config cfg = default_agent_config();
    cfg.api_base = "https://cloud.example.com";
    cfg.device_token = "jeton";
    bg->agent->replace_config(cfg);
    // Replaces the real cycle with one whose outcome the test picks; nothing is sent to the
    // address configured above.
    bg->sync_cycle = [cycle_succeeds](db::SharedDb&, const config::Config&) -> Status {
      if (!cycle_succeeds) return fail("bulut kapali");
      return {};
    };
    spawn_background_sync(*bg);
    bg.reset();  // its pool finishes the task, and then its image workers their downloads, before it goes
  };

  // The failing run comes first, while the picture is still pending. After a successful run there
  // would be nothing left to warm, and the check would prove little.
  run_sync(false);
  EXPECT_TRUE(events->events().empty());
  EXPECT_EQ(call("pos_menu_image_path", Json{{"id", 1}}), "null");
  run_sync(true);
  EXPECT_EQ(
      events->events(),
      (std::vector<testing::RecordedEvent>{{"menu:image-ready", OJson{{"id", 1}, {"path", file.string()}}.dump()}}));
  EXPECT_EQ(call("pos_menu_image_path", Json{{"id", 1}}), Json(file.string()).dump());
}

// Twenty warm-ups while the picture host holds every answer: each is answered at once, and a PIN login, which
// runs where slow commands run, is answered while the downloads still hang.
TEST_F(MenuImageCommands, WarmUpsAnswerAtOnceAndNeverHoldUpALogin) {
  testing::FakeCloud host;
  // The fixture's warmer is replaced by one whose rules admit the port of the fake host, so that
  // its address is not refused.
  ctx.images = std::make_unique<pos::ImageWarmer>(make_http_client(), testing::image_rules_allowing(host.port()));
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  int waiting = 0;
  // Each request adds itself to waiting and then blocks until it is released. Waiting gives up the
  // mutex, so further requests and the test can take it; the limit of 20 seconds keeps a failing
  // test from hanging.
  host.on("GET", "/asili.png", [&](const testing::RecordedRequest&) {
    std::unique_lock lock(m);
    ++waiting;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
    return testing::CannedResponse{200, "resim", "image/png"};
  });
  // The number after the question mark gives each item an address of its own, while one handler
  // serves them all.
  for (std::int64_t id = 1; id <= 4; ++id) item(id, host.base_url() + "/asili.png?" + std::to_string(id));
  // This asks for 80 pictures in all, 20 times the same four. None of the calls may wait for the
  // host, which has not answered anything yet.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(call("pos_menu_images_warm", Json{{"ids", {1, 2, 3, 4}}}), "null");
  {
    std::unique_lock lock(m);
    // Waits until three downloads hang at the same time. The fourth picture has to wait for one of
    // them to finish.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return waiting == 3; }));
  }

  // Keeps hashing the PIN cheap for the create and the login below, so their time is not spent
  // there.
  testing::CheapPinHashing cheap;
  std::int64_t mert = value("pos_staff_create", Json{{"name", "Mert"}, {"pin", "4821"}, {"role", "yonetici"}})["id"];
  EXPECT_EQ(value("pos_staff_login", Json{{"staffId", mert}, {"pin", "4821"}})["name"], "Mert");
  {
    std::lock_guard lock(m);
    EXPECT_EQ(waiting, 3);  // still hanging when the login was answered
    // Set under the mutex, so a handler cannot miss the change between checking the flag and going
    // to sleep.
    released = true;
  }
  cv.notify_all();
  ctx.images->wait_idle();
  // Four requests for the 80 pictures asked for: a picture already waiting or downloading is not
  // fetched again, and each is announced once.
  EXPECT_EQ(host.requests().size(), 4u);
  EXPECT_EQ(events->events().size(), 4u);
}

}  // namespace
}  // namespace morvika::app
