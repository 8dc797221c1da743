/*
 * Checks that a worker pool logs exceptions escaping its tasks and keeps running, and that
 * destroying it finishes the queued work first.
 */
#include "worker_pool.hpp"

#include <gtest/gtest.h>

#include <future>

#include "fakes/recording_log.hpp"

namespace morvika::app {
namespace {

TEST(WorkerPool, AnEscapingExceptionIsLoggedAndThePoolKeepsWorking) {
  testing::RecordingLog log;
  std::promise<int> done;
  {
    // One worker, so the 42 cannot come from a second thread that never met a throw.
    WorkerPool pool(1);
    pool.post([] { throw std::runtime_error("disk dolu"); });
    // An int has no what(), so the line logged for it carries no detail.
    pool.post([] { throw 7; });
    pool.post([&done] { done.set_value(42); });
    EXPECT_EQ(done.get_future().get(), 42);
  }
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, log::Level::error);
  EXPECT_EQ(lines[0].message, "arka plan görevi beklenmeyen hatayla bitti: disk dolu");
  EXPECT_EQ(lines[1].message, "arka plan görevi bilinmeyen bir hatayla bitti");
}

TEST(WorkerPool, QueuedWorkRunsBeforeThePoolIsGone) {
  std::atomic<int> ran = 0;
  {
    WorkerPool pool(2);
    for (int i = 0; i < 50; ++i) pool.post([&ran] { ran.fetch_add(1); });
  }
  // Nothing above waits for the tasks: reaching 50 depends on the pool's destructor draining the
  // queue.
  EXPECT_EQ(ran.load(), 50);
}

}  // namespace
}  // namespace morvika::app
