// An interface event emitter for tests: keeps every delivered event in order and can be told to fail.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "event_emitter.hpp"

namespace morvika::testing {

struct RecordedEvent {
  std::string name;
  std::string payload;
  friend bool operator==(const RecordedEvent&, const RecordedEvent&) = default;
};

class RecordingEmitter final : public app::EventEmitter {
 public:
  Status emit(std::string_view event, std::string_view payload_json) override {
    std::lock_guard lock(mutex_);
    if (failing_) return fail("pencere kapandi");
    events_.push_back({std::string(event), std::string(payload_json)});
    return {};
  }

  void set_failing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  bool failing_ = false;
  std::vector<RecordedEvent> events_;
};

}  // namespace morvika::testing
