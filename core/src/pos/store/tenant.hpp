// The tenant guard and the tenant purge. A device holds one cloud tenant's data at a time; when the cloud
// starts answering for another tenant, or for another data epoch of the same tenant, the old data must not
// be pushed across nor mixed with the new. A change is believed only after three consecutive answers name
// it; meanwhile the outbox push is held (`tenant_purge_pending_armed`) and the sync status shows the code
// "tenant_check".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/db.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// Answers in a row that must name the new tenant or epoch before the old data goes.
inline constexpr std::int64_t kTenantConfirmations = 3;

// The `tenant_epoch` member of a cloud answer read like `tenant_id` (reply_tenant_id, meta.hpp); missing,
// unreadable or below 2 gives 1.
std::int64_t reply_tenant_epoch(const Json& reply);

// The tenant guard of the sync cycle, with the tenant id (if the answer names one) and epoch of the cloud's
// answer. Returns whether the local tenant data was purged. The caller holds the SharedDb lock. A failed
// write or purge ends the call with its error, the writes before it staying in place.
Result<bool> check_tenant_change(db::Db& db, std::optional<std::int64_t> server_tenant_id, std::int64_t server_epoch);

// Deletes the tenant's data (menu, stock, staff, checks, orders, days, cash, logs, the outbox and its
// acknowledgements, ...) and its meta keys, and resets business 1, in one transaction: on error nothing has
// changed. Unsent outbox rows are lost for good; their number is logged. Kept: `order_sequence`, the
// device identity, tenant and guard keys, settings and sync status keys.
Status purge_tenant_data(db::Db& db);

std::optional<std::int64_t> tenant_id_get(db::Db& db);
Status tenant_id_set(db::Db& db, std::int64_t id);
Status tenant_epoch_set(db::Db& db, std::int64_t epoch);
Status tenant_epoch_clear(db::Db& db);

// Shows the confirmation in progress in the sync status ("… ({count}/3)", code "tenant_check").
Status tenant_check_error_set(db::Db& db, std::int64_t count);
// Clears the sync status error, only when it is the guard's own.
Status tenant_check_error_clear(db::Db& db);
// After a matching answer: the counter back to "0" and, when the push was held, released.
Status tenant_pending_reset(db::Db& db, std::string_view counter_key);

}  // namespace morvika::pos
