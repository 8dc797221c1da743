// The print agent's memory of what it did: the last 100 jobs it handled (the interface's job list, and the
// first answer to "was this job printed already?") and its job counters.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/clock.hpp"

namespace morvika::agent {

inline constexpr std::size_t kRecentJobCapacity = 100;
// The type and target of the entries restored from the print log at start.
inline constexpr std::string_view kRestoredJobType = "restored";
inline constexpr std::string_view kRestoredJobTarget = "all";

enum class RecentJobStatus { received, printing, printed, failed };

// "received", "printing", "printed", "failed".
std::string_view recent_job_status_name(RecentJobStatus status);

struct RecentJob {
  std::int64_t id = 0;
  std::string type;
  std::string target;  // as the job named it; "all" for a broadcast
  RecentJobStatus status = RecentJobStatus::received;
  // The failure, or for a broadcast that printed on some printers only, which ones it missed.
  std::optional<std::string> error;
  SysTime received_at;
  std::optional<SysTime> completed_at;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::string> preview;  // the job as plain text, once printed
  friend bool operator==(const RecentJob&, const RecentJob&) = default;
};

// Whole milliseconds from `start` to now on the monotonic clock.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start);

// The ring of recently handled jobs, newest last. Several entries may carry one id (a failed job that came
// again); a mark goes to the newest of them.
class RecentJobRing {
 public:
  // Appends an entry, first removing the oldest when the ring is full.
  void add(RecentJob job);
  // Marks the newest entry with this id printed; nothing happens when no entry has it (any more).
  void mark_printed(std::int64_t id, std::uint64_t duration_ms, std::string preview, std::optional<std::string> error);
  // Marks the newest entry with this id failed, its duration counted from `started`.
  void mark_failed(std::int64_t id, std::chrono::steady_clock::time_point started, std::string error);
  // Whether an entry with this id was printed.
  bool printed(std::int64_t id) const;
  // Adds a restored entry, stamped `at`, for each printed id (newest first) the ring does not already
  // know as printed, then keeps the newest 100.
  void seed(const std::vector<std::int64_t>& printed_ids, SysTime at);
  // A copy, oldest first.
  std::vector<RecentJob> entries() const;

 private:
  mutable std::mutex mutex_;
  std::deque<RecentJob> jobs_;
};

struct AgentStats {
  std::uint64_t jobs_printed_today = 0;
  std::uint64_t jobs_failed_today = 0;
  std::uint64_t jobs_printed_total = 0;
  std::uint64_t jobs_failed_total = 0;
  std::optional<SysTime> agent_started_at;
  friend bool operator==(const AgentStats&, const AgentStats&) = default;
};

// The counters behind their own lock. Nothing resets them while the process runs.
class AgentCounters {
 public:
  void count_printed();
  void count_failed();
  void set_started_at(SysTime at);
  AgentStats get() const;

 private:
  mutable std::shared_mutex mutex_;
  AgentStats stats_;
};

}  // namespace morvika::agent
