// How agent events leave the agent core, which knows nothing of windows. The application implements this
// interface (turning each event into an interface event); tests record the calls.
#pragma once

#include <cstdint>
#include <string_view>

#include "agent/status.hpp"

namespace morvika::agent {

// Shared between the agent handle and whoever else holds it, and called from any thread. Delivery
// problems stay inside the sink: the agent never learns of them.
class AgentEventSink {
 public:
  virtual ~AgentEventSink() = default;
  virtual void on_status_changed(const AgentStatus& status) noexcept = 0;
  virtual void on_job_received(std::int64_t job_id, std::string_view job_type, std::string_view target) noexcept = 0;
  virtual void on_job_printed(std::int64_t job_id, std::uint64_t duration_ms) noexcept = 0;
  virtual void on_job_failed(std::int64_t job_id, std::string_view error) noexcept = 0;
};

}  // namespace morvika::agent
