/*
 * Queues finished local work that never got an outbox row, then deletes rows that have outlived
 * their use. The backfills here look for a record with neither a sync_queue row nor a sync_acks
 * entry, build its payload from the stored data and enqueue it under a key that stays the same
 * from run to run. The prunes share prune_when_due, which keeps the time of the last run in meta.
 */
#include "pos/sync/outbox_maintenance.hpp"

#include <string_view>
#include <vector>

#include "logging/log.hpp"
#include "pos/accounts/ar_store.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/payments/payment_status.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/store/backfill.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "printer/outbox_payloads.hpp"
#include "printer/ticket_lines.hpp"
#include "util/ids.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::sync";

// The schedule of one prune. A row can outlive `retention` by up to `interval`, so a synced row
// may last 14 days and 6 hours even when cycles run steadily.
struct Prune {
  std::string_view stamp_key;
  std::chrono::seconds interval;
  std::chrono::seconds retention;
};

constexpr Prune kSyncedPrune{"sync_queue_pruned_at", 6h, 14 * 24h};
constexpr Prune kDeadPrune{"sync_queue_dead_pruned_at", 24h, 30 * 24h};
constexpr Prune kPrintLogPrune{"print_log_pruned_at", 6h, 90 * 24h};

// Runs `remove(cut_off)` when the prune is due and stamps the time of the run afterwards.
template <class Remove>
Status prune_when_due(db::Db& db, const Prune& prune, Remove remove) {
  auto stamp = TRY(db.query_value<std::string>("SELECT value FROM meta WHERE key = ?1", prune.stamp_key));
  const SysTime now = morvika::now();
  if (stamp) {
    // With a 6 h interval a stamp 5 h 59 min old stops here, and one exactly 6 h old goes on.
    // After the clock is set back the stamp may lie ahead, and the prune waits until the interval
    // has passed beyond it.
    if (auto last = parse_rfc3339(*stamp); last && now - *last < prune.interval) return {};
  }
  TRY(remove(format_store(now - prune.retention)));
  return meta_set(db, prune.stamp_key, format_store(now));
}

}  // namespace

Status backfill_missing_close_outbox(db::Db& db) {
  // The ids are collected first so that the select, which reads sync_queue, is finished before the
  // loop writes to that table.
  std::vector<std::int64_t> ids;
  {
    // A queue row in any state counts, a dead one included, so a refused close is not queued again
    // while its row exists.
    auto st = TRY(db.query(
        "SELECT s.local_id FROM sessions s WHERE s.status = 'closed' AND s.closed_at IS NOT NULL AND "
        "s.closed_at >= ?1 AND NOT EXISTS ( SELECT 1 FROM sync_queue q WHERE q.entity_type = 'session' AND "
        "q.entity_local_id = s.local_id AND q.operation = 'session.close' ) AND NOT EXISTS ( SELECT 1 FROM "
        "sync_acks a WHERE a.entity_type = 'session' AND a.entity_local_id = s.local_id AND a.operation = "
        "'session.close' )",
        backfill_window_start()));
    while (TRY(st.step())) ids.push_back(st.get<std::int64_t>(0));
  }
  for (std::int64_t id : ids) {
    auto check = session_get(db, id);
    if (!check) continue;
    const std::int64_t orders = session_order_count(db, id).value_or(0);
    const auto payments = session_payment_breakdown(db, id).value_or(std::vector<PaymentBreakdownRow>{});
    // The key comes from the operation, the check's id and its closing time, not from the time of
    // this run, so repeating the backfill for the same close gives the same key.
    const std::string key = derive_idempotency_key("session.close", id, check->closed_at.value_or(""));
    const std::string payload = printer::session_close_payload_text(*check, key, orders, payments);
    (void)outbox_enqueue(db, "session", id, "session.close", payload, key);
  }
  return {};
}

