/*
 * Keeps the process clock in one atomic shared_ptr, so a reader holds on to the clock it loaded
 * even if another thread swaps it meanwhile.
 */
#include "util/clock.hpp"

namespace morvika {
namespace {

class SystemClock final : public Clock {
 public:
  SysTime now() const override { return std::chrono::system_clock::now(); }
};

std::atomic<std::shared_ptr<Clock>>& slot() {
  static std::atomic<std::shared_ptr<Clock>> s{std::make_shared<SystemClock>()};
  return s;
}

}  // namespace

SysTime now() { return slot().load()->now(); }

void set_clock(std::shared_ptr<Clock> clock) {
  slot().store(clock ? std::move(clock) : std::make_shared<SystemClock>());
}

}  // namespace morvika
