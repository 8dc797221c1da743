/*
 * Checks that a database has at most one sync cycle registered as running. try_mark_sync_running
 * hands out a mark that keeps the entry until it goes out of scope, and run_sync_exclusive holds
 * one around its first function, or calls its second when the entry is already taken. Entries go
 * by the database and not by the handle, so copies share one. The last test takes the same path
 * through run_sync_cycle_exclusive, where the fallback is the stored status.
 */
#include "pos/sync/sync_running.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/test_store.hpp"

namespace morvika::pos {
namespace {

// Each open of ":memory:" creates a separate database, so two calls give two identities.
db::SharedDb memory_db() {
  auto db = db::Db::open(":memory:");
  EXPECT_TRUE(db.has_value());
  return db::SharedDb(std::move(*db));
}

TEST(SyncRunning, EveryCopyOfAHandleNamesOneEntry) {
  db::SharedDb a = memory_db();
  db::SharedDb a_copy = a;
  db::SharedDb other = memory_db();
  {
    auto mark = try_mark_sync_running(a);
    ASSERT_TRUE(mark.has_value());
    EXPECT_TRUE(sync_is_running(a_copy));
    EXPECT_FALSE(sync_is_running(other));
    EXPECT_FALSE(try_mark_sync_running(a_copy).has_value());
    EXPECT_TRUE(try_mark_sync_running(other).has_value());  // released again at once
  }
  // Leaving the block destroyed the mark, which alone frees the entry.
  EXPECT_FALSE(sync_is_running(a));
  EXPECT_FALSE(sync_is_running(other));

  auto mark = try_mark_sync_running(a);
  // The mark is still alive here: clearing by identity removes the entry without waiting for its
  // holder, and an identity taken from a copy reaches it too.
  clear_sync_running(db_identity(a_copy));
  EXPECT_FALSE(sync_is_running(a));
}

TEST(SyncRunning, ACycleThatFindsOneRunningAnswersTheCurrentStatusWithoutRunning) {
  db::SharedDb shared = memory_db();
  int inner_runs = 0;
  auto result = run_sync_exclusive<std::string>(
      shared,
      [&]() -> Result<std::string> {
        EXPECT_TRUE(sync_is_running(shared));
        // Nested on the same thread, so the outer run is certainly in flight; an inner start that
        // waited for it would never return.
        auto inner = run_sync_exclusive<std::string>(
            shared,
            [&]() -> Result<std::string> {
              ++inner_runs;
              return std::string("inner ran");
            },
            []() -> Result<std::string> { return std::string("current status"); });
        EXPECT_EQ(inner.value_or("error"), "current status");
        return std::string("outer ran");
      },
      []() -> Result<std::string> { return std::string("unexpected"); });
  EXPECT_EQ(result.value_or("error"), "outer ran");
  EXPECT_EQ(inner_runs, 0);
  EXPECT_FALSE(sync_is_running(shared));

  // The status function's error is the answer of a start that meets a running cycle.
  auto mark = try_mark_sync_running(shared);
  auto refused = run_sync_exclusive<int>(
      shared, []() -> Result<int> { return 1; }, []() -> Result<int> { return fail("durum okunamadi"); });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().chain(), "durum okunamadi");
}

TEST(SyncRunning, ACycleEndingInAnErrorOrAnExceptionIsUnregistered) {
  db::SharedDb shared = memory_db();
  auto failed = run_sync_exclusive<int>(
      shared, []() -> Result<int> { return fail("ag hatasi"); }, []() -> Result<int> { return 0; });
  EXPECT_FALSE(failed.has_value());
  EXPECT_FALSE(sync_is_running(shared));

  // The exception reaches the caller unchanged instead of becoming an error result, and the entry
  // is released while it unwinds.
  EXPECT_THROW(
      (void)run_sync_exclusive<int>(
          shared, []() -> Result<int> { throw std::runtime_error("dropped"); }, []() -> Result<int> { return 0; }),
      std::runtime_error);
  EXPECT_FALSE(sync_is_running(shared));
}

TEST(SyncRunning, AStartMeetingARunningCycleAnswersTheStoredSyncStatus) {
  testing::TestStore store;
  {
    auto db = store.lock();
    // One queued row makes pending 1 below, which shows that the answer was read from this store.
    ASSERT_TRUE(outbox_enqueue(*db, "order", 1, "order.create", "{}", "anahtar-1").has_value());
  }
  auto mark = try_mark_sync_running(store.shared());
  int runs = 0;
  auto status = run_sync_cycle_exclusive(store.shared(), [&]() -> Result<SyncStatus> {
    ++runs;
    return SyncStatus{};
  });
  ASSERT_TRUE(status.has_value()) << status.error().chain();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(status->pending, 1);
  // As it stands while the other run is in flight: not online, whatever the last run recorded.
  SyncStatus stored = sync_state_read(store.shared()).value();
  // Just these two fields are replaced, so the comparison also checks that the others are passed
  // on as stored.
  stored.online = false;
  stored.last_error = "senkron sürüyor";
  EXPECT_EQ(*status, stored);
}

}  // namespace
}  // namespace morvika::pos
