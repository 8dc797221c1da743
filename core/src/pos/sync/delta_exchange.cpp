/*
 * Runs one round trip of a delta sync and turns the cloud's verdicts into marks on the outbox
 * rows. delta_sync_once reads the cursor and the batch, posts them through delta_exchange and
 * gives the answer, with the sent rows grouped by uid, to a callback. The callback has to store
 * the new cursor itself with delta_cursor_advance, as the exchange leaves it where it was. The
 * lock covers just the reads, so it is free while the request runs.
 */
#include "pos/sync/delta_exchange.hpp"

#include "pos/store/meta.hpp"
#include "pos/sync/cloud_request.hpp"
#include "util/json_lenient.hpp"
#include "util/text.hpp"

namespace morvika::pos {

OutboxRowsByUid outbox_rows_by_uid(const std::vector<OutboxBatchEntry>& rows) {
  OutboxRowsByUid sent;
  for (const OutboxBatchEntry& row : rows) {
    std::string uid = json_get_str(row.payload, "uid");
    // Two edits of one entity share a key: rows 7 and 9 that both name uid u1 end up in one list,
    // and a single verdict on u1 settles both.
    if (!uid.empty()) sent[std::move(uid)].emplace_back(row.id, row.idempotency_key);
  }
  return sent;
}

Json outbox_payloads(const std::vector<OutboxBatchEntry>& rows) {
  Json list = Json::array();
  for (const OutboxBatchEntry& row : rows) list.push_back(row.payload);
  return list;
}

std::int64_t delta_cursor_get(db::Db& db, std::string_view key) {
  auto stored = meta_get(db, key);
  if (!stored) return 0;
  return parse_i64_strict(*stored).value_or(0);
}

Status delta_cursor_advance(db::Db& db, std::string_view key, const Json& answer) {
  auto next = json_as_i64(json_member(answer, "next_cursor"));
  // A missing cursor is no error: the next request simply asks from the old position again.
  if (!next) return {};
  return meta_set(db, key, std::to_string(*next));
}

Result<std::optional<Json>> delta_exchange(HttpClient& client, const config::Config& config, std::string_view path,
                                           const OJson& body, std::string_view label) {
  auto res = cloud_post(client, config, path, body);
  if (!res) return fail(res.error().chain());
  if (res->status == 404) return std::optional<Json>();
  if (!res->ok()) return fail("{} hatasi: HTTP {}", label, res->status);
  Json parsed = TRY(parse_cloud_object(*res));
  // json_member points into parsed, which dies on return, so the member is copied out.
  if (const Json* data = json_member(parsed, "data")) return std::optional<Json>(*data);
  return std::optional<Json>(std::move(parsed));
}

Status delta_sync_once(const db::SharedDb& shared, const config::Config& config, HttpClient& client,
                       const DeltaRoute& route, const DeltaApply& apply) {
  if (!config::is_cloud_configured(config)) return {};
  std::int64_t since = 0;
  std::vector<OutboxBatchEntry> rows;
  {
    auto db = shared.lock();
    since = delta_cursor_get(*db, route.cursor_key);
    rows = TRY(outbox_load_batch(*db, route.operation));
  }
  OJson body = OJson::object();
  // An empty batch is still sent, because the cloud's changes arrive in the answer to this
  // request.
  body["changes"] = OJson(outbox_payloads(rows));
  body["since"] = since;
  auto answer = TRY(delta_exchange(client, config, route.path, body, route.label));
  if (!answer) return {};
  return apply(*answer, outbox_rows_by_uid(rows));
}

const Json& delta_array(const Json& object, std::string_view name) {
  // Static, so that the reference outlives the call; the other result points into object, which
  // the caller must keep alive.
  static const Json kEmpty = Json::array();
  const Json* v = json_member(object, name);
  return v != nullptr && v->is_array() ? *v : kEmpty;
}

DeltaEntry delta_entry_read(const Json& entry) {
  DeltaEntry e;
  e.uid = json_get_str(entry, "uid");
  e.kind = json_get_str(entry, "kind");
  e.rev = json_as_i64(json_member(entry, "rev")).value_or(1);
  e.deleted = json_get_bool(entry, "deleted", false);
  const Json* data = json_member(entry, "data");
  e.data = data != nullptr ? *data : Json::object();
  return e;
}

const std::vector<OutboxRowKey>* delta_sent_rows(const OutboxRowsByUid& sent, std::string_view uid) {
  if (uid.empty()) return nullptr;
  auto found = sent.find(std::string(uid));
  return found == sent.end() ? nullptr : &found->second;
}

Status delta_verdict_apply(db::Db& db, const OutboxRowsByUid& sent, const Json& verdict, RefusalRule rule) {
  const auto* rows = delta_sent_rows(sent, json_get_str(verdict, "uid"));
  if (rows == nullptr) return {};
  if (json_get_bool(verdict, "accepted", true)) return outbox_mark_synced(db, *rows);
  const std::string reason = json_get_str(verdict, "reason");
  if (rule == RefusalRule::conflict_is_delivered && reason == "conflict") return outbox_mark_synced(db, *rows);
  return outbox_mark_rejected(db, *rows, permission_denied_message(reason));
}

}  // namespace morvika::pos
