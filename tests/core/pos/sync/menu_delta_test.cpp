/*
 * Checks how a menu answer from the cloud is written to the local SQLite store. Most tests hand a
 * JSON answer straight to menu_delta_apply and read the tables back as text, with fields joined by
 * a bar and NULL shown as null. The tests on rollback, request body and HTTP status go through
 * menu_delta_sync instead, with a canned response waiting on the menu path. Both routes work on
 * the fixture's store and on a manual clock fixed at one instant, so stamps can be compared as
 * literal text. Rows and meta values a case relies on must be in the store before the answer is
 * applied.
 */
#include "pos/sync/menu_delta.hpp"

#include <gtest/gtest.h>

#include "core/pos/sync/delta_fixture.hpp"
#include "pos/sync/pending_links.hpp"
#include "pos/sync/sync_cycle.hpp"
#include "support/log_capture.hpp"
#include "util/clock.hpp"
#include "util/http.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using testing::CannedResponse;

// Canned answers are registered under this path and recorded request bodies are looked up by it,
// so the two have to stay the same.
constexpr std::string_view kMenuPath = "/api/v1/pos/menu/sync";

// Builds one entry of an answer's delta list. The revision defaults to 1, so a case that depends
// on the revision rule passes its own.
Json change(std::string_view kind, std::string_view uid, Json data, std::int64_t rev = 1, bool deleted = false) {
  return {{"uid", uid}, {"kind", kind}, {"rev", rev}, {"deleted", deleted}, {"data", std::move(data)}};
}

// Leaves out next_cursor, so an answer built here says nothing about the cursor. Tests that need
// it to move write the whole answer out.
Json delta(std::vector<Json> changes) {
  return {{"delta", std::move(changes)}};
}

class MenuDelta : public testing::DeltaFixture {
 protected:
  // The clock member is declared further down but is initialised before this body runs, so the
  // code under test gets the finished object. The destructor takes it away again, or a later test
  // would run on this fixed time.
  MenuDelta() { set_clock(clock); }
  ~MenuDelta() override { set_clock(nullptr); }

  // Skips HTTP altogether. With the default empty map no queued edit counts as sent, so verdicts
  // in the answer have no outbox row to mark.
  Status apply(const Json& answer, const OutboxRowsByUid& sent = {}) {
    return menu_delta_apply(shared(), answer, sent);
  }
  // The full round trip: the request is built from the stored cursor and the unsent edits, then
  // the answer is applied.
  Status sync() {
    auto client = make_http_client();
    return menu_delta_sync(shared(), config, *client);
  }
  void answer_with(const Json& answer) {
    cloud.on("POST", std::string(kMenuPath), CannedResponse{200, to_text(answer)});
  }

  // Expected stamps such as menu_synced_at repeat this instant as text, so changing it means
  // changing those literals too.
  std::shared_ptr<ManualClock> clock =
      std::make_shared<ManualClock>(parse_rfc3339("2026-03-07T11:00:00+00:00").value());
};

