// How the print agent's loops are paused and told that their configuration changed. The paused flag is read
// by the poll and heartbeat loops on every round. The restart generation is raised by every change of the
// agent's configuration; a loop that the cloud refused (HTTP 401) parks until it changes. The restart
// signal only wakes whoever waits at that moment to look at the generation again: it stores nothing, so a
// waiter decides by the generation, never by the signal.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace morvika::agent {

inline constexpr std::chrono::milliseconds kRestartRecheck = std::chrono::seconds(10);

class AgentControl {
 public:
  bool paused() const { return paused_.load(); }
  void set_paused(bool paused) { paused_.store(paused); }

  std::uint64_t generation() const { return generation_.load(); }
  // Raises the generation, then wakes every waiter. The caller has already stored what changed.
  void raise_generation();
  // Wakes every waiter without changing the generation: they look again and, finding it unchanged, wait on.
  void signal_restart();

  // Returns once the generation differs from `seen`: true then, false when `stop` was requested first.
  // Between signals it looks again every `recheck`.
  bool wait_restart_signal(std::stop_token stop, std::uint64_t seen,
                           std::chrono::milliseconds recheck = kRestartRecheck);

  // How many times a waiter has started waiting (each look that found the generation unchanged counts
  // one), so that a test can tell a parked loop that looked again from one that never woke.
  std::uint64_t waits_started() const;

 private:
  std::atomic<bool> paused_{false};
  std::atomic<std::uint64_t> generation_{0};
  mutable std::mutex mutex_;
  std::condition_variable_any signal_;
  std::uint64_t signals_ = 0;  // guarded by mutex_
  std::uint64_t waits_started_ = 0;
};

}  // namespace morvika::agent
