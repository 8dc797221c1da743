// The customer-account ("cari") delta sync: each cycle sends the unsent "ar.upsert" records (account edits
// and transactions) with the device's `ar_cursor`, and applies the answer in one transaction: verdicts,
// conflicts, and every account and transaction change since the cursor. A pulled transaction is stored once
// per uid, and every account that received a new one has its balance recomputed, once, from all its
// transactions.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/config.hpp"
#include "db/db.hpp"
#include "db/shared_db.hpp"
#include "pos/sync/delta_exchange.hpp"
#include "util/http.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// One pulled account (`name`, `phone`, `note`, `is_active`, `credit_limit` in `data`). A stored row with a
// higher revision stays as it is. An account that still has a balance is never marked deleted; the balance
// itself is never written here. Without a `credit_limit` member the stored limit stays; a member that is not
// a number clears it.
Status ar_account_apply(db::Db& db, std::string_view uid, std::int64_t rev, bool deleted, const Json& data);

// Applies one answer under the lock in one transaction; any database error rolls all of it back.
Status ar_delta_apply(const db::SharedDb& shared, const Json& answer, const OutboxRowsByUid& sent);

// The account step: nothing when the device is not connected to the cloud; a 404 ends it without change.
Status ar_delta_sync(const db::SharedDb& shared, const config::Config& config, HttpClient& client);

}  // namespace morvika::pos
