/*
 * Tests the local side of loyalty on a test database: the last card seen for a phone, stored with
 * the time it was cached, and stamps put in sync_queue. The fixture holds the store's lock for its
 * whole life and fixes the clock, so stored times can be compared exactly.
 */
#include "pos/loyalty/loyalty_cache.hpp"

#include <gtest/gtest.h>

#include "support/staff_fixture.hpp"
#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

class LoyaltyCache : public ::testing::Test {
 protected:
  std::string queued(std::string_view what) {
    return db
        ->query_value<std::string>(std::string("SELECT ") + std::string(what) +
                                   " FROM sync_queue WHERE operation = 'loyalty.stamp'")
        .value()
        .value_or("<none>");
  }

  testing::TestStore store;
  db::SharedDb::Guard db = store.lock();
  testing::ScopedClock clock{testing::test_instant()};
};

TEST_F(LoyaltyCache, KeepsTheLastCardPerPhoneAsTyped) {
  LoyaltyCard first{
      .stamp_count = 3, .total_rewards = 1, .target_stamps = 9, .reward_earned = true, .available_rewards = 1};
  ASSERT_TRUE(loyalty_cache_upsert(*db, "0555 111", first));
  EXPECT_EQ(loyalty_cache_get(*db, "0555 111"), (CachedLoyaltyCard{first, "2025-03-07T11:05:00+00:00"}));

  clock.advance(std::chrono::minutes(5));
  // The members left at their defaults must not keep the first card's values: the upsert replaces
  // the card whole and renews its time, here from 11:05 to 11:10.
  LoyaltyCard second{.stamp_count = 4, .target_stamps = 9};
  ASSERT_TRUE(loyalty_cache_upsert(*db, "0555 111", second));
  EXPECT_EQ(loyalty_cache_get(*db, "0555 111"), (CachedLoyaltyCard{second, "2025-03-07T11:10:00+00:00"}));
  EXPECT_EQ(loyalty_cache_get(*db, "0555111"), std::nullopt);
  EXPECT_EQ(loyalty_cache_get(*db, " 0555 111"), std::nullopt);
}

TEST_F(LoyaltyCache, QueuesAStampOnceWithTheBodyTheCloudWouldHaveHad) {
  ASSERT_TRUE(loyalty_stamp_enqueue(*db, "0555", true, "3f1c", 1741345500, std::string("Eda")));
  // The repeat succeeds without a second row, since the stamp id makes the queue key and both
  // calls give loyalty:3f1c.
  ASSERT_TRUE(loyalty_stamp_enqueue(*db, "0555", true, "3f1c", 1741345500, std::string("Eda")));
  EXPECT_EQ(queued("COUNT(*)"), "1");
  EXPECT_EQ(queued("idempotency_key"), "loyalty:3f1c");
  EXPECT_EQ(queued("entity_type || ':' || entity_local_id"), "loyalty:0");
  EXPECT_EQ(queued("payload_json"),
            R"({"client_stamp_id":"3f1c","force":true,"phone":"0555","pos_staff_name":"Eda","stamped_at":1741345500})");

  // Without a staff name the member is left out of the payload, not written as null.
  ASSERT_TRUE(loyalty_stamp_enqueue(*db, "0555", false, "77aa", 1, std::nullopt));
  EXPECT_EQ(db->query_value<std::string>("SELECT payload_json FROM sync_queue WHERE idempotency_key = 'loyalty:77aa'")
                .value(),
            R"({"client_stamp_id":"77aa","force":false,"phone":"0555","stamped_at":1})");
}

}  // namespace
}  // namespace morvika::pos
