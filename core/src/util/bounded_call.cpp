#include "util/bounded_call.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace morvika {

struct BoundedCaller::State {
  explicit State(std::chrono::milliseconds hold) : hold_off(hold) {}
  const std::chrono::milliseconds hold_off;
  std::mutex mutex;
  std::condition_variable idle;
  bool busy = false;
  std::chrono::steady_clock::time_point silent_until{};
};

namespace {

// What the waiting caller and the worker share; it lives as long as either holds it.
struct Call {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::stop_source stop;
};

}  // namespace

BoundedCaller::BoundedCaller(std::chrono::milliseconds hold_off) : state_(std::make_shared<State>(hold_off)) {}

BoundedCaller::~BoundedCaller() = default;

BoundedOutcome BoundedCaller::run(std::move_only_function<void(std::stop_token)> work, std::chrono::milliseconds limit,
                                  bool insist) {
  {
    std::unique_lock lock(state_->mutex);
    if (!insist && std::chrono::steady_clock::now() < state_->silent_until) return BoundedOutcome::holding_off;
    // Only a caller that insists waits, and no longer than its own limit, for the call before it to end.
    if (state_->busy && (!insist || !state_->idle.wait_for(lock, limit, [&] { return !state_->busy; })))
      return BoundedOutcome::busy;
    state_->busy = true;
  }
  auto call = std::make_shared<Call>();
  // Detached on purpose: a call that hangs in the kernel (a bus that never answers its handshake) must not
  // hold whoever gave up on it; it owns everything it touches and clears the busy mark when it ends.
  std::thread([state = state_, call, work = std::move(work)]() mutable {
    work(call->stop.get_token());
    // Not busy before done: a caller that saw its work end may call again at once.
    {
      std::lock_guard lock(state->mutex);
      state->busy = false;
    }
    state->idle.notify_all();
    {
      std::lock_guard lock(call->mutex);
      call->done = true;
    }
    call->ended.notify_all();
  }).detach();

  std::unique_lock lock(call->mutex);
  if (call->ended.wait_for(lock, limit, [&] { return call->done; })) return BoundedOutcome::done;
  lock.unlock();
  call->stop.request_stop();
  std::lock_guard state_lock(state_->mutex);
  state_->silent_until = std::chrono::steady_clock::now() + state_->hold_off;
  return BoundedOutcome::timed_out;
}

}  // namespace morvika
