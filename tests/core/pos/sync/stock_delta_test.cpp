/*
 * Exercises the stock exchange with the cloud, both as a full HTTP round and as the applying of an
 * answer alone. A round posts queued stock and recipe edits, unsent movements and the stored
 * cursor; the answer brings verdicts on what was sent, pulled rows and the next cursor. The apply
 * settles the sent rows, merges stock items by revision, places recipe and bundle lines or parks
 * them in pending_menu_links, and moves the cursor. A failure among these undoes the whole apply,
 * so the edits go out again later.
 */
#include "pos/sync/stock_delta.hpp"

#include <gtest/gtest.h>

#include "core/pos/sync/delta_fixture.hpp"
#include "pos/sync/menu_delta.hpp"
#include "util/http.hpp"
#include "util/json_lenient.hpp"

namespace morvika::pos {
namespace {

using testing::CannedResponse;

constexpr std::string_view kStockPath = "/api/v1/pos/stock/sync";

// The defaults describe a live row at its first revision, so a test spells out rev or deleted just
// where they matter.
Json entry(std::string_view uid, Json data, std::int64_t rev = 1, bool deleted = false) {
  return {{"uid", uid}, {"rev", rev}, {"deleted", deleted}, {"data", std::move(data)}};
}

// `n` rows made in one statement: `insert` is an INSERT ... SELECT over the numbers i = 1..n.
std::string numbered(int n, std::string_view insert) {
  // The insert text goes in as an argument and not as part of the format string, so fmt leaves the
  // braces of any JSON in it alone.
  return fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) {}", n, insert);
}

class StockDelta : public testing::DeltaFixture {
 protected:
  // Applies an answer without HTTP. The queued rows are handed over as the ones that were sent,
  // because verdicts are matched against those.
  Status apply(const Json& answer) {
    return stock_delta_apply(shared(), answer, sent_rows("stock.upsert"), sent_rows("recipe.upsert"));
  }
  Status sync() {
    auto client = make_http_client();
    return stock_delta_sync(shared(), config, *client);
  }
  // A cloud that accepts every edit and books every movement it is sent.
  void accept_everything() {
    // Answers from the request itself: edits come back as objects with a uid and no accepted flag,
    // which counts as accepted, and movements as bare uids. A pass thus settles exactly what it
    // sent, and the next one gets new rows.
    cloud.on("POST", std::string(kStockPath), [](const testing::RecordedRequest& r) {
      const Json body = Json::parse(r.body);
      Json answer = {{"stock_applied", Json::array()},
                     {"recipe_applied", Json::array()},
                     {"movements_applied", Json::array()},
                     {"next_cursor", 1}};
      for (const Json& c : body["stock_changes"]) answer["stock_applied"].push_back({{"uid", c["uid"]}});
      for (const Json& c : body["recipe_changes"]) answer["recipe_applied"].push_back({{"uid", c["uid"]}});
      for (const Json& m : body["movements"]) answer["movements_applied"].push_back(m["uid"]);
      return CannedResponse{200, to_text(Json{{"data", answer}})};
    });
  }
};

// 450 movements leave the batch short, so one pass is enough. 500 fill it, so a second pass
// follows and finds nothing left. Of 1,200 stock edits, five passes send 200 each and then the
// limit stops the sync with 200 still queued.
TEST_F(StockDelta, AnotherPassFollowsOnlyAFullBatchAndAtMostFive) {
  struct Case {
    std::string name;
    std::string setup;
    size_t passes;
    std::string unsent;  // stock edits and movements left unsent
  } cases[] = {
      {"450 movements",
       numbered(450,
                "INSERT INTO stock_movements(uid, stock_item_id, delta, reason, created_at) "
                "SELECT 'm' || i, 1, -1, 'satis', 'x' FROM n"),
       1, "0|0"},
      {"500 movements",
       numbered(500,
                "INSERT INTO stock_movements(uid, stock_item_id, delta, reason, created_at) "
                "SELECT 'm' || i, 1, -1, 'satis', 'x' FROM n"),
       2, "0|0"},
      {"1,200 stock edits",
       numbered(1200,
                "INSERT INTO sync_queue(entity_type, entity_local_id, operation, "
                "payload_json, idempotency_key, created_at) SELECT 'stock', i, "
                "'stock.upsert', '{\"uid\":\"s' || i || '\"}', 'k' || i, 'x' FROM n"),
       5, "200|0"},
  };
  accept_everything();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one store, so each starts from empty tables. Stock item 1 is put back
    // because the generated movements refer to it and need its uid to be sent.
    exec(
        "DELETE FROM stock_movements; DELETE FROM sync_queue; DELETE FROM stock_items;"
        "INSERT INTO stock_items(local_id, uid, name, updated_at) VALUES(1, 's0', 'Un', 'x')");
    exec(c.setup);
    // The fake cloud keeps the requests of earlier cases, so the passes of this one are counted as
    // a difference.
    const size_t before = bodies(kStockPath).size();
    ASSERT_TRUE(sync());
    EXPECT_EQ(bodies(kStockPath).size() - before, c.passes);
    EXPECT_EQ(value("SELECT (SELECT COUNT(*) FROM sync_queue WHERE synced_at IS NULL) || '|' || (SELECT COUNT(*) "
                    "FROM stock_movements WHERE synced_at IS NULL)"),
              c.unsent);
  }
}

