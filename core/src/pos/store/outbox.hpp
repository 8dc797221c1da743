// The outbox: the device's write queue towards the cloud (`sync_queue`). A subsystem commits its change,
// then records one row per mutation here with an idempotency key; the sync cycle pushes the rows in id
// order, marks them synced or counts their failures, and prunes old ones.
//
// Every function but sync_state_read works on the connection of a caller that holds the SharedDb lock and
// opens no transaction of its own, so a caller may write the row in the transaction of its change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "db/shared_db.hpp"
#include "util/ids.hpp"
#include "util/json.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Failed pushes after which an unsent row is dead: no longer pushed, kept for inspection and requeue. One
// value for the push, the status counters, the dead-row prune and the requeue command.
inline constexpr std::int64_t OUTBOX_DEAD_ATTEMPTS = 50;

// Most rows one outbox_load_batch returns.
inline constexpr std::int64_t kOutboxBatchLimit = 200;

// Operations beginning with one of "order.", "session.", "day.", "refund.", "expense." (byte-wise).
bool outbox_is_financial(std::string_view operation);

// Queues a mutation. A row with the same key, in whatever state, wins: nothing changes and the call
// still succeeds, so a repeated command cannot queue its mutation twice.
Status outbox_enqueue(db::Db& db, std::string_view entity_type, std::int64_t entity_local_id,
                      std::string_view operation, std::string_view payload_json, std::string_view idempotency_key);

// Latest-state deltas (catalogue, stock, recipes, customer accounts): rewrites the unsent row of the
// entity and operation, dead or live, with the new payload, key and time and forgets its failures; inserts
// a new row when there is none unsent. A synced row is never touched.
Status outbox_upsert(db::Db& db, std::string_view entity_type, std::int64_t entity_local_id, std::string_view operation,
                     std::string_view payload_json, std::string_view idempotency_key);

// Re-arms the row holding `idempotency_key`, whatever its state (synced included), with the new payload
// and time so that it is pushed again under the same key; inserts a row when the key exists nowhere. An
// existing row keeps its entity, local id and operation. A caller whose row the cloud may already hold asks
// outbox_key_unoffered first: the cloud takes a key once, with the content it first got.
Status outbox_upsert_by_key(db::Db& db, std::string_view entity_type, std::int64_t entity_local_id,
                            std::string_view operation, std::string_view payload_json,
                            std::string_view idempotency_key);

// Whether the content queued under `idempotency_key` may still be replaced under that key: no row holds the
// key, or its row was never offered to the cloud (unsent, never tried, nothing noted on it). A row that went
// out, or that a push tried and may have delivered without the answer coming back, keeps its content. Rows
// a running sync cycle has read but not yet answered look unoffered: the caller asks sync_is_running too.
Result<bool> outbox_key_unoffered(db::Db& db, std::string_view idempotency_key);

// The unsent rows (dead ones included) of one entity's operation: how many there are, and removing them so
// that the cloud never receives them (a correction replacing a close row, a merge taken back).
Result<std::int64_t> outbox_count_unsent(db::Db& db, std::string_view entity_type, std::int64_t entity_local_id,
                                         std::string_view operation);
Status outbox_delete_unsent(db::Db& db, std::string_view entity_type, std::int64_t entity_local_id,
                            std::string_view operation);

struct OutboxBatchEntry {
  std::int64_t id = 0;
  std::string idempotency_key;
  Json payload;  // an empty object when the stored text is not JSON

  friend bool operator==(const OutboxBatchEntry&, const OutboxBatchEntry&) = default;
};

// Up to 200 unsent rows of `operation`, lowest id first, dead rows included.
Result<std::vector<OutboxBatchEntry>> outbox_load_batch(db::Db& db, std::string_view operation);

// Unsent rows, dead ones included.
Result<std::int64_t> outbox_count_pending(db::Db& db);
// Dead rows with a financial operation.
Result<std::int64_t> outbox_count_dead(db::Db& db);
// Dead rows with any other operation.
Result<std::int64_t> outbox_count_dead_other(db::Db& db);

// The sync status the sync commands answer with; keys in this order.
struct SyncStatus {
  std::int64_t pending = 0;
  std::int64_t dead = 0;
  std::int64_t dead_other = 0;
  std::int64_t pending_financial = 0;
  bool online = false;
  std::optional<std::string> last_sync_at;
  std::optional<std::string> last_error;
  std::int64_t blocked = 0;
  std::optional<std::string> blocked_reason;
  std::optional<std::string> last_error_code;
  std::optional<std::int64_t> clock_skew_seconds;

  friend bool operator==(const SyncStatus&, const SyncStatus&) = default;

  static constexpr std::string_view kRecordName = "SyncStatus";
  template <class V>
  static void fields(V& v) {
    v.required("pending", &SyncStatus::pending);
    v.required("dead", &SyncStatus::dead);
    v.required("dead_other", &SyncStatus::dead_other);
    v.required("pending_financial", &SyncStatus::pending_financial);
    v.required("online", &SyncStatus::online);
    v.optional("last_sync_at", &SyncStatus::last_sync_at);
    v.optional("last_error", &SyncStatus::last_error);
    v.required("blocked", &SyncStatus::blocked);
    v.optional("blocked_reason", &SyncStatus::blocked_reason);
    v.optional("last_error_code", &SyncStatus::last_error_code);
    v.optional("clock_skew_seconds", &SyncStatus::clock_skew_seconds);
  }
};

// Takes the lock itself and holds it for every count and meta read, so all numbers come from one state of
// the queue. Fails with the first database error of the counts; a meta read never fails.
Result<SyncStatus> sync_state_read(const db::SharedDb& shared);

// The operation under which a delivered row is acknowledged: "order.status" carrying "status":"void" is
// "order.status.void"; "order.update", "session.transfer" and "session.reopen" whose payload holds an
// integer `rev` get ".rev" and the number ("order.update.rev3"); everything else keeps its operation.
std::string sync_ack_operation(std::string_view operation, std::string_view payload_json);

// Records that the state change was delivered (or queued by the self-heal); a repeat moves `acked_at`.
Status sync_ack_upsert(db::Db& db, std::string_view entity_type, std::int64_t entity_local_id,
                       std::string_view operation);

}  // namespace morvika::pos