// The revision rule compares the incoming rev with the stored one and skips only what is lower:
// with 3 stored, a change at rev 3 is written and one at rev 2 is not. A skipped change still
// counts as handled, so next_cursor is stored all the same.
TEST_F(MenuDelta, PulledChangesFollowTheRevisionRuleAndTheFieldRules) {
  // Business and image follow rules of their own. A business_id of 0, none at all, or one missing
  // from businesses leaves a stored item where it is, and puts a new item in business 1. The
  // cached file hangs on image_rev alone: going from 2 to 3 clears image_local, while a new
  // image_url under the same rev 2 keeps it.
  struct Case {
    std::string name;
    // Setup rows fix the ids that the expected text names. A next_id_seq value is the next id to
    // hand out, not the last one used: with 40 stored, the new item gets id 40. Without a counter,
    // the first modifier in the empty table gets 1, and its absent max_qty becomes 5.
    std::string setup;
    // Deleting item i1 takes its group links, recipe r1 and the bundles b1 and b2, so it counts
    // both as the bundle and as an included item. Deleting group g1 takes the link 2-7 but leaves
    // modifier 9. Deleting category c1 leaves item 2 with a null category. Link 2-8, r2 and b3
    // touch nothing deleted and remain.
    Json answer;
    // For deletions of unknown uids the query also counts the next_id_seq rows, since a deletion
    // that reserved an id would leave a trace there even with no row stored.
    std::string query;
    // A deleted item's rate comes from the stored row unless the delete carries one: the stored 10
    // gives way to the 20 sent with the delete. An item the device never had is recorded as well,
    // with the rate sent, 8, and business 1.
    std::vector<std::string> expected;
  } cases[] = {
      {"an equal rev is applied",
       "INSERT INTO menu_items(id, name, uid, rev) VALUES(5, 'Eski', 'i1', 3)",
       delta({change("item", "i1", {{"name", "Yeni"}, {"price", 12.5}}, 3)}),
       "SELECT id, name, price, rev, source FROM menu_items",
       {"5|Yeni|12.5|3|platform"}},
      {"a lower rev is skipped and the cursor still moves",
       "INSERT INTO menu_items(id, name, uid, rev) VALUES(5, 'Eski', 'i1', 3)",
       {{"delta", {change("item", "i1", {{"name", "Yeni"}}, 2)}}, {"next_cursor", "9"}},
       "SELECT name FROM menu_items UNION ALL SELECT value FROM meta WHERE key = 'menu_cursor'",
       {"Eski", "9"}},
      {"deleting what the device never had writes nothing",
       "",
       delta({change("item", "i9", {}, 1, true), change("category", "c9", {}, 1, true)}),
       "SELECT (SELECT COUNT(*) FROM menu_items) + (SELECT COUNT(*) FROM menu_categories) + "
       "(SELECT COUNT(*) FROM meta WHERE key LIKE 'next_id_seq:%')",
       {"0"}},
      {"a draft is stored unavailable, a new item in business 1 with no image",
       "",
       delta({change("item", "i2", {{"name", "Taslak"}, {"status", "draft"}, {"is_available", true}})}),
       "SELECT name, is_available, business_id, no_solo_ticket, image_rev, image_local, deleted FROM menu_items",
       {"Taslak|0|1|0|0|null|0"}},
      {"business 0 or none keeps the stored one; a new item with business 0 gets 1",
       "INSERT INTO menu_items(id, name, uid, business_id) VALUES(1, 'A', 'i1', 4), (2, 'B', 'i3', 4)",
       delta({change("item", "i1", {{"business_id", 0}}), change("item", "i3", Json::object()),
              change("item", "i4", {{"business_id", 0}})}),
       "SELECT uid, business_id FROM menu_items ORDER BY uid",
       {"i1|4", "i3|4", "i4|1"}},
      {"a business the device does not have is no business change; one it has is",
       "INSERT OR IGNORE INTO businesses(id, name, short_code, color, updated_at) VALUES(2, 'Tatlı', 'T', '#fff', 'x');"
       "INSERT INTO menu_items(id, name, uid, business_id) VALUES(1, 'A', 'i1', 1), (2, 'B', 'i2', 1)",
       delta({change("item", "i1", {{"business_id", 99}}), change("item", "i2", {{"business_id", 2}}),
              change("item", "i5", {{"business_id", 99}})}),
       "SELECT uid, business_id FROM menu_items ORDER BY uid",
       {"i1|1", "i2|2", "i5|1"}},
      {"no image_rev keeps the cached image, a different one drops it",
       "INSERT INTO menu_items(id, name, uid, image_url, image_rev, image_local) VALUES(1, 'A', 'i1', 'u1', 2, "
       "'/c/1.jpg'), (2, 'B', 'i2', 'u2', 2, '/c/2.jpg'), (3, 'C', 'i3', 'u3', 2, '/c/3.jpg')",
       delta({change("item", "i1", Json::object()), change("item", "i2", {{"image_rev", 3}}),
              change("item", "i3", {{"image_rev", 2}, {"image_url", "yeni"}})}),
       "SELECT uid, image_url, image_rev, image_local FROM menu_items ORDER BY uid",
       {"i1|u1|2|/c/1.jpg", "i2|u2|3|null", "i3|yeni|2|/c/3.jpg"}},
      {"an item finds its category and a modifier its group by uid; new rows take counter ids",
       "INSERT INTO menu_categories(id, name, uid) VALUES(3, 'Çorbalar', 'c1');"
       "INSERT INTO menu_modifier_groups(id, name, uid) VALUES(7, 'Acı', 'g1');"
       "INSERT INTO meta(key, value) VALUES('next_id_seq:menu_items', '40')",
       delta({change("item", "i1",
                     {{"category_uid", "c1"}, {"name", "Mercimek"}, {"companions", Json::array({Json{{"qty", 1}}})}}),
              change("modifier", "m1", {{"group_uid", "g1"}, {"name", "Az"}})}),
       "SELECT id, category_id, companions_json FROM menu_items UNION ALL SELECT id, group_id, max_qty FROM "
       "menu_modifiers",
       {R"(40|3|[{"qty":1}])", "1|7|5"}},
      {"a link without item_uid is dropped, not deferred",
       "INSERT INTO menu_modifier_groups(id, name, uid) VALUES(7, 'Acı', 'g1')",
       delta({change("item_modifier_group", "l1", {{"group_uid", "g1"}})}),
       "SELECT (SELECT COUNT(*) FROM menu_item_modifier_groups), (SELECT COUNT(*) FROM sqlite_master WHERE name = "
       "'pending_menu_links')",
       {"0|0"}},
      {"deletions take their dependants; a group's modifiers and a category's items stay, in no category",
       "INSERT INTO menu_categories(id, name, uid) VALUES(3, 'K', 'c1');"
       "INSERT INTO menu_items(id, name, uid, category_id) VALUES(1, 'A', 'i1', NULL), (2, 'B', 'i2', 3), "
       "(4, 'D', 'i4', NULL);"
       "INSERT INTO menu_modifier_groups(id, name, uid) VALUES(7, 'G', 'g1'), (8, 'H', 'g2');"
       "INSERT INTO menu_modifiers(id, group_id, name) VALUES(9, 7, 'M');"
       "INSERT INTO menu_item_modifier_groups VALUES(1, 7), (1, 8), (2, 7), (2, 8);"
       "INSERT INTO stock_items(local_id, uid, name, updated_at) VALUES(1, 's1', 'Un', 'x');"
       "INSERT INTO recipes(uid, menu_item_id, stock_item_id, updated_at) VALUES('r1', 1, 1, 'x'), ('r2', 2, 1, 'x');"
       "INSERT INTO menu_item_bundles(uid, bundle_item_id, included_item_id, updated_at) VALUES('b1', 1, 4, 'x'), "
       "('b2', 4, 1, 'x'), ('b3', 2, 4, 'x')",
       delta({change("item", "i1", {}, 1, true), change("modifier_group", "g1", {}, 1, true),
              change("category", "c1", {}, 1, true)}),
       "SELECT (SELECT group_concat(menu_item_id || '-' || group_id) FROM menu_item_modifier_groups), "
       "(SELECT group_concat(uid) FROM recipes), (SELECT group_concat(uid) FROM menu_item_bundles), "
       "(SELECT COUNT(*) FROM menu_modifiers), (SELECT category_id FROM menu_items WHERE id = 2), "
       "(SELECT COUNT(*) FROM menu_categories)",
       {"2-8|r2|b3|1|null|0"}},
      {"a deleted item leaves its rate and business for the cloud's orders that still name it",
       "INSERT INTO menu_items(id, name, uid, vat_rate, business_id) VALUES(1, 'Çay', 'i1', 20, 3), "
       "(2, 'Su', NULL, 1, 1)",
       delta({change("item", "i1", {}, 1, true)}),
       "SELECT uid, vat_rate, business_id, deleted_at FROM deleted_menu_items",
       {"i1|20.0|3|2026-03-07T11:00:00+00:00"}},
      {"a delete carrying the item's last rate is the cloud's last word on it, for an item never had here too",
       "INSERT INTO menu_items(id, name, uid, vat_rate, business_id) VALUES(1, 'Çay', 'i1', 10, 1)",
       delta({change("item", "i1", {{"vat_rate", 20}}, 1, true), change("item", "i7", {{"vat_rate", 8}}, 1, true)}),
       "SELECT uid, vat_rate, business_id FROM deleted_menu_items ORDER BY uid",
       {"i1|20.0|1", "i7|8.0|1"}},
  };
  // The cases share one store, so each has to start from emptied tables.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Uids such as i1 come back in many cases, and a row left behind with a higher rev would make
    // a later change be skipped. The id counters go too, as one setup inserts its own and others
    // count on a fresh start. The businesses table is not cleared, which is why the setup that
    // adds one uses INSERT OR IGNORE.
    exec(
        "DELETE FROM menu_items; DELETE FROM menu_categories; DELETE FROM menu_modifier_groups; DELETE FROM "
        "menu_modifiers; DELETE FROM menu_item_modifier_groups; DELETE FROM recipes; DELETE FROM menu_item_bundles; "
        "DELETE FROM stock_items; DELETE FROM deleted_menu_items; DELETE FROM meta WHERE key LIKE 'next_id_seq:%'");
    if (!c.setup.empty()) exec(c.setup);
    auto applied = apply(c.answer);
    // A failed apply ends the whole test, while a mismatch in the rows below is reported and the
    // next case still runs.
    ASSERT_TRUE(applied.has_value()) << applied.error().chain();
    EXPECT_EQ(rows(c.query), c.expected);
  }
}

