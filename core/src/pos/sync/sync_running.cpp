/*
 * Decides whether a sync cycle may start on a database, using a mutex-guarded set of identities
 * that also backs the refusal and the status text shown while one runs. try_mark_sync_running adds
 * an entry, and the SyncRunningMark it returns removes it through clear_sync_running when
 * destroyed. A plain look-up describes only its own moment, so code that must exclude another
 * cycle needs a mark.
 */
#include "pos/sync/sync_running.hpp"

#include <mutex>
#include <unordered_set>

namespace morvika::pos {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_set<DbIdentity> running;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

bool sync_is_running(const db::SharedDb& shared) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.running.contains(db_identity(shared));
}

Status ensure_sync_not_running(const db::SharedDb& shared) {
  if (!sync_is_running(shared)) return {};
  return fail("Senkronizasyon şu an çalışıyor — birkaç saniye bekleyip tekrar deneyin.");
}

void clear_sync_running(DbIdentity id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.running.erase(id);
}

std::optional<SyncRunningMark> try_mark_sync_running(const db::SharedDb& shared) {
  DbIdentity id = db_identity(shared);
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Test and registration are one insert under one lock, so of two simultaneous starters only one
  // sees second as true and gets the mark.
  if (!r.running.insert(id).second) return std::nullopt;
  return std::optional<SyncRunningMark>(std::in_place, id);
}

SyncStatus sync_status_in_flight(const db::SharedDb& shared, SyncStatus status) {
  if (!sync_is_running(shared)) return status;
  status.online = false;
  status.last_error = std::string(kSyncInFlight);
  return status;
}

Result<SyncStatus> run_sync_cycle_exclusive(const db::SharedDb& shared,
                                            const std::function<Result<SyncStatus>()>& cycle) {
  return run_sync_exclusive<SyncStatus>(shared, cycle, [&]() -> Result<SyncStatus> {
    return sync_status_in_flight(shared, TRY(sync_state_read(shared)));
  });
}

}  // namespace morvika::pos
