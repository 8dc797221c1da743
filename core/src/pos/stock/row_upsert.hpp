// The one shape in which stock items and recipe lines go to the cloud: `uid`, `rev`, `updated_at`,
// `deleted`, the row's fields under `data`, and the key "{uid}:{rev}", queued with outbox_upsert so that
// a change made while the previous one is unsent rewrites that row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::pos {

struct SyncedRow {
  std::optional<std::string> uid;  // none: the row gets one first
  std::int64_t rev = 1;
  std::string updated_at;
  bool deleted = false;
  Json data;
};

// Queues the row under `entity_type` and `operation`. A row without a uid is given a new one through
// `uid_update_sql` ("UPDATE … SET uid = ?2 WHERE local_id = ?1"); its failure is returned, because a uid
// the row does not keep would come back as a second row in the cloud on the next change.
Status synced_row_upsert(db::Db& db, std::string_view entity_type, std::string_view operation, std::int64_t id,
                         std::string_view uid_update_sql, SyncedRow row);

// A number for the cloud: null when it is missing or not finite.
Json finite_or_null(std::optional<double> v);

}  // namespace morvika::pos
