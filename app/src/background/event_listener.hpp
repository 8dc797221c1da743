// The event-stream listener: one long-lived connection to the cloud's event stream that rings the sync
// loop's wake signal on each announced change, reconnecting for the life of the program.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "app_context.hpp"
#include "pos/stream/event_stream.hpp"
#include "util/http.hpp"
#include "util/wake_signal.hpp"

namespace morvika::app {

struct EventListenerSettings {
  pos::EventStreamLimits limits;
  // How long the listener waits after a clean end, and at most after failures (the wait doubles from 10 s
  // after each failure up to this).
  std::chrono::seconds clean_pause{5};
  std::chrono::seconds max_backoff{60};
  // Waits unless a stop is requested first; false when it was. Tests record the waits instead of waiting.
  std::function<bool(std::stop_token, std::chrono::seconds)> sleep = [](std::stop_token stop, std::chrono::seconds d) {
    return sleep_unless_stopped(stop, d);
  };
  // A new client for every connection.
  std::function<std::shared_ptr<HttpClient>()> make_client = [] { return make_http_client(); };
};

// Runs until `stop` is requested. Before each attempt it reads the agent's configuration afresh: without
// one that is cloud-ready it waits, silently, until the agent's configuration changes, and connects at
// once when it does. A connection that ends cleanly is followed by 5 s and resets the back-off; a failed
// one is logged ("pos sse baglanti hatasi: …") and followed by 10, 20, 40, then 60 s at most.
void pos_event_listener(std::stop_token stop, AppContext& ctx, WakeSignal& wake,
                        const EventListenerSettings& settings = {});

// Starts the listener on its own thread. The context must outlive the thread.
std::jthread start_event_listener(AppContext& ctx, std::shared_ptr<WakeSignal> wake,
                                  EventListenerSettings settings = {});

}  // namespace morvika::app
