/*
 * Parks a refused loop and wakes it through a signal count kept under a mutex, while the
 * generation alone decides whether the wait is over.
 */
#include "agent/control.hpp"

namespace morvika::agent {

void AgentControl::raise_generation() {
  generation_.fetch_add(1);
  signal_restart();
}

void AgentControl::signal_restart() {
  {
    std::lock_guard lock(mutex_);
    ++signals_;
  }
  signal_.notify_all();
}

bool AgentControl::wait_restart_signal(std::stop_token stop, std::uint64_t seen, std::chrono::milliseconds recheck) {
  std::unique_lock lock(mutex_);
  while (generation_.load() == seen) {
    if (stop.stop_requested()) return false;
    ++waits_started_;
    // Read under the mutex that guards each increment, so a signal raised after this look still
    // ends the wait.
    std::uint64_t before = signals_;
    signal_.wait_for(lock, stop, recheck, [&] { return signals_ != before; });
  }
  return true;
}

std::uint64_t AgentControl::waits_started() const {
  std::lock_guard lock(mutex_);
  return waits_started_;
}

}  // namespace morvika::agent
