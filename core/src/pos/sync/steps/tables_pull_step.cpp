#include "pos/sessions/table_online.hpp"
#include "pos/sync/cloud_request.hpp"
#include "pos/sync/steps/steps.hpp"
#include "pos/sync/unflushed_commits.hpp"
#include "util/json_lenient.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kTablesPath = "/api/v1/pos/tables";

std::optional<std::string> text_or_null(const Json& table, std::string_view key) {
  return json_opt_str(json_member(table, key));
}

// A table with a check open here is shown occupied, whatever the cloud last heard about it.
Result<bool> has_open_check(db::Db& db, std::int64_t table_id) {
  auto found = TRY(
      db.query_value<std::int64_t>("SELECT 1 FROM sessions WHERE table_id = ?1 AND status = 'open' LIMIT 1", table_id));
  return found.has_value();
}

Status apply_table(db::Db& db, const Json& table, const std::string& pulled_at) {
  auto id = json_as_i64(json_member(table, "id"));
  if (!id) return {};
  std::string server_status = text_or_null(table, "status").value_or("available");
  std::string status = TRY(has_open_check(db, *id)) ? "occupied" : server_status;
  const Json* paid = json_member(table, "online_paid");
  const Json* lock = json_member(table, "payment_lock");
  // The lock stamp is cleared only once the cloud ends the lock: kept while it lasts, an old stamp would
  // make a second QR payment on the table look stale and let the check close while that payment completes.
  TRY(db.run(
      "INSERT INTO tables(id, tenant_id, table_no, label, capacity, status, sort_order, updated_at, server_status, "
      "zone, payment_lock) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
      "ON CONFLICT(id) DO UPDATE SET tenant_id = excluded.tenant_id, table_no = excluded.table_no, "
      "label = excluded.label, capacity = excluded.capacity, status = excluded.status, "
      "sort_order = excluded.sort_order, updated_at = excluded.updated_at, server_status = excluded.server_status, "
      "zone = excluded.zone, payment_lock = excluded.payment_lock, "
      "payment_lock_since = CASE WHEN excluded.payment_lock = 0 THEN NULL ELSE tables.payment_lock_since END",
      *id, json_as_i64(json_member(table, "tenant_id")).value_or(0), json_get_str(table, "table_no"),
      text_or_null(table, "label"), json_as_i64(json_member(table, "capacity")).value_or(0), status,
      json_as_i64(json_member(table, "sort_order")).value_or(0), pulled_at, server_status, text_or_null(table, "zone"),
      lock != nullptr && lock->is_boolean() && lock->get<bool>() ? 1 : 0));
  // The money is the check's the cloud names with it; an answer from before a close here gives it to nobody.
  return table_online_money_apply(db, *id, paid != nullptr && paid->is_number() ? paid->get<double>() : 0.0,
                                  json_as_i64(json_member(table, "session_id")));
}

// Copies the cloud's table plan. Tables it no longer lists stay as they are.
StepResult pull_tables(SyncCycleContext& cycle) {
  if (!config::is_cloud_configured(cycle.config)) return std::optional<std::string>();
  HttpResponse res = TRY(cloud_get(*cycle.client, cycle.config, kTablesPath));
  if (res.status == 404) return std::optional<std::string>();
  if (!res.ok()) return fail("masalar cekilemedi: HTTP {}", res.status);
  Json body = TRY(parse_cloud_answer(res));
  const Json* data = json_member(body, "data");
  const Json& tables = data != nullptr ? *data : body;
  if (!tables.is_array()) return std::optional<std::string>();

  const std::string pulled_at = now_store();
  auto db = cycle.db.lock();
  // The next pull writes every table again.
  UnflushedCommits unflushed(*db, commit_flush_level(*db));
  for (const Json& table : tables) TRY(apply_table(*db, table, pulled_at));
  return std::optional<std::string>();
}

}  // namespace

SyncStep tables_pull_step() {
  return {"tables_pull", StepFailure::record, pull_tables};
}

}  // namespace morvika::pos
