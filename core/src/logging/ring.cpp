/*
 * Keeps the newest log entries in memory behind a mutex and shares one such ring across the
 * process through an atomic pointer. Readers get copies, so they hold no lock while using the
 * entries.
 */
#include "logging/ring.hpp"

#include <atomic>

namespace morvika::log {
namespace {

std::atomic<std::shared_ptr<LogRing>>& published() {
  static std::atomic<std::shared_ptr<LogRing>> ring{nullptr};
  return ring;
}

}  // namespace

LogRing::LogRing(size_t capacity) : capacity_(capacity) {
  entries_.reserve(capacity);
}

void LogRing::push(LogEntry entry) {
  std::lock_guard lock(mutex_);
  // Without this test a capacity of zero would reach the erase below with an empty vector.
  if (capacity_ == 0) return;
  // Erasing at the front shifts the other entries down, which keeps the vector oldest first, the
  // order that last() relies on.
  if (entries_.size() >= capacity_) entries_.erase(entries_.begin());
  entries_.push_back(std::move(entry));
}

std::vector<LogEntry> LogRing::last(size_t limit) const {
  std::lock_guard lock(mutex_);
  size_t n = std::min(limit, entries_.size());
  return std::vector<LogEntry>(entries_.end() - static_cast<std::ptrdiff_t>(n), entries_.end());
}

size_t LogRing::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::shared_ptr<LogRing> recent_log_buffer() {
  return published().load();
}

void publish_recent_log_buffer(std::shared_ptr<LogRing> ring) {
  std::shared_ptr<LogRing> none;
  // The swap succeeds only while the pointer is still null, so a later ring is ignored.
  published().compare_exchange_strong(none, std::move(ring));
}

std::vector<LogEntry> recent_log_entries(size_t limit) {
  auto ring = recent_log_buffer();
  return ring ? ring->last(limit) : std::vector<LogEntry>{};
}

}  // namespace morvika::log
