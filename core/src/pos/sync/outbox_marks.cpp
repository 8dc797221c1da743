/*
 * Writes the outcome of a bulk sync onto the outbox rows it sent, and revives dead rows on
 * request. No transaction is opened here, so whether a list is marked as a whole depends on the
 * caller's.
 */
#include "pos/sync/outbox_marks.hpp"

#include "pos/store/outbox.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {

Status outbox_mark_synced(db::Db& db, const std::vector<OutboxRowKey>& rows) {
  if (rows.empty()) return {};
  const std::string now = now_store();
  for (const auto& [id, key] : rows) {
    // If row 7 was sent under key A and now carries key B, nothing matches, which is no error: the
    // newer edit stays unsent.
    TRY(db.run("UPDATE sync_queue SET synced_at = ?1 WHERE id = ?2 AND idempotency_key = ?3 AND synced_at IS NULL",
               now, id, key));
  }
  return {};
}

Status outbox_mark_rejected(db::Db& db, const std::vector<OutboxRowKey>& rows, std::string_view message) {
  const std::string note = "yetki:" + std::string(message);
  for (const auto& [id, key] : rows) {
    TRY(db.run("UPDATE sync_queue SET last_error = ?1 WHERE id = ?2 AND idempotency_key = ?3 AND synced_at IS NULL",
               note, id, key));
  }
  return {};
}

Result<std::int64_t> outbox_requeue_dead(db::Db& db) {
  TRY(db.run("UPDATE sync_queue SET attempts = 0, last_error = NULL WHERE synced_at IS NULL AND attempts >= ?1",
             OUTBOX_DEAD_ATTEMPTS));
  // Read straight after the update, since it counts the latest statement's rows.
  return db.changes();
}

std::string permission_denied_message(std::string_view code) {
  if (code == "cap_stock_denied") return "stok yetkisi kapalı — işletme panelinden açın";
  if (code == "cap_menu_edit_denied") return "menü düzenleme yetkisi kapalı — işletme panelinden açın";
  return "sunucu bu değişikliği yetki nedeniyle reddetti";
}

}  // namespace morvika::pos
