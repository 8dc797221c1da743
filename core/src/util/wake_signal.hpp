// Waking a long-running loop from another task, and sleeping so that a stop request ends the sleep at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stop_token>

namespace morvika {

// A wake-up call that is kept until the waiter takes it. A notification while a thread waits is handed to
// that thread at once; notifications while nobody waits (the loop is busy with a pass, or has been woken and
// not yet left its wait) collapse into one kept wake-up, which the next wait consumes at once. So two
// notifications in a row to a waiting loop give exactly two passes.
class WakeSignal {
 public:
  void notify();
  // Blocks until a wake-up is there and consumes it; false when `stop` was requested first.
  bool wait(std::stop_token stop);

  // Whether a wake-up is stored and not yet consumed.
  bool pending() const;
  // How many threads are blocked in wait() and not yet handed a wake-up.
  std::size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  bool pending_ = false;
  std::size_t waiting_ = 0;
  std::size_t handed_ = 0;  // wake-ups handed to waiters that have not left wait() yet
};

// Sleeps for `duration` unless `stop` is requested first; false when it was.
bool sleep_unless_stopped(std::stop_token stop, std::chrono::milliseconds duration);

}  // namespace morvika