// Nothing in the answer concerns the waiting link, yet it is placed, because the retry of pending
// links does not depend on a delta being there.
TEST_F(MenuDelta, AnEmptyAnswerRetriesLinksAndStampsTheSyncButKeepsCursorAndCampaigns) {
  exec(
      "INSERT INTO menu_items(id, name, uid) VALUES(1, 'A', 'i1');"
      "INSERT INTO menu_modifier_groups(id, name, uid) VALUES(7, 'G', 'g1');"
      "INSERT INTO campaigns(id, name) VALUES(3, 'Happy hour')");
  // A cursor other than 0 shows that a missing next_cursor means no change rather than a reset.
  set_meta("menu_cursor", "5");
  {
    // The lock is held for this block only, since apply works on the same store right after it.
    auto db = store.lock();
    // Saved as pending although item and group are both present already, so the first retry can
    // place it.
    ASSERT_TRUE(
        pending_link_save(*db, "item_modifier_group", "l1", 1, false, {{"item_uid", "i1"}, {"group_uid", "g1"}}));
  }
  // An object with no members at all is a valid answer and must succeed.
  ASSERT_TRUE(apply(Json::object()));
  EXPECT_EQ(rows("SELECT menu_item_id, group_id FROM menu_item_modifier_groups"), std::vector<std::string>{"1|7"});
  EXPECT_EQ(value("SELECT COUNT(*) FROM pending_menu_links"), "0");
  EXPECT_EQ(meta("menu_synced_at"), "2026-03-07T11:00:00+00:00");
  EXPECT_EQ(meta("menu_cursor"), "5");
  EXPECT_EQ(value("SELECT name FROM campaigns"), "Happy hour");
}

