#include "util/bounded_call.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace morvika {

struct BoundedCaller::State {
  explicit State(std::chrono::milliseconds hold) : hold_off(hold) {}
  const std::chrono::milliseconds hold_off;
  std::mutex mutex;
  // Rung when a call ends, when its caller gives up on it, and when a caller starts waiting for it.
  std::condition_variable idle;
  bool busy = false;
  // The call under way outlived its caller's limit: the store fell silent.
  bool given_up = false;
  std::size_t waiting = 0;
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
  const auto until = std::chrono::steady_clock::now() + limit;
  {
    std::unique_lock lock(state_->mutex);
    if (!insist && std::chrono::steady_clock::now() < state_->silent_until) return BoundedOutcome::holding_off;
    if (state_->busy) {
      // A call whose caller still waits for it ends within moments as a rule: this caller waits too. One whose
      // caller gave up on it is a store fallen silent, which only a caller that insists waits for.
      ++state_->waiting;
      state_->idle.notify_all();
      state_->idle.wait_until(lock, until, [&] { return !state_->busy || (!insist && state_->given_up); });
      --state_->waiting;
      // No time left for its own work: the store is not to be taken for silent because of that.
      if (state_->busy || std::chrono::steady_clock::now() >= until) return BoundedOutcome::busy;
    }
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
      state->given_up = false;
    }
    state->idle.notify_all();
    {
      std::lock_guard lock(call->mutex);
      call->done = true;
    }
    call->ended.notify_all();
  }).detach();

  std::unique_lock lock(call->mutex);
  if (call->ended.wait_until(lock, until, [&] { return call->done; })) return BoundedOutcome::done;
  lock.unlock();
  call->stop.request_stop();
  {
    std::lock_guard state_lock(state_->mutex);
    state_->silent_until = std::chrono::steady_clock::now() + state_->hold_off;
    state_->given_up = true;
  }
  state_->idle.notify_all();
  return BoundedOutcome::timed_out;
}

bool BoundedCaller::wait_for_waiting_callers_for_testing(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->idle.wait_for(lock, limit, [&] { return state_->waiting >= n; });
}

}  // namespace morvika
