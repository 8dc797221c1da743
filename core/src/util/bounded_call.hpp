// One call at a time to something that may never answer (the desktop's key store, over a session bus that
// can hang anywhere, even before the first byte): the work runs on a thread of its own and the caller waits
// at most its limit. A caller that finds a call under way waits for it, within its own limit, and then runs
// its own: two callers at once (the start's read of the key and the page's check of the pairing, on a busy
// machine) both get an answer. Work that outlives its limit is asked to stop and left to end by itself;
// until it has, further calls that do not insist are answered at once instead of piling up behind it, and
// for a while after it fell silent, they are answered at once as well.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>

namespace morvika {

enum class BoundedOutcome {
  done,       // the work ended within the limit
  timed_out,  // the work did not end within the limit; it was asked to stop
  busy,       // an earlier call's work has not ended yet: nothing was started
  holding_off,  // the work fell silent a moment ago: nothing was started
};

class BoundedCaller {
 public:
  explicit BoundedCaller(std::chrono::milliseconds hold_off);
  ~BoundedCaller();
  BoundedCaller(const BoundedCaller&) = delete;
  BoundedCaller& operator=(const BoundedCaller&) = delete;

  // Runs `work` and waits at most `limit` for it, the wait for an earlier call still under way included. The
  // work gets a stop token raised when the caller stops waiting; it must not touch anything of the caller's
  // but what it owns or shares by value, since it may end after the caller has gone. `insist` (the user
  // asked) starts the work even during the hold-off, and waits for an earlier call even when its caller gave
  // up on it.
  BoundedOutcome run(std::move_only_function<void(std::stop_token)> work, std::chrono::milliseconds limit,
                     bool insist = false);

  // Waits until `n` callers wait for a call under way (at most `limit`); whether they do. For tests.
  bool wait_for_waiting_callers_for_testing(std::size_t n, std::chrono::milliseconds limit) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace morvika
