/*
 * Checks that a wake-up is neither lost nor counted twice, and that a stop ends a blocked wait or
 * a long sleep. The threaded tests spin on waiting() first, so that the notification or stop meets
 * a waiter that is already registered.
 */
#include "util/wake_signal.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace morvika {
namespace {

TEST(WakeSignal, KeepsAtMostOneWakeUpForTheNextWait) {
  WakeSignal wake;
  std::stop_source never;
  wake.notify();
  wake.notify();
  wake.notify();
  EXPECT_TRUE(wake.pending());
  EXPECT_TRUE(wake.wait(never.get_token()));
  EXPECT_FALSE(wake.pending());

  // The three notifications were one: the next wait blocks until it is stopped.
  std::stop_source stop;
  // Starts as the opposite of the expected result, so the check fails if the thread never writes
  // it. It is read only after join(), which makes the thread's write visible.
  bool woken = true;
  std::thread waiter([&] { woken = wake.wait(stop.get_token()); });
  while (wake.waiting() == 0) std::this_thread::yield();
  stop.request_stop();
  waiter.join();
  EXPECT_FALSE(woken);
  EXPECT_EQ(wake.waiting(), 0u);
}

TEST(WakeSignal, WakesABlockedWaiter) {
  WakeSignal wake;
  std::stop_source stop;
  bool woken = false;
  std::thread waiter([&] { woken = wake.wait(stop.get_token()); });
  while (wake.waiting() == 0) std::this_thread::yield();
  wake.notify();
  waiter.join();
  EXPECT_TRUE(woken);
  EXPECT_FALSE(wake.pending());
}

TEST(WakeSignal, TwoWakeUpsForAWaiterGiveItTwoPasses) {
  WakeSignal wake;
  std::stop_source stop;
  bool woken = false;
  std::thread waiter([&] { woken = wake.wait(stop.get_token()); });
  while (wake.waiting() == 0) std::this_thread::yield();
  wake.notify();  // handed to the waiter, whether or not it has run yet
  wake.notify();  // kept for its next wait
  waiter.join();
  EXPECT_TRUE(woken);
  EXPECT_TRUE(wake.pending());
  // Returns at once on the kept wake-up; stop is never requested here, so a lost one would hang
  // the test.
  EXPECT_TRUE(wake.wait(stop.get_token()));
  EXPECT_FALSE(wake.pending());
}

TEST(SleepUnlessStopped, AStopEndsEvenAVeryLongSleep) {
  std::stop_source stop;
  EXPECT_TRUE(sleep_unless_stopped(stop.get_token(), std::chrono::milliseconds(1)));
  bool slept = true;
  std::jthread sleeper([&](std::stop_token token) { slept = sleep_unless_stopped(token, std::chrono::hours(24)); });
  // The stop may come before or during the sleep; the result must be false either way.
  sleeper.request_stop();
  sleeper.join();
  EXPECT_FALSE(slept);
}

}  // namespace
}  // namespace morvika