TEST_F(StockDelta, TheRequestListsMovementsInTheCloudsMemberOrder) {
  // Item 2 has no uid, so the cloud could not tell what m2 moves. That movement is left out of the
  // request and stays unsent, and it is one of the three counted at the end.
  exec(
      "INSERT INTO stock_items(local_id, uid, name, updated_at) VALUES(1, 's1', 'Un', 'x'), (2, NULL, 'Yerel', 'x');"
      "INSERT INTO stock_movements(uid, stock_item_id, delta, reason, ref_order_uid, created_at) VALUES"
      "('m1', 1, -2.5, 'satis', NULL, '2026-03-07T10:00:00+00:00'), ('m2', 2, 1, 'sayim', NULL, 'x'),"
      "('m3', 1, 4, 'iade', 'o-7', '2026-03-07T10:05:00+00:00')");
  queue_edit("recipe.upsert", "r1");
  set_meta("stock_cursor", "17");
  cloud.on("POST", std::string(kStockPath), CannedResponse{404, ""});
  ASSERT_TRUE(sync());
  ASSERT_EQ(cloud.requests().size(), 1u);
  // The body is compared as text, so member order matters: the top level is sorted by name, while
  // a movement keeps its own order from uid to created_at. The cursor is stored as text but sent
  // as the number 17, and a delta of 4 is written 4.0.
  EXPECT_EQ(cloud.requests()[0].body,
            R"({"movements":[{"uid":"m1","stock_item_uid":"s1","delta":-2.5,"reason":"satis","ref_order_uid":null,)"
            R"("created_at":"2026-03-07T10:00:00+00:00"},{"uid":"m3","stock_item_uid":"s1","delta":4.0,)"
            R"("reason":"iade","ref_order_uid":"o-7","created_at":"2026-03-07T10:05:00+00:00"}],)"
            R"("recipe_changes":[{"name":"x","uid":"r1"}],"since":17,"stock_changes":[]})");
  // 404: nothing changed.
  EXPECT_EQ(value("SELECT COUNT(*) FROM stock_movements WHERE synced_at IS NULL"), "3");
  EXPECT_EQ(meta("stock_cursor"), "17");
}

