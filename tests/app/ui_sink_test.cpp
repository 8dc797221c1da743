/*
 * Checks how UiEventSink turns the agent's callbacks into named events with JSON payloads. A
 * recording emitter stands in for the interface, so a test calls the sink and then compares the
 * recorded names and payload text exactly, member order included. Delivery failures must stay
 * inside the sink, and the event name rule is tested on its own.
 */
#include "ui_sink.hpp"

#include <gtest/gtest.h>

#include "fakes/recording_emitter.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

using testing::RecordedEvent;
using testing::RecordingEmitter;

TEST(UiEventSink, EachAgentEventBecomesOneInterfaceEvent) {
  auto emitter = std::make_shared<RecordingEmitter>();
  UiEventSink sink(emitter);
  agent::AgentStatus status;
  status.state = agent::StatePaused{parse_rfc3339("2025-03-07T11:05:00.250Z").value()};
  status.has_config = true;

  sink.on_status_changed(status);
  // This id is 2^53 + 1, which a double cannot hold: a payload built through one would end in 992.
  sink.on_job_received(9007199254740993, "receipt", "kitchen");
  sink.on_job_printed(42, 1250);
  // The quotes must come out escaped, while the Turkish letters stay as they are.
  sink.on_job_failed(-7, "yazıcı \"hazır\" değil");

  std::vector<RecordedEvent> expected = {
      {"agent:status-changed",
       R"({"state":{"state":"paused","since":"2025-03-07T11:05:00.250Z"},"api_connected":false,)"
       R"("last_poll_at":null,"last_poll_error":null,"printer_ready":null,"last_printer_error":null,)"
       R"("has_config":true})"},
      {"agent:job-received", R"({"id":9007199254740993,"type":"receipt","target":"kitchen"})"},
      {"agent:job-printed", R"({"id":42,"duration_ms":1250})"},
      {"agent:job-failed", R"({"id":-7,"error":"yazıcı \"hazır\" değil"})"},
  };
  EXPECT_EQ(emitter->events(), expected);
}

struct ThrowingEmitter final : EventEmitter {
  Status emit(std::string_view, std::string_view) override { throw std::runtime_error("pencere yok"); }
};

TEST(UiEventSink, DeliveryFailuresAreDroppedQuietly) {
  auto emitter = std::make_shared<RecordingEmitter>();
  UiEventSink sink(emitter);
  // Job 1 is lost for good: once delivery works again only job 2 is recorded, with no retry.
  emitter->set_failing(true);
  sink.on_job_printed(1, 5);
  emitter->set_failing(false);
  sink.on_job_printed(2, 6);
  EXPECT_EQ(emitter->events(), (std::vector<RecordedEvent>{{"agent:job-printed", R"({"id":2,"duration_ms":6})"}}));

  // No expectation is needed from here on, since an exception escaping the sink would fail the
  // test.
  UiEventSink throwing(std::make_shared<ThrowingEmitter>());
  throwing.on_job_failed(3, "x");
  throwing.on_status_changed(agent::AgentStatus{});
  UiEventSink without_windows(nullptr);
  without_windows.on_job_received(4, "t", "all");
}

TEST(UiEventSink, EventNameRule) {
  for (std::string_view ok : {"agent:status-changed", "agent:job-received", "a/b_c-9", "X"})
    EXPECT_TRUE(is_valid_event_name(ok)) << ok;
  for (std::string_view bad : {"", "agent status", "agent.status", "ajan:durum-değişti", "a*"})
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

}  // namespace
}  // namespace morvika::app
