// Interface events for the test bridge's clients: every event is queued for each open "/events" stream and
// written there as a server-sent event ("event: <name>", "data: <payload>").
#pragma once

#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "event_emitter.hpp"

namespace morvika::bridge {

class EventStream final : public app::EventEmitter {
 public:
  // At most `max_subscribers` streams are open at once.
  explicit EventStream(std::size_t max_subscribers) : max_subscribers_(max_subscribers) {}

  struct Subscriber {
    std::deque<std::string> pending;  // framed events not yet written
  };

  Status emit(std::string_view event, std::string_view payload_json) override;

  // A new stream; none while `max_subscribers` are open.
  std::shared_ptr<Subscriber> subscribe();
  void unsubscribe(const std::shared_ptr<Subscriber>& s);
  // The next framed event for `s`; none when the stream closes or the wait ends without one (the caller
  // then writes a keep-alive comment, which tells it whether the client is still there).
  std::optional<std::string> next(const std::shared_ptr<Subscriber>& s, std::chrono::milliseconds wait);
  // Ends every stream.
  void close();
  bool closed();

 private:
  const std::size_t max_subscribers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<std::shared_ptr<Subscriber>> subscribers_;
  bool closed_ = false;
};

}  // namespace morvika::bridge