TEST_F(StockDelta, VerdictsMarkTheSentEditsAndBookedMovements) {
  exec(
      "INSERT INTO stock_items(local_id, uid, name, updated_at) VALUES(1, 's0', 'Un', 'x');"
      "INSERT INTO stock_movements(uid, stock_item_id, delta, reason, created_at) VALUES('m1', 1, 1, 'a', 'x'), "
      "('m2', 1, 1, 'a', 'x')");
  const auto accepted = queue_edit("stock.upsert", "s1");
  const auto conflict = queue_edit("stock.upsert", "s2");
  const auto denied = queue_edit("stock.upsert", "s3");
  const auto recipe = queue_edit("recipe.upsert", "r1");
  // The r1 listed under stock_applied matches no sent stock edit and must not settle the recipe
  // edit of that uid. The recipe's own verdict has accepted as the text "false", which still
  // counts as a refusal. The 2 among the movements is not a uid and is passed over.
  ASSERT_TRUE(apply({{"stock_applied",
                      {{{"uid", "s1"}},
                       {{"uid", "s2"}, {"accepted", false}, {"reason", "conflict"}},
                       {{"uid", "s3"}, {"accepted", false}, {"reason", "cap_stock_denied"}},
                       {{"uid", "r1"}}}},
                     {"recipe_applied", {{{"uid", "r1"}, {"accepted", "false"}, {"reason", "baska"}}}},
                     {"movements_applied", {"m1", 2}},
                     {"next_cursor", 40}}));
  const testing::OutboxState sent{0, std::nullopt, true};
  EXPECT_EQ(row(accepted), sent);
  // A conflict settles the edit just like an acceptance, so it is not sent again.
  EXPECT_EQ(row(conflict), sent);
  // A refusal leaves the edit unsent with a message. cap_stock_denied has its own text, while the
  // unknown reason of the recipe gets the general one.
  EXPECT_EQ(row(denied), (testing::OutboxState{0, "yetki:stok yetkisi kapalı — işletme panelinden açın", false}));
  EXPECT_EQ(row(recipe), (testing::OutboxState{0, "yetki:sunucu bu değişikliği yetki nedeniyle reddetti", false}));
  EXPECT_EQ(rows("SELECT uid FROM stock_movements WHERE synced_at IS NOT NULL"), std::vector<std::string>{"m1"});
  EXPECT_EQ(meta("stock_cursor"), "40");
}

TEST_F(StockDelta, PulledStockItemsFollowTheRevisionRuleAndKeepWhatTheyDoNotSend) {
  // The two local rows sit on either side of the revision rule: 'kept' will meet an equal rev 2,
  // and 'newer' at rev 5 will meet an older rev 4.
  exec(
      "INSERT INTO stock_items(local_id, uid, server_id, name, unit, low_threshold, unit_cost_cents, rev, updated_at) "
      "VALUES(1, 'kept', 70, 'Un', 'kg', 3, 250, 2, 'x'), (2, 'newer', NULL, 'Süt', 'lt', NULL, 0, 5, 'x')");
  // An equal revision is applied and a lower one is ignored, so 'newer' stays as it was. The uid
  // 'gone' is unknown here and arrives already deleted; it is still inserted, as a deleted row
  // with rev 1 because none was sent.
  ASSERT_TRUE(apply({{"delta",
                      {{"stock_items",
                        {{{"uid", "kept"}, {"rev", 2}, {"data", {{"name", "Un T1"}, {"unit", ""}, {"qty_on_hand", 8}}}},
                         {{"uid", "newer"}, {"rev", 4}, {"data", {{"name", "Eski"}}}},
                         {{"uid", "gone"},
                          {"server_id", 91},
                          {"deleted", true},
                          {"data", {{"sku", "S-1"}, {"low_threshold", "2"}, {"unit_cost_cents", 120}}}}}}}}}));
  // For 'kept', the server id 70 and the cost 250 survive because they were not sent, but the
  // absent low_threshold is cleared to null. An empty or absent unit becomes adet, and the
  // threshold "2" sent as text reads as null.
  EXPECT_EQ(rows("SELECT uid, server_id, sku, name, unit, qty_on_hand, low_threshold, unit_cost_cents, rev, source, "
                 "deleted FROM stock_items ORDER BY local_id"),
            (std::vector<std::string>{"kept|70|null|Un T1|adet|8.0|null|250|2|platform|0",
                                      "newer|null|null|Süt|lt|0.0|null|0|5|pos|0",
                                      "gone|91|S-1||adet|0.0|null|120|1|platform|1"}));
}

