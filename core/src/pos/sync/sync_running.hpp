// The running-sync registry: one process-wide set of the databases on which a sync cycle is running, so
// that a cycle started by a command, the counter-order loop, the sync loop or the sync command never runs
// beside another one on the same database. A database is known by its shared connection, so every copy of
// one SharedDb names the same entry. The registry's own lock is held only for one look-up or change of the
// set, never while waiting for anything else, so it may be asked with the database lock held: a cycle
// registers before it first takes the database lock, so one not registered then has read no outbox row.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "db/shared_db.hpp"
#include "pos/store/outbox.hpp"
#include "util/result.hpp"

namespace morvika::pos {

using DbIdentity = const void*;

inline DbIdentity db_identity(const db::SharedDb& shared) {
  return shared.identity();
}

// Whether a sync cycle is registered as running on the database.
bool sync_is_running(const db::SharedDb& shared);

// A correction that takes back what a running cycle may be sending at that moment (an unsent close or
// merge row) is refused while one runs: "Senkronizasyon şu an çalışıyor — birkaç saniye bekleyip tekrar
// deneyin.". Asked before the database lock is taken.
Status ensure_sync_not_running(const db::SharedDb& shared);

// Removes the database from the registry; nothing happens when it is not there.
void clear_sync_running(DbIdentity id);

// A database registered as running a sync; the registration ends with the object, also when the cycle
// ends early through an error or an exception.
class SyncRunningMark {
 public:
  explicit SyncRunningMark(DbIdentity id) : id_(id) {}
  SyncRunningMark(SyncRunningMark&& other) noexcept : id_(std::exchange(other.id_, nullptr)) {}
  SyncRunningMark& operator=(SyncRunningMark&&) = delete;
  SyncRunningMark(const SyncRunningMark&) = delete;
  ~SyncRunningMark() {
    if (id_ != nullptr) clear_sync_running(id_);
  }

 private:
  DbIdentity id_;
};

// Registers the database as running a sync; none when a cycle is already registered on it.
std::optional<SyncRunningMark> try_mark_sync_running(const db::SharedDb& shared);

// Runs `cycle` while the database is registered as running a sync. A cycle that finds another one running
// does no work and answers `current_status()` instead (the current sync status or its error); it is not
// queued and not repeated later. The registration ends after `cycle` has returned its result.
template <class T, class Cycle, class Current>
Result<T> run_sync_exclusive(const db::SharedDb& shared, Cycle&& cycle, Current&& current_status) {
  auto mark = try_mark_sync_running(shared);
  if (!mark) return std::forward<Current>(current_status)();
  return std::forward<Cycle>(cycle)();
}

// What the status says while a run is in flight: whatever the last run recorded, the one in flight has not
// reached the cloud yet (a silent cloud may hold it for a minute), so the device does not read as online.
inline constexpr std::string_view kSyncInFlight = "senkron sürüyor";
// `status` as it stands while a run is in flight on the database: not online, with kSyncInFlight as its
// last error. Unchanged when no run is registered.
SyncStatus sync_status_in_flight(const db::SharedDb& shared, SyncStatus status);

// The sync cycle's entry: `cycle` runs while the database is registered; a start that finds a cycle
// already running answers the current status of sync_state_read (or its error) as it stands while a run is in
// flight (sync_status_in_flight), without doing anything else.
Result<SyncStatus> run_sync_cycle_exclusive(const db::SharedDb& shared,
                                            const std::function<Result<SyncStatus>()>& cycle);

}  // namespace morvika::pos
