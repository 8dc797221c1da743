/*
 * Keeps the queue of changes waiting to be sent in `sync_queue`, along with the acknowledgements
 * in `sync_acks`. A row is unsent while `synced_at` is NULL; the enqueue and upsert functions
 * write such rows, and the batch loader reads them back oldest first. Failed rows stay in the
 * table and are told apart by `attempts` and `last_error`, from which the status reader derives
 * its counts. Apart from that reader, which takes the shared lock itself, the functions work on
 * the connection they are given and open no transaction, so the caller decides what commits
 * together.
 */
#include "pos/store/outbox.hpp"

#include <sqlite3.h>

#include <array>
#include <limits>

#include "pos/store/columns.hpp"
#include "pos/store/meta.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// The trailing dot is part of the match: "order.status" is financial, while "orders.status" would
// not be.
constexpr std::array<std::string_view, 5> kFinancialPrefixes = {"order.", "session.", "day.", "refund.", "expense."};

// The three writers below bind the same six values in this order. OR IGNORE drops a row that would
// break a uniqueness constraint and still reports success, so repeating an enqueue is harmless.
constexpr std::string_view kInsertOrIgnore =
    "INSERT OR IGNORE INTO sync_queue(entity_type, entity_local_id, operation,\n"
    "                                          payload_json, idempotency_key, created_at)\n"
    "         VALUES(?1, ?2, ?3, ?4, ?5, ?6)";

enum class Bucket { financial, other };

// Counts the rows of `sql` (one column, the operation) whose operation falls in `bucket`. The test is made
// on the fetched text so that it is byte-wise and case-sensitive whatever SQLite's LIKE would do. Only a
// statement that cannot be prepared or bound is an error: an unreadable operation is skipped, and a failed
// step ends the count with what was counted so far.
Result<std::int64_t> count_operations(db::Db& db, std::string_view sql, Bucket bucket,
                                      std::optional<std::int64_t> min_attempts = std::nullopt) {
  auto st = TRY(db.prepare(sql));
  // Without `min_attempts` the statement must have no parameter, as nothing is bound to ?1.
  if (min_attempts && sqlite3_bind_int64(st.raw(), 1, *min_attempts) != SQLITE_OK) {
    return fail("sql parametresi ?1 baglanamadi: {}", sqlite3_errmsg(db.raw()));
  }
  std::int64_t n = 0;
  while (true) {
    auto row = st.step();
    if (!row || !*row) break;
    if (columns::type_of(st, 0) != SQLITE_TEXT) continue;
    // Comparing the two booleans serves both buckets: a non-financial operation gives false ==
    // false when `other` is asked for, and is counted.
    if (outbox_is_financial(st.get_text_view(0)) == (bucket == Bucket::financial)) ++n;
  }
  return n;
}

// The operation is fetched rather than counted in SQL because the split into financial and other
// is made by `outbox_is_financial`.
constexpr std::string_view kDeadOperations =
    "SELECT operation FROM sync_queue WHERE synced_at IS NULL AND attempts >= ?1";

