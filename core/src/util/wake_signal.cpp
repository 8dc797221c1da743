/*
 * Counts waiters and promised wake-ups under one mutex, so a notification reaches a blocked thread
 * or is stored for the next wait.
 */
#include "util/wake_signal.hpp"

namespace morvika {

void WakeSignal::notify() {
  {
    std::lock_guard lock(mutex_);
    // With one waiter, the first call hands over its wake-up; a second, before that thread leaves,
    // is stored as pending.
    if (waiting_ > handed_) {
      ++handed_;
    } else {
      pending_ = true;
    }
  }
  cv_.notify_all();
}

bool WakeSignal::wait(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  ++waiting_;
  bool woken = cv_.wait(lock, stop, [this] { return handed_ > 0 || pending_; });
  --waiting_;
  if (!woken) return false;
  if (handed_ > 0) {
    --handed_;
  } else {
    pending_ = false;
  }
  return true;
}

bool WakeSignal::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

std::size_t WakeSignal::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_ - handed_;
}

bool sleep_unless_stopped(std::stop_token stop, std::chrono::milliseconds duration) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The constant false predicate makes spurious wake-ups resume the sleep.
  cv.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace morvika
