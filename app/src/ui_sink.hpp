// The agent event sink of the application: each agent event becomes one interface event.
#pragma once

#include <memory>
#include <string_view>

#include "agent/event_sink.hpp"
#include "event_emitter.hpp"

namespace morvika::app {

inline constexpr std::string_view kEventStatusChanged = "agent:status-changed";
inline constexpr std::string_view kEventJobReceived = "agent:job-received";
inline constexpr std::string_view kEventJobPrinted = "agent:job-printed";
inline constexpr std::string_view kEventJobFailed = "agent:job-failed";

// Keeps no state besides the emitter and takes no lock. An event that cannot be built or delivered is
// dropped: the agent goes on printing whatever happens to the windows.
class UiEventSink final : public agent::AgentEventSink {
 public:
  explicit UiEventSink(std::shared_ptr<EventEmitter> emitter);

  void on_status_changed(const agent::AgentStatus& status) noexcept override;
  void on_job_received(std::int64_t job_id, std::string_view job_type, std::string_view target) noexcept override;
  void on_job_printed(std::int64_t job_id, std::uint64_t duration_ms) noexcept override;
  void on_job_failed(std::int64_t job_id, std::string_view error) noexcept override;

 private:
  template <class BuildPayload>
  void send(std::string_view event, BuildPayload&& build) noexcept;

  std::shared_ptr<EventEmitter> emitter_;
};

}  // namespace morvika::app
