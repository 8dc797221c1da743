#include "util/bounded_call.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace morvika {
namespace {

using namespace std::chrono_literals;

// Work that runs until the test lets it end. Shared with the work's own thread, which may outlive the caller.
struct HeldWork {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();

  static std::move_only_function<void(std::stop_token)> of(const std::shared_ptr<HeldWork>& held) {
    return [held](std::stop_token) {
      held->started.set_value();
      held->released.wait();
    };
  }
};

// Two callers at once (the start's read of the key and the page's check, on a busy machine): the second
// waits for the call under way and then runs its own, instead of being refused as if the store hung.
TEST(BoundedCaller, ACallerThatFindsACallUnderWayWaitsForItAndThenRuns) {
  BoundedCaller caller(30s);
  auto first_work = std::make_shared<HeldWork>();
  std::future<void> first_started = first_work->started.get_future();
  auto first = std::async(std::launch::async, [&] { return caller.run(HeldWork::of(first_work), 10min); });
  first_started.wait();

  auto second_ran = std::make_shared<std::atomic<bool>>(false);
  auto second = std::async(std::launch::async,
                           [&] { return caller.run([second_ran](std::stop_token) { *second_ran = true; }, 10min); });
  EXPECT_TRUE(caller.wait_for_waiting_callers_for_testing(1, 10s));
  EXPECT_FALSE(*second_ran);
  first_work->release.set_value();
  EXPECT_EQ(first.get(), BoundedOutcome::done);
  EXPECT_EQ(second.get(), BoundedOutcome::done);
  EXPECT_TRUE(*second_ran);
}

// A call whose caller gave up on it (the store fell silent) holds no caller that does not insist, even once
// the hold-off is over: it is answered at once that the earlier call still hangs, and nothing new starts. The
// user's own request waits for it and runs once it has ended.
TEST(BoundedCaller, ACallGivenUpOnHoldsOnlyACallerThatInsists) {
  BoundedCaller caller(0ms);  // no hold-off: what answers is the call still hanging
  auto hung = std::make_shared<HeldWork>();
  auto started_after = std::make_shared<std::atomic<int>>(0);
  auto counted = [started_after](std::stop_token) { ++*started_after; };

  EXPECT_EQ(caller.run(HeldWork::of(hung), 1ms), BoundedOutcome::timed_out);
  EXPECT_EQ(caller.run(counted, 10min), BoundedOutcome::busy);
  auto insisting = std::async(std::launch::async, [&] { return caller.run(counted, 10min, true); });
  EXPECT_TRUE(caller.wait_for_waiting_callers_for_testing(1, 10s));
  EXPECT_EQ(*started_after, 0);
  hung->release.set_value();
  EXPECT_EQ(insisting.get(), BoundedOutcome::done);
  EXPECT_EQ(*started_after, 1);
}

}  // namespace
}  // namespace morvika