TEST_F(StockDelta, LinesArePlacedWhenTheirEndsExistAndRetriedOnlyWithADelta) {
  exec("INSERT INTO menu_items(id, name, uid) VALUES(1, 'Menü', 'i1')");
  // r1 needs s1 from the same delta, so stock items have to be in place before the lines are. r2
  // and b1 wait for the missing i9. r3 names no stock item, so there is nothing to wait for and it
  // is neither placed nor parked.
  ASSERT_TRUE(
      apply({{"delta",
              {{"stock_items", {entry("s1", {{"name", "Un"}})}},
               {"recipes",
                {entry("r1", {{"menu_item_uid", "i1"}, {"stock_item_uid", "s1"}}),
                 entry("r2", {{"menu_item_uid", "i9"}, {"stock_item_uid", "s1"}, {"qty_per_unit", 0.25}}, 3),
                 entry("r3", {{"menu_item_uid", "i1"}})}},
               {"menu_item_bundles",
                {entry("b1", {{"bundle_item_uid", "i1"}, {"included_item_uid", "i9"}, {"qty_limit", 1.5}})}}}}}));
  // r1 was sent without a quantity and gets 0.0.
  EXPECT_EQ(rows("SELECT uid, menu_item_id, stock_item_id, qty_per_unit FROM recipes"),
            std::vector<std::string>{"r1|1|1|0.0"});
  EXPECT_EQ(rows("SELECT kind, uid, rev FROM pending_menu_links ORDER BY uid"),
            (std::vector<std::string>{"bundle|b1|1", "recipe|r2|3"}));

  // The menu item arrives with the menu step; the menu apply does not retry stock lines.
  ASSERT_TRUE(
      menu_delta_apply(shared(), {{"delta", {{{"uid", "i9"}, {"kind", "item"}, {"data", {{"name", "Kola"}}}}}}}, {}));
  // An answer without a delta moves the cursor but retries nothing, so both lines are still parked
  // although i9 exists by now.
  ASSERT_TRUE(apply({{"next_cursor", 2}}));
  EXPECT_EQ(value("SELECT COUNT(*) FROM pending_menu_links"), "2");
  // An empty delta object is enough to set off the retry; it does not need to carry any rows.
  ASSERT_TRUE(apply({{"delta", Json::object()}}));
  EXPECT_EQ(value("SELECT COUNT(*) FROM pending_menu_links"), "0");
  // r2 is placed with the quantity 0.25 and rev 3 it was parked with, so waiting does not cost it
  // its revision.
  EXPECT_EQ(rows("SELECT r.uid, i.uid, r.qty_per_unit, r.rev FROM recipes r JOIN menu_items i ON i.id = r.menu_item_id "
                 "ORDER BY r.uid"),
            (std::vector<std::string>{"r1|i1|0.0|1", "r2|i9|0.25|3"}));
  // The limit 1.5 is not a whole number and is stored as null, meaning the line itself is still
  // placed.
  EXPECT_EQ(rows("SELECT uid, qty_limit FROM menu_item_bundles"), std::vector<std::string>{"b1|null"});
}

TEST_F(StockDelta, ALineMovedOntoAnotherLinesPairFailsTheWholeApply) {
  // ra holds the pair (1, 1) and rb the pair (2, 1). The delta below points rb at i1 and s1, which
  // is the pair ra already has.
  exec(
      "INSERT INTO menu_items(id, name, uid) VALUES(1, 'A', 'i1'), (2, 'B', 'i2');"
      "INSERT INTO stock_items(local_id, uid, name, updated_at) VALUES(1, 's1', 'Un', 'x');"
      "INSERT INTO recipes(uid, menu_item_id, stock_item_id, updated_at) VALUES('ra', 1, 1, 'x'), ('rb', 2, 1, 'x')");
  const auto edit = queue_edit("stock.upsert", "s1");
  EXPECT_FALSE(apply({{"stock_applied", {{{"uid", "s1"}}}},
                      {"delta", {{"recipes", {entry("rb", {{"menu_item_uid", "i1"}, {"stock_item_uid", "s1"}})}}}},
                      {"next_cursor", 9}}));
  // The verdict on s1 came in the same answer and was an acceptance, yet the edit is still unsent
  // and the cursor is 0 and not 9. Verdicts, rows and cursor are kept or dropped together, so the
  // next sync can repeat the exchange from the same point.
  EXPECT_EQ(row(edit), (testing::OutboxState{0, std::nullopt, false}));
  EXPECT_EQ(meta("stock_cursor"), "0");
}

TEST_F(StockDelta, AServerErrorFailsTheStep) {
  // Unlike the 404 above, which is taken as nothing to do, a 503 is returned as an error with the
  // status in its message.
  cloud.on("POST", std::string(kStockPath), CannedResponse{503, "{}"});
  auto synced = sync();
  ASSERT_FALSE(synced.has_value());
  EXPECT_EQ(synced.error().message(), "stok sync hatasi: HTTP 503");
}

}  // namespace
}  // namespace morvika::pos