// Cursor and order of arrival are no guarantee that an item comes before its links, so a link
// whose item is unknown is kept in pending_menu_links with all it needs to be replayed later.
TEST_F(MenuDelta, ALinkBeforeItsItemWaitsAndIsPlacedByALaterAnswer) {
  exec("INSERT INTO menu_modifier_groups(id, name, uid) VALUES(7, 'G', 'g1')");
  const Json link = change("item_modifier_group", "l1", {{"item_uid", "i1"}, {"group_uid", "g1"}}, 2);
  ASSERT_TRUE(apply(delta({link})));
  // The data is stored as text with its keys sorted, which is why group_uid stands before item_uid
  // here though the change lists them the other way round.
  EXPECT_EQ(rows("SELECT kind, uid, rev, deleted, data FROM pending_menu_links"),
            std::vector<std::string>{R"(item_modifier_group|l1|2|0|{"group_uid":"g1","item_uid":"i1"})"});
  EXPECT_EQ(value("SELECT COUNT(*) FROM menu_item_modifier_groups"), "0");

  // The second answer carries only the item. The link must come from the pending table and be
  // retried after the item has been written, or it would miss it once more.
  ASSERT_TRUE(apply(delta({change("item", "i1", {{"name", "Köfte"}})})));
  EXPECT_EQ(rows("SELECT i.uid, m.group_id FROM menu_item_modifier_groups m JOIN menu_items i ON i.id = "
                 "m.menu_item_id"),
            std::vector<std::string>{"i1|7"});
  // A placed link has to leave the pending table, otherwise each later answer would place it
  // again.
  EXPECT_EQ(value("SELECT COUNT(*) FROM pending_menu_links"), "0");
}

