/*
 * Fans each event out to the open streams as text framed once. emit() appends the frame to each
 * subscriber's own queue and next() takes frames off one queue, both under the single mutex, with
 * one condition variable waking the waiting readers. close() is final: nothing here resets the
 * flag.
 */
#include "bridge/event_stream.hpp"

#include <algorithm>

namespace morvika::bridge {

Status EventStream::emit(std::string_view event, std::string_view payload_json) {
  if (!app::is_valid_event_name(event)) return fail(app::invalid_event_name_text(event));
  // A payload is one line of compact JSON; a line break inside would end the data field early.
  std::string data(payload_json);
  std::replace(data.begin(), data.end(), '\n', ' ');
  std::string framed = fmt::format("event: {}\ndata: {}\n\n", event, data);
  std::lock_guard lock(mutex_);
  for (auto& s : subscribers_) s->pending.push_back(framed);
  changed_.notify_all();
  return {};
}

std::shared_ptr<EventStream::Subscriber> EventStream::subscribe() {
  std::lock_guard lock(mutex_);
  if (subscribers_.size() >= max_subscribers_) return nullptr;
  auto s = std::make_shared<Subscriber>();
  subscribers_.push_back(s);
  return s;
}

void EventStream::unsubscribe(const std::shared_ptr<Subscriber>& s) {
  std::lock_guard lock(mutex_);
  subscribers_.remove(s);
}

std::optional<std::string> EventStream::next(const std::shared_ptr<Subscriber>& s, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // emit() wakes the readers of all streams, so the predicate looks at this subscriber's own
  // queue.
  changed_.wait_for(lock, wait, [&] { return closed_ || !s->pending.empty(); });
  // After a close, frames still queued are not handed out.
  if (closed_ || s->pending.empty()) return std::nullopt;
  std::string framed = std::move(s->pending.front());
  s->pending.pop_front();
  return framed;
}

void EventStream::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

bool EventStream::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace morvika::bridge
