/*
 * Holds the recent jobs and the job counters, each behind its own lock, so either can be used
 * without waiting for the other. A job enters the ring through add and is later marked by id;
 * printed then answers from those marks. Readers get copies, which later changes do not touch.
 */
#include "agent/recent_jobs.hpp"

#include <algorithm>

namespace morvika::agent {

std::string_view recent_job_status_name(RecentJobStatus status) {
  switch (status) {
    case RecentJobStatus::received: return "received";
    case RecentJobStatus::printing: return "printing";
    case RecentJobStatus::printed: return "printed";
    case RecentJobStatus::failed: return "failed";
  }
  return "received";
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  auto d = std::chrono::steady_clock::now() - start;
  // Covers a start later than now; without it the cast to unsigned would turn a small negative
  // time into a huge one.
  if (d.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void RecentJobRing::add(RecentJob job) {
  std::lock_guard lock(mutex_);
  while (jobs_.size() >= kRecentJobCapacity) jobs_.pop_front();
  jobs_.push_back(std::move(job));
}

namespace {

// Searches from the back, so the latest of several entries with one id is found. The pointer is
// good only while the caller holds the ring's lock, since an add may remove the entry.
RecentJob* newest_with_id(std::deque<RecentJob>& jobs, std::int64_t id) {
  auto it = std::find_if(jobs.rbegin(), jobs.rend(), [&](const RecentJob& j) { return j.id == id; });
  return it == jobs.rend() ? nullptr : &*it;
}

}  // namespace

void RecentJobRing::mark_printed(std::int64_t id, std::uint64_t duration_ms, std::string preview,
                                 std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  RecentJob* job = newest_with_id(jobs_, id);
  // The entry may have been pushed out by newer jobs while this one was printing.
  if (!job) return;
  job->status = RecentJobStatus::printed;
  job->completed_at = now();
  job->duration_ms = duration_ms;
  job->preview = std::move(preview);
  job->error = std::move(error);
}

void RecentJobRing::mark_failed(std::int64_t id, std::chrono::steady_clock::time_point started, std::string error) {
  std::lock_guard lock(mutex_);
  RecentJob* job = newest_with_id(jobs_, id);
  if (!job) return;
  job->status = RecentJobStatus::failed;
  job->completed_at = now();
  job->duration_ms = elapsed_ms(started);
  job->error = std::move(error);
}

bool RecentJobRing::printed(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  // Looks at every entry with the id, not just the newest, so an earlier print still counts after
  // a later failure.
  return std::any_of(jobs_.begin(), jobs_.end(),
                     [&](const RecentJob& j) { return j.id == id && j.status == RecentJobStatus::printed; });
}

void RecentJobRing::seed(const std::vector<std::int64_t>& printed_ids, SysTime at) {
  std::lock_guard lock(mutex_);
  for (std::int64_t id : printed_ids) {
    // An entry that failed or is still printing does not count as known. An id repeated in the
    // list is added once, because the second pass finds the entry just pushed.
    bool known = std::any_of(jobs_.begin(), jobs_.end(),
                             [&](const RecentJob& j) { return j.id == id && j.status == RecentJobStatus::printed; });
    if (known) continue;
    RecentJob job;
    job.id = id;
    job.type = std::string(kRestoredJobType);
    job.target = std::string(kRestoredJobTarget);
    job.status = RecentJobStatus::printed;
    job.received_at = at;
    job.completed_at = at;
    jobs_.push_back(std::move(job));
  }
  while (jobs_.size() > kRecentJobCapacity) jobs_.pop_front();
}

std::vector<RecentJob> RecentJobRing::entries() const {
  std::lock_guard lock(mutex_);
  return {jobs_.begin(), jobs_.end()};
}

void AgentCounters::count_printed() {
  std::unique_lock lock(mutex_);
  ++stats_.jobs_printed_today;
  ++stats_.jobs_printed_total;
}

void AgentCounters::count_failed() {
  std::unique_lock lock(mutex_);
  ++stats_.jobs_failed_today;
  ++stats_.jobs_failed_total;
}

void AgentCounters::set_started_at(SysTime at) {
  std::unique_lock lock(mutex_);
  stats_.agent_started_at = at;
}

AgentStats AgentCounters::get() const {
  // A shared lock lets several readers copy at once, while the counting methods exclude them, so a
  // copy never shows one counter of a pair raised without the other.
  std::shared_lock lock(mutex_);
  return stats_;
}

}  // namespace morvika::agent
