// Local upkeep of the outbox in every sync cycle, with or without a network: the close of a check that was
// committed but never queued is queued now under a key derived from the close itself (so the cloud can
// spot a duplicate), the state changes likewise, and old synced rows, old dead rows and old print-log rows
// are deleted a few times a day. Nothing here fails the cycle.
#pragma once

#include <chrono>
#include <cstdint>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Runs the close backfill, the state backfill and the three prunes in that order on the connection the
// caller holds locked for the whole of it; each failure is logged at warning level and the next part runs.
void outbox_maintenance(db::Db& db);

// Queues "session.close" for every check closed within the last seven days that has neither such a row nor
// an acknowledgement of it. Fails only when the checks cannot be selected; a check that cannot be read is
// skipped, a count or payments that cannot be read count as none, and a failed queue write is ignored.
Status backfill_missing_close_outbox(db::Db& db);

// Queues the missing "order.counter.create" of a counter sale charged to an account whose debit was once
// made under the sale's own creation key: the debit's outbox row took that key, and the outbox, keeping one
// row per key, dropped the sale's. The debit's row moves to its own key (ar_tx_outbox_key) and the sale's row
// is queued under the creation key, once (its acknowledgement is recorded with it). A sale that cannot be
// read, or whose writes fail, is left for the next run. Returns how many it queued.
Result<std::uint64_t> backfill_account_sale_creates(db::Db& db);

// Each prune runs when its `meta` stamp is missing, unreadable or at least its interval old (a stamp in the
// future is not due), deletes what has passed its retention, then stamps the current time. Nothing happens
// when not due; a failing read, delete or stamp is returned and leaves the stamp where it was.
Status prune_synced_sync_queue(db::Db& db);  // synced over 14 days ago, every 6 h
Status prune_dead_sync_queue(db::Db& db);    // dead and created over 30 days ago, every 24 h
Status prune_print_log(db::Db& db);          // print-log rows over 90 days old, every 6 h

}  // namespace morvika::pos