// A kind this device cannot store must not hold up the menu: with a cursor that stood still, the
// next request would ask from the same point again.
TEST_F(MenuDelta, AnUnknownKindIsSkippedWithAWarningAndTheCursorMoves) {
  testing::ScopedLogCapture logs;
  // The cursor is a number here and text in other answers. Both forms are accepted and stored as
  // text.
  ASSERT_TRUE(apply({{"delta", {change("promo", "p7", {{"name", "x"}})}}, {"next_cursor", 12}}));
  // Kind and uid joined by a colon leave a trace of what was skipped.
  EXPECT_EQ(meta("menu_unknown_delta"), "promo:p7");
  EXPECT_EQ(meta("menu_cursor"), "12");
  bool warned = false;
  for (const auto& e : logs.events()) {
    // The message is compared as a whole, so any change to its wording makes the test fail. Other
    // events in the log are passed over.
    if (e.message != "bilinmeyen menu delta kind — atlaniyor (kursor ilerler)") continue;
    warned = e.level == log::Level::warn && e.target == "durnavi_agent_core::pos::sync" && e.fields.size() == 2 &&
             e.fields[0].key == "kind" && e.fields[1].key == "uid";
  }
  EXPECT_TRUE(warned);
}

// A campaigns list replaces the table as a whole rather than being merged: campaign 3 is gone
// after the first answer because the list does not name it.
TEST_F(MenuDelta, CampaignsAreReplacedOnlyByAList) {
  exec("INSERT INTO campaigns(id, name) VALUES(3, 'Eski')");
  // The entry with id x is dropped because no number can be read from it. The text 2 is read as id
  // 2, and since its name is not text and its other members are missing, it gets the name
  // Kampanya, priority 0 and an empty rule.
  ASSERT_TRUE(apply({{"campaigns",
                      {{{"id", 1}, {"name", "İkinci çay"}, {"priority", 2}, {"rule", {{"b", 1}, {"a", {1, 2}}}}},
                       {{"id", "x"}, {"name", "kimliksiz"}},
                       {{"id", "2"}, {"name", 5}}}}}));
  EXPECT_EQ(rows("SELECT id, name, priority, rule_json, updated_at FROM campaigns ORDER BY id"),
            (std::vector<std::string>{R"(1|İkinci çay|2|{"a":[1,2],"b":1}|2026-03-07T11:00:00+00:00)",
                                      "2|Kampanya|0|{}|2026-03-07T11:00:00+00:00"}));
  // A value that is not a list leaves both campaigns in place, just as a missing member does.
  ASSERT_TRUE(apply({{"campaigns", "yok"}}));
  EXPECT_EQ(value("SELECT COUNT(*) FROM campaigns"), "2");
  // An empty list is still a list, and it means that there are no campaigns left.
  ASSERT_TRUE(apply({{"campaigns", Json::array()}}));
  EXPECT_EQ(value("SELECT COUNT(*) FROM campaigns"), "0");
}

