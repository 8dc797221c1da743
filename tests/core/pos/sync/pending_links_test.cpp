/*
 * Checks how a menu link whose end rows are not there yet is parked in pending_menu_links and
 * placed later. The tests write through save and retry through replay, each of which takes the
 * store lock for one call, then compare the tables as pipe-joined text. Rows are keyed by uid, and
 * a retry is limited to the kinds it is handed, so the menu and stock kinds are replayed
 * separately. A manual clock keeps created_at predictable.
 */
#include "pos/sync/pending_links.hpp"

#include <gtest/gtest.h>

#include <array>

#include "core/pos/sync/delta_fixture.hpp"
#include "util/clock.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

class PendingLinks : public testing::DeltaFixture {
 protected:
  // The default member initializer of clock has run before this body, so the pointer is already
  // set here. The destructor takes the clock out again, so it does not stay installed for later
  // tests.
  PendingLinks() { set_clock(clock); }
  ~PendingLinks() override { set_clock(nullptr); }

  Status save(std::string_view kind, std::string_view uid, std::int64_t rev, bool deleted, const Json& data) {
    auto db = store.lock();
    return pending_link_save(*db, kind, uid, rev, deleted, data);
  }
  Status replay(std::span<const std::string_view> kinds) {
    auto db = store.lock();
    return pending_links_replay(*db, kinds);
  }
  std::vector<std::string> links() {
    // The expected strings follow this column order, and sorting by uid keeps them stable whatever
    // order the rows were written in.
    return rows("SELECT kind, uid, rev, deleted, data, created_at FROM pending_menu_links ORDER BY uid");
  }

  std::shared_ptr<ManualClock> clock =
      std::make_shared<ManualClock>(parse_rfc3339("2026-03-07T11:00:00+00:00").value());
};

constexpr std::array<std::string_view, 1> kMenuKinds{kItemGroupLinkKind};
constexpr std::array<std::string_view, 2> kStockKinds{kRecipeLinkKind, kBundleLinkKind};

TEST_F(PendingLinks, ARetryBeforeAnyDeferralFindsNothingToDo) {
  // The table is created by the first link that is kept, so a retry has to succeed while it does
  // not exist.
  ASSERT_TRUE(replay(kMenuKinds));
  ASSERT_TRUE(save("recipe", "", 1, false, Json::object()));  // no uid: nothing kept, no table made
  EXPECT_EQ(value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'pending_menu_links'"), "0");
}

TEST_F(PendingLinks, ALaterDeferralReplacesOnlyFromTheSameOrAHigherRev) {
  ASSERT_TRUE(save("recipe", "r1", 5, false, {{"a", 1}}));
  // Moving the clock to 12:00 makes a rewritten created_at visible. The replacement at rev 5 below
  // still shows 11:00, so the time of the first deferral is kept.
  clock->advance(std::chrono::hours(1));
  // Rev 4 is below the stored 5, so this is dropped without an error. The kind differs but the uid
  // is the same, which makes it the same row.
  ASSERT_TRUE(save("bundle", "r1", 4, true, {{"b", 2}}));
  EXPECT_EQ(links(), std::vector<std::string>{R"(recipe|r1|5|0|{"a":1}|2026-03-07T11:00:00+00:00)"});
  ASSERT_TRUE(save("bundle", "r1", 5, true, {{"c", 3}}));
  EXPECT_EQ(links(), std::vector<std::string>{R"(bundle|r1|5|1|{"c":3}|2026-03-07T11:00:00+00:00)"});
}

TEST_F(PendingLinks, ARetryTouchesOnlyItsKindsAndDropsWhatCanNeverBePlaced) {
  // The table is made by hand because nothing has been saved yet in this test. 'bozuk' is not
  // JSON, and the kind 'eski' is in neither list.
  exec(
      "CREATE TABLE pending_menu_links ( kind TEXT NOT NULL, uid TEXT NOT NULL PRIMARY KEY, rev INTEGER NOT NULL, "
      "deleted INTEGER NOT NULL DEFAULT 0, data TEXT NOT NULL, created_at TEXT NOT NULL );"
      "INSERT INTO pending_menu_links VALUES('item_modifier_group', 'l1', 1, 0, 'bozuk', 't'), "
      "('recipe', 'r1', 1, 0, 'bozuk', 't'), ('bundle', 'b1', 1, 0, "
      "'{\"bundle_item_uid\":\"yok\",\"included_item_uid\":"
      "\"yok\"}', 't'), ('eski', 'x1', 1, 0, '{}', 't')");
  ASSERT_TRUE(replay(kStockKinds));
  // The recipe without ends is placed as nothing; the bundle line still waits for its items.
  EXPECT_EQ(rows("SELECT uid FROM pending_menu_links ORDER BY uid"), (std::vector<std::string>{"b1", "l1", "x1"}));
  // l1 survived the stock retry because its kind was not asked for. Now its unreadable data yields
  // no ends to wait for, so it goes, while x1 stays because no list names its kind.
  ASSERT_TRUE(replay(kMenuKinds));
  EXPECT_EQ(rows("SELECT uid FROM pending_menu_links ORDER BY uid"), (std::vector<std::string>{"b1", "x1"}));
}

TEST_F(PendingLinks, DeferredDeletionsApplyOnceTheirEndsExist) {
  exec(
      "INSERT INTO menu_items(id, name, uid) VALUES(1, 'Menü', 'i1'), (2, 'Kola', 'i2');"
      "INSERT INTO menu_modifier_groups(id, name, uid) VALUES(7, 'G', 'g1');"
      "INSERT INTO menu_item_modifier_groups VALUES(1, 7)");
  ASSERT_TRUE(save("item_modifier_group", "l1", 1, true, {{"item_uid", "i1"}, {"group_uid", "g1"}}));
  ASSERT_TRUE(
      save("bundle", "b1", 3, true, {{"bundle_item_uid", "i1"}, {"included_item_uid", "i2"}, {"qty_limit", 2}}));
  ASSERT_TRUE(replay(kMenuKinds));
  ASSERT_TRUE(replay(kStockKinds));
  EXPECT_EQ(value("SELECT COUNT(*) FROM menu_item_modifier_groups"), "0");
  // The two deletions end differently: the modifier group link loses its row, while the bundle
  // line is written as a row with deleted = 1 that keeps its limit of 2 and rev 3.
  EXPECT_EQ(rows("SELECT uid, bundle_item_id, included_item_id, qty_limit, rev, deleted FROM menu_item_bundles"),
            std::vector<std::string>{"b1|1|2|2|3|1"});
  EXPECT_EQ(value("SELECT COUNT(*) FROM pending_menu_links"), "0");
}

}  // namespace
}  // namespace morvika::pos
