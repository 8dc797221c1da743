// An agent event sink that drops every event, for tests that need an agent handle but no interface.
#pragma once

#include "agent/event_sink.hpp"

namespace morvika::testing {

class NullSink final : public agent::AgentEventSink {
 public:
  void on_status_changed(const agent::AgentStatus&) noexcept override {}
  void on_job_received(std::int64_t, std::string_view, std::string_view) noexcept override {}
  void on_job_printed(std::int64_t, std::uint64_t) noexcept override {}
  void on_job_failed(std::int64_t, std::string_view) noexcept override {}
};

}  // namespace morvika::testing