// Each uid stands for one outcome. Entry u1 has no accepted member and counts as accepted, u2 is
// refused with a reason, and u3 was never queued here. Among the conflicts u4 brings usable
// current data, u5 brings none, and u6 brings a kind that cannot be stored.
TEST_F(MenuDelta, VerdictsAndConflictsMarkTheSentRows) {
  exec(
      "INSERT INTO menu_items(id, name, uid, rev) VALUES(1, 'A', 'u1', 1);"
      "INSERT INTO menu_categories(id, name, uid, rev) VALUES(3, 'K', 'u3', 1), (4, 'Yerel', 'u4', 5)");
  const auto accepted = queue_edit("menu.upsert", "u1");
  const auto refused = queue_edit("menu.upsert", "u2");
  const auto conflict_applied = queue_edit("menu.upsert", "u4");
  const auto conflict_bare = queue_edit("menu.upsert", "u5");
  const auto conflict_unknown = queue_edit("menu.upsert", "u6");
  const Json answer = {
      {"applied",
       {{{"uid", "u1"}, {"new_rev", 4}},
        {{"uid", "u2"}, {"accepted", false}, {"reason", "cap_menu_edit_denied"}},
        {{"uid", "u3"}, {"accepted", false}, {"new_rev", 7}}}},
      {"conflicts",
       {{{"uid", "u4"}, {"current", {{"kind", "category"}, {"rev", 9}, {"data", {{"name", "Bulut"}}}}}},
        {{"uid", "u5"}},
        {{"uid", "u6"}, {"current", {{"kind", "promo"}}}}}}};
  // sent_rows has to be read after the edits are queued, as it supplies the rows that the verdicts
  // are matched with by uid.
  ASSERT_TRUE(apply(answer, sent_rows("menu.upsert")));

  // The three members are the attempts, the last error and whether the row is synced.
  const testing::OutboxState sent{0, std::nullopt, true};
  const std::string no_body = "yetki:sunucu çakışma bildirdi ama güncel veri gövdesi eksik — tekrar denenecek";
  EXPECT_EQ(row(accepted), sent);
  // The reason code becomes a readable text behind a yetki prefix. The row stays unsent, and no
  // attempt is counted against it.
  EXPECT_EQ(row(refused),
            (testing::OutboxState{0, "yetki:menü düzenleme yetkisi kapalı — işletme panelinden açın", false}));
  // The edit counts as settled although the cloud did not take it, because the cloud's version has
  // just replaced the local one.
  EXPECT_EQ(row(conflict_applied), sent);
  // Without usable data there is nothing to replace the local row with, so the edit stays queued
  // for another try.
  EXPECT_EQ(row(conflict_bare), (testing::OutboxState{0, no_body, false}));
  EXPECT_EQ(row(conflict_unknown), (testing::OutboxState{0, no_body, false}));
  // The cloud's revision lands whatever the verdict, also for a uid this request did not send.
  EXPECT_EQ(rows("SELECT uid, rev, name FROM menu_items UNION ALL SELECT uid, rev, name FROM menu_categories"),
            (std::vector<std::string>{"u1|4|A", "u3|7|K", "u4|9|Bulut"}));
}

