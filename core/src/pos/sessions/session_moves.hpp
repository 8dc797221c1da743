// Moving a whole check between tables: a transfer to a free table, a merge of one open check into another
// (the source retired as "merged", every order and payment it had marked with its id), and taking a merge
// back while the cloud has not learnt of it. The marks `merged_from_session_id` are the only record of a
// merge on the device: the unmerge moves back exactly the rows that carry them.
//
// Everything runs on the caller's locked connection; each move opens its own transaction, so call them
// outside one. The transfer and the merge leave their outbox row to the `*_enqueue` functions, which the
// caller runs after them under the same hold of the lock.
#pragma once

#include <cstdint>

#include "db/db.hpp"
#include "pos/records/session.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Moves the open check to the free table with its orders, what its guests paid by QR and the table's open
// remote orders, raising its `transfer_rev`; answers the check afterwards. A transfer to its own table
// changes nothing. Refusals: an unknown or not open check, an unknown target ("hedef masa bulunamadı"), a
// target with an open check, a guest paying the check by QR (a lock younger than 600 s).
Result<Session> session_transfer(db::Db& db, std::int64_t session_id, std::int64_t target_table_id);

// Queues "session.transfer" of the check as it now stands (its table and `transfer_rev`), under the key
// derived from the check and that revision (so that a repeat queues nothing); a check never moved queues
// nothing.
Status session_transfer_enqueue(db::Db& db, const Session& check);

// Pours the open source check into the open target check, its tip added to the target's, and answers the
// target afterwards. Refusals: the
// same check twice, an unknown or not open check, a source that itself holds merged rows (chained merges
// would lose the origin), a QR payment lock on either check.
Result<Session> session_merge(db::Db& db, std::int64_t source_id, std::int64_t target_id);

// Queues "session.merge" of the source into the target under a new key.
Status session_merge_enqueue(db::Db& db, std::int64_t source_id, std::int64_t target_id);

// Takes the merge of `merged_id` back: its orders and payments return to it, the target's guests and tip
// are lowered by its own (never below 0), the check is open again on its table, and the merge's unsent outbox row is
// deleted so that the cloud never hears of it; answers the reopened check. Refusals, in order: no unsent
// merge row (already sent, or none), a check that is not "merged", another open check on its table, no
// order carrying the merge mark, a target no longer open. A failed delete after the commit is answered and
// the unmerge stays.
Result<Session> session_unmerge(db::Db& db, std::int64_t merged_id);

}  // namespace morvika::pos