// The JSON integer value of `rev` within the signed 64-bit range; none for anything else.
std::optional<std::int64_t> payload_rev(std::string_view payload_json) {
  auto parsed = parse_json(payload_json);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto it = parsed->find("rev");
  if (it == parsed->end()) return std::nullopt;
  // Unsigned has to be tested first, since the JSON library's `is_number_integer` is also true for
  // unsigned values. 9223372036854775808, one above the signed maximum, gives none here instead of
  // wrapping to a negative number.
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  // Only negative integers get this far; a float such as 5.0 or a string "5" falls through to
  // none.
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

bool outbox_is_financial(std::string_view operation) {
  for (std::string_view prefix : kFinancialPrefixes) {
    if (operation.starts_with(prefix)) return true;
  }
  return false;
}

Status outbox_enqueue(db::Db& db, std::string_view entity_type, std::int64_t entity_local_id,
                      std::string_view operation, std::string_view payload_json, std::string_view idempotency_key) {
  std::string created_at = now_store();
  return db.run(kInsertOrIgnore, entity_type, entity_local_id, operation, payload_json, idempotency_key, created_at);
}

// Keeps the newest state of an entity's operation by overwriting its unsent row, key included. A
// row already sent is left alone, so a later change is inserted as a new row.
Status outbox_upsert(db::Db& db, std::string_view entity_type, std::int64_t entity_local_id, std::string_view operation,
                     std::string_view payload_json, std::string_view idempotency_key) {
  std::string created_at = now_store();
  TRY(
      db.run("UPDATE sync_queue SET\n"
             "             payload_json    = ?4,\n"
             "             idempotency_key = ?5,\n"
             "             created_at      = ?6,\n"
             "             synced_at       = NULL,\n"
             "             attempts        = 0,\n"
             "             last_error      = NULL\n"
             "         WHERE entity_type = ?1 AND entity_local_id = ?2 AND operation = ?3\n"
             "           AND synced_at IS NULL",
             entity_type, entity_local_id, operation, payload_json, idempotency_key, created_at));
  // `changes()` refers to the UPDATE just run, so no other statement may come between them. Zero
  // means there was no unsent row to overwrite.
  if (db.changes() > 0) return {};
  return db.run(kInsertOrIgnore, entity_type, entity_local_id, operation, payload_json, idempotency_key, created_at);
}

// Matches on the key alone, whether or not the row was sent: clearing `synced_at` puts a sent row
// back in the queue with the new payload. The entity and operation arguments matter only when the
// key is new and the row is inserted.
Status outbox_upsert_by_key(db::Db& db, std::string_view entity_type, std::int64_t entity_local_id,
                            std::string_view operation, std::string_view payload_json,
                            std::string_view idempotency_key) {
  std::string created_at = now_store();
  TRY(
      db.run("UPDATE sync_queue SET\n"
             "             payload_json = ?2,\n"
             "             created_at   = ?3,\n"
             "             synced_at    = NULL,\n"
             "             attempts     = 0,\n"
             "             last_error   = NULL\n"
             "         WHERE idempotency_key = ?1",
             idempotency_key, payload_json, created_at));
  if (db.changes() > 0) return {};
  return db.run(kInsertOrIgnore, entity_type, entity_local_id, operation, payload_json, idempotency_key, created_at);
}

// True also when no row has the key. One failed attempt is enough to make it false, even though
// the row is still unsent.
Result<bool> outbox_key_unoffered(db::Db& db, std::string_view idempotency_key) {
  auto offered = TRY(db.query_value<std::int64_t>(
      "SELECT 1 FROM sync_queue WHERE idempotency_key = ?1 AND (synced_at IS NOT NULL OR attempts > 0 OR "
      "last_error IS NOT NULL) LIMIT 1",
      idempotency_key));
  return !offered.has_value();
}

Result<std::vector<OutboxBatchEntry>> outbox_load_batch(db::Db& db, std::string_view operation) {
  auto st =
      TRY(db.query("SELECT id, idempotency_key, payload_json FROM sync_queue\n"
                   "         WHERE operation = ?1 AND synced_at IS NULL\n"
                   "         ORDER BY id LIMIT ?2",
                   operation, kOutboxBatchLimit));
  std::vector<OutboxBatchEntry> out;
  while (TRY(st.step())) {
    OutboxBatchEntry e;
    e.id = TRY(columns::i64(st, 0));
    e.idempotency_key = TRY(columns::text(st, 1));
    std::string payload = TRY(columns::text(st, 2));
    auto parsed = parse_json(payload);
    // A payload that does not parse becomes an empty object, so one bad row neither fails the
    // batch nor disappears from it.
    e.payload = parsed ? std::move(*parsed) : Json::object();
    out.push_back(std::move(e));
  }
  return out;
}

Result<std::int64_t> outbox_count_unsent(db::Db& db, std::string_view entity_type, std::int64_t entity_local_id,
                                         std::string_view operation) {
  auto n = TRY(db.query_value<std::int64_t>(
      "SELECT COUNT(*) FROM sync_queue WHERE entity_type = ?1 AND entity_local_id = ?2 AND operation = ?3 AND "
      "synced_at IS NULL",
      entity_type, entity_local_id, operation));
  return n.value_or(0);
}

// Sent rows stay, and deleting nothing is still success.
Status outbox_delete_unsent(db::Db& db, std::string_view entity_type, std::int64_t entity_local_id,
                            std::string_view operation) {
  return db.run(
      "DELETE FROM sync_queue WHERE entity_type = ?1 AND entity_local_id = ?2 AND operation = ?3 AND synced_at IS NULL",
      entity_type, entity_local_id, operation);
}

Result<std::int64_t> outbox_count_pending(db::Db& db) {
  auto n = TRY(db.query_value<std::int64_t>("SELECT COUNT(*) FROM sync_queue WHERE synced_at IS NULL"));
  return n.value_or(0);
}

Result<std::int64_t> outbox_count_dead(db::Db& db) {
  return count_operations(db, kDeadOperations, Bucket::financial, OUTBOX_DEAD_ATTEMPTS);
}

Result<std::int64_t> outbox_count_dead_other(db::Db& db) {
  return count_operations(db, kDeadOperations, Bucket::other, OUTBOX_DEAD_ATTEMPTS);
}

Result<SyncStatus> sync_state_read(const db::SharedDb& shared) {
  // The lock is held until the return, so the counts and the `meta` values are read without
  // another holder of the lock writing in between.
  auto guard = shared.lock();
  db::Db& db = *guard;
  SyncStatus s;
  s.pending = TRY(outbox_count_pending(db));
  s.dead = TRY(outbox_count_dead(db));
  s.dead_other = TRY(outbox_count_dead_other(db));
  s.pending_financial =
      TRY(count_operations(db, "SELECT operation FROM sync_queue WHERE synced_at IS NULL", Bucket::financial));
  // Blocked rows are unsent too, so they are also part of `pending`.
  s.blocked = TRY(db.query_value<std::int64_t>(
                      "SELECT COUNT(*) FROM sync_queue WHERE synced_at IS NULL AND last_error LIKE 'yetki:%'"))
                  .value_or(0);
  // The prefix "yetki:" has six characters and `substr` counts from 1, so 7 starts right after it:
  // "yetki:abc" gives "abc". The newest blocked row supplies the reason, and `value_or` turns "no
  // row" into the same none as a NULL.
  s.blocked_reason = TRY(db.query_value<std::optional<std::string>>(
                             "SELECT substr(last_error, 7) FROM sync_queue\n"
                             "             WHERE synced_at IS NULL AND last_error LIKE 'yetki:%'\n"
                             "             ORDER BY id DESC LIMIT 1"))
                         .value_or(std::nullopt);

  auto non_empty = [](std::optional<std::string> v) { return v && !v->empty() ? v : std::nullopt; };
  s.online = meta_get(db, "sync_online") == "1";
  s.last_sync_at = meta_get(db, "last_sync_at");
  s.last_error = non_empty(meta_get(db, "last_error"));
  s.last_error_code = non_empty(meta_get(db, "last_error_code"));
  s.clock_skew_seconds = parse_opt_i64(meta_get(db, "clock_skew_seconds"));
  return s;
}

std::string sync_ack_operation(std::string_view operation, std::string_view payload_json) {
  if (operation == "order.status") {
    // This searches the raw text, so it matches only JSON written without a space after the colon.
    if (payload_json.find(R"("status":"void")") != std::string_view::npos) return "order.status.void";
    return std::string(operation);
  }
  if (operation == "order.update" || operation == "session.transfer" || operation == "session.reopen") {
    // Gives successive revisions separate acknowledgements: "order.update" with {"rev":7} becomes
    // "order.update.rev7". Without a usable `rev` the plain operation is returned.
    if (auto rev = payload_rev(payload_json)) return fmt::format("{}.rev{}", operation, *rev);
  }
  return std::string(operation);
}

// Acknowledging the same triple again only moves `acked_at` forward to the new time. The ON
// CONFLICT target requires a unique index or primary key on exactly these three columns; without
// it SQLite rejects the statement.
Status sync_ack_upsert(db::Db& db, std::string_view entity_type, std::int64_t entity_local_id,
                       std::string_view operation) {
  std::string acked_at = now_store();
  return db.run(
      "INSERT INTO sync_acks(entity_type, entity_local_id, operation, acked_at)\n"
      "         VALUES(?1, ?2, ?3, ?4)\n"
      "         ON CONFLICT(entity_type, entity_local_id, operation) DO UPDATE SET acked_at = excluded.acked_at",
      entity_type, entity_local_id, operation, acked_at);
}

}  // namespace morvika::pos