// Verdicts, delta, cursor and stamp stand or fall together. If the edit were marked as sent while
// the rest was undone, it would not go out again and the answer's changes would be missing.
TEST_F(MenuDelta, ADatabaseErrorRollsBackTheWholeAnswerMarkingsIncluded) {
  struct Case {
    std::string name;
    std::string setup;
    std::vector<Json> changes;
  } cases[] = {
      // Kept as it is: a modifier whose group is unknown cannot be stored until the group arrives.
      {"a modifier without a group",
       "",
       {change("item", "yeni", {{"name", "Yeni"}}), change("modifier", "m1", {{"name", "grupsuz"}})}},
      // A new row whose id cannot be allocated must not be stored under a made-up id.
      {"a failed id allocation",
       "CREATE TRIGGER refuse_id_counter BEFORE INSERT ON meta WHEN NEW.key LIKE 'next_id_seq:%' BEGIN SELECT "
       "RAISE(ABORT, 'sayac yazilamadi'); END;",
       {change("item", "yeni", {{"name", "Yeni"}})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A trigger left behind would break id allocation in any other case, and an older edit would
    // be sent along with the new one.
    exec("DROP TRIGGER IF EXISTS refuse_id_counter; DELETE FROM sync_queue");
    if (!c.setup.empty()) exec(c.setup);
    const auto edit = queue_edit("menu.upsert", "u1");
    // The verdict on u1 and the first item can be applied before the failure comes, so there is
    // something for the rollback to undo.
    answer_with({{"applied", {{{"uid", "u1"}}}}, {"delta", c.changes}, {"next_cursor", 30}});
    ASSERT_FALSE(sync().has_value());
    EXPECT_EQ(row(edit), (testing::OutboxState{0, std::nullopt, false}));
    // In the first case the item itself is valid and stands before the faulty modifier, so a count
    // of 0 shows that it was taken back.
    EXPECT_EQ(value("SELECT (SELECT COUNT(*) FROM menu_items) + (SELECT COUNT(*) FROM menu_modifiers)"), "0");
    // The 30 from the answer must not show up, or the next request would skip the changes that
    // were just rolled back.
    EXPECT_EQ(meta("menu_cursor"), "0");
    EXPECT_EQ(meta("menu_synced_at"), "(none)");
  }
}

// The cursor is used only when the entire text is a whole number, with a sign allowed. Trailing
// letters, a leading space, a fraction or a lone sign make the request start from 0.
TEST_F(MenuDelta, TheRequestCarriesTheCursorAndTheOldestTwoHundredEdits) {
  // With 250 edits queued, the limit of 200 cuts off u201 to u250, which shows that the oldest go
  // first.
  for (int i = 1; i <= 250; ++i) queue_edit("menu.upsert", fmt::format("u{}", i));
  struct Case {
    std::optional<std::string> stored;
    std::int64_t since;
  } cases[] = {{std::nullopt, 0}, {"12a", 0}, {" 4", 0}, {"1.5", 0}, {"-", 0}, {"+12", 12}, {"-3", -3}};
  // A 404 is no failure for the sync and changes nothing locally, so all cases find the same 250
  // unsent edits.
  cloud.on("POST", std::string(kMenuPath), CannedResponse{404, "{}"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(none)"));
    // The row is removed first, so the case without a stored value really runs with none.
    exec("DELETE FROM meta WHERE key = 'menu_cursor'");
    if (c.stored) set_meta("menu_cursor", *c.stored);
    ASSERT_TRUE(sync());
    const Json body = bodies(kMenuPath).back();
    EXPECT_EQ(body["since"], c.since);
    ASSERT_EQ(body["changes"].size(), 200u);
    EXPECT_EQ(body["changes"][0]["uid"], "u1");
    EXPECT_EQ(body["changes"][199]["uid"], "u200");
  }
  // 404: nothing changed, every edit still unsent.
  EXPECT_EQ(meta("menu_cursor"), "-3");
  EXPECT_EQ(meta("menu_synced_at"), "(none)");
  EXPECT_EQ(value("SELECT COUNT(*) FROM sync_queue WHERE synced_at IS NULL"), "250");
  const auto last = cloud.requests().back();
  EXPECT_EQ(last.header("Authorization"), "Bearer cihaz-jetonu-gizli");
  // Keys go out sorted, so changes comes before since.
  EXPECT_EQ(last.body.substr(0, 12), R"({"changes":[)");
}

// Only a readable 200 answer moves the cursor. When the body has a data object, its members count
// and those beside it do not: 31 is stored, not 1.
TEST_F(MenuDelta, TheAnswersStatusAndFormDecideTheStep) {
  struct Case {
    std::string name;
    CannedResponse response;
    std::string error;  // empty: success
    std::string cursor;
  } cases[] = {
      {"a server error", {500, "{}"}, "menu sync hatasi: HTTP 500", "0"},
      {"a body that is not JSON", {200, "<html>"}, "bulut yanıtı okunamadı (geçerli JSON değil)", "0"},
      {"the answer inside data", {200, R"({"data":{"next_cursor":"31"},"next_cursor":1})"}, "", "31"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts at 0, so a cursor moved by one case cannot pass for the result of another.
    set_meta("menu_cursor", "0");
    cloud.on("POST", std::string(kMenuPath), c.response);
    auto synced = sync();
    if (c.error.empty()) {
      EXPECT_TRUE(synced.has_value());
    } else {
      ASSERT_FALSE(synced.has_value());
      // The expected text need only be part of the message, which may carry more around it.
      EXPECT_NE(synced.error().message().find(c.error), std::string::npos) << synced.error().message();
    }
    EXPECT_EQ(meta("menu_cursor"), c.cursor);
  }
}

}  // namespace
}  // namespace morvika::pos
