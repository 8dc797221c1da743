#include "pos/stock/row_upsert.hpp"

#include <fmt/format.h>

#include <cmath>

#include "pos/store/outbox.hpp"
#include "util/ids.hpp"

namespace morvika::pos {

Status synced_row_upsert(db::Db& db, std::string_view entity_type, std::string_view operation, std::int64_t id,
                         std::string_view uid_update_sql, SyncedRow row) {
  if (!row.uid) {
    row.uid = new_uuid_string();
    TRY(db.run(uid_update_sql, id, *row.uid));
  }
  std::string key = fmt::format("{}:{}", *row.uid, row.rev);
  Json payload = {{"uid", *row.uid},
                  {"rev", row.rev},
                  {"updated_at", std::move(row.updated_at)},
                  {"deleted", row.deleted},
                  {"data", std::move(row.data)},
                  {"idempotency_key", key}};
  // The row's own key names the kind beside the payload's "uid:rev": a stock item and a recipe of one uid never
  // share it.
  return outbox_upsert(db, entity_type, id, operation, to_text(payload), fmt::format("{}:{}", entity_type, key));
}

Json finite_or_null(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return *v;
}

}  // namespace morvika::pos
