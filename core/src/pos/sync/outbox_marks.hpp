// What the bulk delta syncs write back on the outbox rows they sent: delivered, or refused by the cloud for
// lack of permission (kept unsent with a "yetki:" note, which the sync status counts as blocked).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// A sent row: its id and the idempotency key it was sent under. A row rewritten meanwhile carries a new key
// and is left alone.
using OutboxRowKey = std::pair<std::int64_t, std::string>;

// Stamps the still-unsent rows with the current time, in list order. The first failing write ends the call
// with its error; rows before it stay marked.
Status outbox_mark_synced(db::Db& db, const std::vector<OutboxRowKey>& rows);

// Notes "yetki:" followed by `message` on the still-unsent rows; their attempts stay. Same failure rule.
Status outbox_mark_rejected(db::Db& db, const std::vector<OutboxRowKey>& rows, std::string_view message);

// Gives every dead row (unsent, 50 attempts or more) a fresh start: attempts 0, no error. Returns how many.
Result<std::int64_t> outbox_requeue_dead(db::Db& db);

// The note for a refusal with the cloud's permission code ("cap_stock_denied", "cap_menu_edit_denied", …).
std::string permission_denied_message(std::string_view code);

}  // namespace morvika::pos
