// An agent event sink for tests: keeps every event in order as one line of text, the status as the
// interface receives it, and can run a hook when a job is received (to pause the agent mid-list).
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "agent/event_sink.hpp"

namespace morvika::testing {

class RecordingAgentSink final : public agent::AgentEventSink {
 public:
  // "status <state name>", "received <id> <type> <target>", "printed <id>", "failed <id> <error>".
  void on_status_changed(const agent::AgentStatus& status) noexcept override {
    add(fmt::format("status {}", agent::agent_state_json(status.state)["state"].get<std::string>()), &status);
  }
  void on_job_received(std::int64_t id, std::string_view type, std::string_view target) noexcept override {
    add(fmt::format("received {} {} {}", id, type, target));
    std::function<void(std::int64_t)> hook;
    {
      std::lock_guard lock(mutex_);
      hook = on_received;
    }
    if (hook) hook(id);
  }
  void on_job_printed(std::int64_t id, std::uint64_t duration_ms) noexcept override {
    add(fmt::format("printed {}", id));
    std::lock_guard lock(mutex_);
    durations_.push_back(duration_ms);
  }
  void on_job_failed(std::int64_t id, std::string_view error) noexcept override {
    add(fmt::format("failed {} {}", id, error));
  }

  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<agent::AgentStatus> statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  std::vector<std::uint64_t> printed_durations() const {
    std::lock_guard lock(mutex_);
    return durations_;
  }
  // Waits until `n` events arrived; returns them.
  std::vector<std::string> wait_for(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return events_.size() >= n; });
    return events_;
  }
  void set_on_received(std::function<void(std::int64_t)> hook) {
    std::lock_guard lock(mutex_);
    on_received = std::move(hook);
  }

 private:
  void add(std::string event, const agent::AgentStatus* status = nullptr) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
      if (status) statuses_.push_back(*status);
    }
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<agent::AgentStatus> statuses_;
  std::vector<std::uint64_t> durations_;
  std::function<void(std::int64_t)> on_received;
};

}  // namespace morvika::testing
