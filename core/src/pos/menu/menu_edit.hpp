// What every menu edit goes through: the guard that decides whether this device and the person logged in
// may edit the menu, the business an item belongs to, and the "menu.upsert" outbox entry that gives the
// cloud the new state of a changed or deleted row.
//
// All three work on the connection of a caller that holds the SharedDb lock; none opens a transaction, so
// the outbox entry joins the caller's transaction when there is one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/db.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

inline constexpr std::string_view kMenuUpsertOperation = "menu.upsert";
inline constexpr std::string_view kMenuKindItem = "item";
inline constexpr std::string_view kMenuKindCategory = "category";

// A logged-in manager while staff exist (the text of ensure_manager), and the device's menu-editing
// capability ("Bu işlem için yetkiniz yok (menü düzenleme kapalı)" when `cap_menu_edit` is exactly "0").
Status ensure_menu_edit(db::Db& db);

// The business to store on an item: a given id above 0 must name an active business ("işletme bulunamadı
// veya pasif: {}"); without one the default business 1, unless several businesses are active.
Result<std::int64_t> menu_item_business_resolve(db::Db& db, std::optional<std::int64_t> business_id);

// The `data` object of a row's "menu.upsert" payload ("menu_items", "menu_categories" or
// "menu_modifiers"); an empty object when the row is gone.
Result<Json> menu_outbox_data(db::Db& db, std::string_view table, std::int64_t id);

// Queues the row's current state for the cloud: gives it a uid when it has none, raises its revision,
// stamps `updated_at`, `source` 'pos' and the deleted flag, and rewrites the entity's unsent outbox row
// (or adds one) with the payload {data, deleted, idempotency_key, kind, rev, uid, updated_at} under the key
// "<uid>:<rev>". Steps that ran before a failure stay unless the caller's transaction is rolled back.
Status menu_outbox_upsert(db::Db& db, std::string_view table, std::int64_t id, std::string_view kind, bool deleted);

}  // namespace morvika::pos