Result<std::uint64_t> backfill_account_sale_creates(db::Db& db) {
  struct Lost {
    std::int64_t id;
    std::string key;
    std::int64_t account_id;
  };
  std::vector<Lost> lost;
  {
    // A debit whose uid equals the sale's create_idem_key is the sign that both once shared a key.
    auto st = TRY(db.query(
        "SELECT o.local_id, o.create_idem_key, o.ar_account_id FROM orders o\n"
        " WHERE o.ar_account_id IS NOT NULL AND o.create_idem_key IS NOT NULL\n"
        "   AND EXISTS (SELECT 1 FROM ar_transactions t WHERE t.uid = o.create_idem_key)\n"
        "   AND NOT EXISTS (SELECT 1 FROM sync_queue q WHERE q.entity_type = 'order' AND q.entity_local_id = o.local_id\n"
        "                      AND q.operation = 'order.counter.create')\n"
        "   AND NOT EXISTS (SELECT 1 FROM sync_acks a WHERE a.entity_type = 'order' AND a.entity_local_id = o.local_id\n"
        "                      AND a.operation = 'order.counter.create')\n"
        " ORDER BY o.local_id"));
    while (TRY(st.step())) lost.push_back({st.get<std::int64_t>(0), st.get<std::string>(1), st.get<std::int64_t>(2)});
  }
  std::uint64_t queued = 0;
  for (const Lost& sale : lost) {
    auto order = order_get(db, sale.id);
    if (!order) continue;
    pos::CreateOrderInput input;
    input.items = printer::order_items_to_inputs_all(order->items);
    input.delivery = order->delivery;
    std::vector<std::int64_t> items;
    std::vector<std::int64_t> modifiers;
    for (const auto& line : input.items) {
      if (line.menu_item_id) items.push_back(*line.menu_item_id);
      for (const auto& m : line.modifiers)
        if (m.id) modifiers.push_back(*m.id);
    }
    printer::MenuLookups menu;
    // A failed lookup leaves its map empty, and the sale is still queued without those menu
    // references.
    menu.item_uids = menu_item_uids(db, items).value_or(std::map<std::int64_t, std::string>{});
    menu.modifier_uids = menu_modifier_uids(db, modifiers).value_or(std::map<std::int64_t, std::string>{});
    menu.item_businesses = menu_item_business_ids(db, items).value_or(std::map<std::int64_t, std::int64_t>{});
    std::optional<ArAccount> account;
    if (auto found = ar_account_get(db, sale.account_id)) account = std::move(*found);
    const std::string payload = printer::build_counter_order_payload(*order, input, sale.key, account, menu);

    // The debit's row leaves the key to the sale it was made from; its delivered state stays as it is.
    auto tx = db.begin();
    if (!tx) continue;
    // The debit must give up the key before the sale is enqueued, or the sale's row would be
    // dropped again as a duplicate. Matching no row is not a failure: the debit's row may already
    // have been pruned.
    if (!db.run("UPDATE sync_queue SET idempotency_key = ?2 WHERE idempotency_key = ?1 AND operation = 'ar.upsert'",
                sale.key, ar_tx_outbox_key(sale.key)))
      continue;
    if (!outbox_enqueue(db, "order", sale.id, "order.counter.create", payload, sale.key)) continue;
    // Recorded before the cloud has answered. The select has no time limit, so once a prune
    // deletes the sale's queue row, this entry alone keeps the sale from being queued again.
    if (!sync_ack_upsert(db, "order", sale.id, "order.counter.create")) continue;
    if (!tx->commit()) continue;
    ++queued;
  }
  return queued;
}

Status prune_synced_sync_queue(db::Db& db) {
  return prune_when_due(db, kSyncedPrune, [&](const std::string& cut_off) {
    return db.run("DELETE FROM sync_queue WHERE synced_at IS NOT NULL AND synced_at < ?1", cut_off);
  });
}

Status prune_dead_sync_queue(db::Db& db) {
  return prune_when_due(db, kDeadPrune, [&](const std::string& cut_off) {
    // Age counts from creation, not from the last attempt: a row created 40 days ago that dies
    // today goes at the next due run.
    return db.run("DELETE FROM sync_queue WHERE synced_at IS NULL AND attempts >= ?1 AND created_at < ?2",
                  OUTBOX_DEAD_ATTEMPTS, cut_off);
  });
}

Status prune_print_log(db::Db& db) {
  return prune_when_due(db, kPrintLogPrune,
                        [&](const std::string& cut_off) { return db.run("DELETE FROM print_log WHERE created_at < ?1", cut_off); });
}

void outbox_maintenance(db::Db& db) {
  if (auto s = backfill_missing_close_outbox(db); !s)
    log::warn(kLogTarget, "backfill_missing_close_outbox basarisiz: {}", s.error().chain());
  if (auto s = backfill_missing_state_outbox(db); !s)
    log::warn(kLogTarget, "backfill_missing_state_outbox basarisiz: {}", s.error().chain());
  // Skipped sales do not make the call fail, so this warning means the selection itself failed.
  if (auto s = backfill_account_sale_creates(db); !s)
    log::warn(kLogTarget, "backfill_account_sale_creates basarisiz: {}", s.error().chain());
  if (auto s = prune_synced_sync_queue(db); !s)
    log::warn(kLogTarget, "prune_synced_sync_queue basarisiz: {}", s.error().chain());
  if (auto s = prune_dead_sync_queue(db); !s)
    log::warn(kLogTarget, "prune_dead_sync_queue basarisiz: {}", s.error().chain());
  if (auto s = prune_print_log(db); !s) log::warn(kLogTarget, "prune_print_log basarisiz: {}", s.error().chain());
}

}  // namespace morvika::pos
