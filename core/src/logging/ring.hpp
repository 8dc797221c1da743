// The in-memory list of the latest log entries that the interface's log viewer reads.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "util/clock.hpp"

namespace morvika::log {

struct LogEntry {
  std::string level;    // "trace", "debug", "info", "warn", "error"
  std::string message;  // the message only: target and other fields are not kept
  SysTime timestamp;    // UTC, nanoseconds

  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// At most `capacity` entries, oldest first; a full ring drops its oldest entry for the new one.
class LogRing {
 public:
  static constexpr size_t kCapacity = 500;

  explicit LogRing(size_t capacity = kCapacity);
  void push(LogEntry entry);
  // Copies of the last min(limit, size) entries, oldest first.
  std::vector<LogEntry> last(size_t limit) const;
  size_t size() const;

 private:
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

// The process's ring: none until logging is initialised; the first ring published stays for the process.
std::shared_ptr<LogRing> recent_log_buffer();
void publish_recent_log_buffer(std::shared_ptr<LogRing> ring);

// The last min(limit, size) entries of the process's ring, oldest first; empty before logging starts.
std::vector<LogEntry> recent_log_entries(size_t limit);

}  // namespace morvika::log
