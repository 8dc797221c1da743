/*
 * Forwards agent events to the interface as named events with a payload. Each handler gives send a
 * lambda that builds its payload; send checks the emitter and the name first, then builds and
 * emits.
 */
#include "ui_sink.hpp"

#include "util/json.hpp"

namespace morvika::app {

UiEventSink::UiEventSink(std::shared_ptr<EventEmitter> emitter) : emitter_(std::move(emitter)) {}

// build runs inside the try, so an exception while the payload is made is swallowed too; leaving a
// noexcept function, it would end the process.
template <class BuildPayload>
void UiEventSink::send(std::string_view event, BuildPayload&& build) noexcept {
  if (!emitter_ || !is_valid_event_name(event)) return;
  try {
    (void)emitter_->emit(event, build());
  } catch (...) {
    // Not delivered; the agent must not learn of it.
  }
}

void UiEventSink::on_status_changed(const agent::AgentStatus& status) noexcept {
  send(kEventStatusChanged, [&] { return agent::write_agent_status(status); });
}

void UiEventSink::on_job_received(std::int64_t job_id, std::string_view job_type, std::string_view target) noexcept {
  send(kEventJobReceived, [&] { return to_text(OJson{{"id", job_id}, {"type", job_type}, {"target", target}}); });
}

void UiEventSink::on_job_printed(std::int64_t job_id, std::uint64_t duration_ms) noexcept {
  send(kEventJobPrinted, [&] { return to_text(OJson{{"id", job_id}, {"duration_ms", duration_ms}}); });
}

void UiEventSink::on_job_failed(std::int64_t job_id, std::string_view error) noexcept {
  send(kEventJobFailed, [&] { return to_text(OJson{{"id", job_id}, {"error", error}}); });
}

}  // namespace morvika::app
