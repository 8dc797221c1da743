// One call at a time to something that may never answer (the desktop's key store, over a session bus that
// can hang anywhere, even before the first byte): the work runs on a thread of its own and the caller waits
// at most its limit. Work that outlives its limit is asked to stop and left to end by itself; until it has,
// further calls are answered at once instead of piling up threads behind it, and for a while after it fell
// silent, calls that do not insist are answered at once as well.
#pragma once

#include <chrono>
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

  // Runs `work` and waits at most `limit` for it. The work gets a stop token raised when the caller stops
  // waiting; it must not touch anything of the caller's but what it owns or shares by value, since it may
  // end after the caller has gone. `insist` (the user asked) starts the work even during the hold-off, and
  // first waits, within the same limit, for an earlier call still under way.
  BoundedOutcome run(std::move_only_function<void(std::stop_token)> work, std::chrono::milliseconds limit,
                     bool insist = false);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace morvika
