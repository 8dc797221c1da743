#include "pos/sync/outbox_push.hpp"

#include <array>
#include <set>
#include <utility>
#include <vector>

#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "pos/sync/cloud_request.hpp"
#include "pos/sync/unflushed_commits.hpp"
#include "util/json_lenient.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr std::array<PushEndpoint, 18> kEndpoints{{
    {"session.create", "/api/v1/pos/sessions", "", PushIdNeed::none},
    {"session.close", "/api/v1/pos/sessions/", "/close", PushIdNeed::session},
    {"session.write_off", "/api/v1/pos/sessions/", "/write-off", PushIdNeed::session},
    {"session.merge", "/api/v1/pos/sessions/", "/merge", PushIdNeed::session},
    {"session.reopen", "/api/v1/pos/sessions/", "/reopen", PushIdNeed::session},
    {"session.transfer", "/api/v1/pos/sessions/", "/transfer", PushIdNeed::session},
    {"order.create", "/api/v1/pos/orders", "", PushIdNeed::none},
    {"order.counter.create", "/api/v1/pos/orders", "", PushIdNeed::none},
    {"order.personnel.create", "/api/v1/pos/orders", "", PushIdNeed::none},
    {"order.bedelsiz.create", "/api/v1/pos/orders", "", PushIdNeed::none},
    {"order.status", "/api/v1/pos/orders/", "/status", PushIdNeed::order},
    {"order.update", "/api/v1/pos/orders/", "/update", PushIdNeed::order},
    {"order.mark_paid", "/api/v1/pos/orders/", "/mark-paid", PushIdNeed::order},
    {"refund.create", "/api/v1/pos/refunds", "", PushIdNeed::none},
    {"loyalty.stamp", "/api/v1/pos/loyalty/stamp", "", PushIdNeed::none},
    {"pos.audit_alert", "/api/v1/pos/audit-alert", "", PushIdNeed::none},
    {"day.open", "/api/v1/pos/days/open", "", PushIdNeed::none},
    {"day.close", "/api/v1/pos/days", "", PushIdNeed::none},
}};

constexpr std::string_view kWaitingForServerId =
    "sunucu-id henüz bilinmiyor — oluşturma satırı id döndürmeden onaylandı, bu işlem güvenlik için beklemede";
constexpr std::string_view kCreateWithoutId = "sunucu zaten-var dedi ama id döndürmedi — tekrar denenecek";
constexpr std::string_view kIdNotWritten = "sunucu id döndürdü ama yerel kayda yazılamadı — tekrar denenecek";
constexpr std::string_view kCreateWithoutIdMeta =
    "oluşturma sunucuda var ama id döndürülmedi — bekleyen kayıt için manuel kontrol gerekebilir";

using EntityKey = std::pair<std::string, std::int64_t>;

struct Batch {
  std::set<EntityKey> blocked;
  int consecutive_transport_failures = 0;
  std::optional<std::string> last_transport_error;
  std::optional<std::string> message;  // the first failure that counts no attempt
  std::int64_t synced = 0;
  bool answered = false;  // the cloud answered one of the rows, whatever it said

  void block(const PushedRow& row) { blocked.emplace(row.entity_type, row.entity_local_id); }
  bool is_blocked(const PushedRow& row) const { return blocked.contains({row.entity_type, row.entity_local_id}); }
  void note(std::string text) {
    if (!message) message = std::move(text);
  }
};

bool has_server_ids(std::string_view entity_type) { return entity_type == "session" || entity_type == "order"; }

Result<std::vector<PushedRow>> select_batch(db::Db& db) {
  auto st = TRY(db.query(
      "SELECT id, entity_type, entity_local_id, operation, payload_json FROM sync_queue WHERE synced_at IS NULL AND "
      "attempts < ?1 AND (operation LIKE 'order.%' OR operation LIKE 'session.%' OR operation = 'loyalty.stamp' OR "
      "operation = 'pos.audit_alert' OR operation = 'day.close' OR operation = 'day.open' OR operation = "
      "'refund.create') ORDER BY (operation = 'day.open') ASC, id ASC LIMIT ?2",
      OUTBOX_DEAD_ATTEMPTS, kPushBatchLimit));
  std::vector<PushedRow> rows;
  while (TRY(st.step())) rows.push_back(push_row_read(st));
  return rows;
}

std::optional<std::int64_t> server_id_of(db::Db& db, const PushedRow& row) {
  std::string_view sql;
  if (row.entity_type == "session") {
    sql = "SELECT server_id FROM sessions WHERE local_id = ?1";
  } else if (row.entity_type == "order") {
    sql = "SELECT server_id FROM orders WHERE local_id = ?1";
  } else {
    return std::nullopt;
  }
  // A missing row, a NULL and a failed read all mean the id is not known.
  auto found = db.query_value<std::optional<std::int64_t>>(sql, row.entity_local_id);
  if (!found || !*found) return std::nullopt;
  return **found;
}

// Writes of a row's outcome whose failure the push ignores: the row is simply handled again next cycle.
void note_on_row(db::Db& db, const PushedRow& row, std::string_view text) {
  (void)db.run("UPDATE sync_queue SET last_error = ?2 WHERE id = ?1", row.id, text);
}
void count_attempt(db::Db& db, const PushedRow& row, std::string_view text) {
  (void)db.run("UPDATE sync_queue SET attempts = attempts + 1, last_error = ?2 WHERE id = ?1", row.id, text);
}
void mark_dead(db::Db& db, const PushedRow& row, std::string_view text) {
  (void)db.run("UPDATE sync_queue SET attempts = ?2, last_error = ?3 WHERE id = ?1", row.id, OUTBOX_DEAD_ATTEMPTS,
               text);
}

// A row whose address needs a cloud id that is not known yet. While the entity's create row is still unsent
// it simply waits; otherwise the create was acknowledged without an id, and the row says so while it waits.
void hold_for_server_id(db::Db& db, const PushedRow& row) {
  auto create_pending = db.query_value<std::int64_t>(
      "SELECT 1 FROM sync_queue WHERE entity_type = ?1 AND entity_local_id = ?2 AND operation LIKE '%.create' AND "
      "synced_at IS NULL LIMIT 1",
      row.entity_type, row.entity_local_id);
  if (create_pending && *create_pending) return;
  (void)db.run("UPDATE sync_queue SET last_error = ?2 WHERE id = ?1 AND synced_at IS NULL", row.id,
               kWaitingForServerId);
}

// The first of "id", "order_id", "session_id", "server_id" that reads as an integer.
std::optional<std::int64_t> answered_server_id(const Json& answer) {
  for (std::string_view name : {"id", "order_id", "session_id", "server_id"}) {
    if (auto id = json_as_i64(json_member(answer, name))) return id;
  }
  return std::nullopt;
}

// 2xx and 409 (the cloud already has the entity), with the answer's body: learn the cloud id, mark the row
// delivered and acknowledge its operation, all in one transaction. A create the cloud answered without an id,
// or an id that could not be stored, leaves the row to be sent again.
Status accept(db::Db& db, const PushedRow& row, const Json& body, Batch& batch) {
  const Json* data = json_member(body, "data");
  const Json& answer = data != nullptr ? *data : body;
  const auto server_id = answered_server_id(answer);
  const bool keeps_ids = has_server_ids(row.entity_type);

  auto tx = TRY(db.begin());
  bool id_written = false;
  if (server_id && keeps_ids) {
    auto written = row.entity_type == "session"
                       ? db.run("UPDATE sessions SET server_id = ?2 WHERE local_id = ?1", row.entity_local_id, *server_id)
                       : db.run("UPDATE orders SET server_id = ?2 WHERE local_id = ?1", row.entity_local_id, *server_id);
    id_written = written && db.changes() == 1;
  }
  const bool create_without_id = !server_id && keeps_ids && row.operation.ends_with(".create");
  if (create_without_id || (server_id && keeps_ids && !id_written)) {
    note_on_row(db, row, create_without_id ? kCreateWithoutId : kIdNotWritten);
    (void)meta_set(db, "last_error", kCreateWithoutIdMeta);
    return tx.commit();
  }
  TRY(db.run("UPDATE sync_queue SET synced_at = ?2 WHERE id = ?1", row.id, now_store()));
  (void)sync_ack_upsert(db, row.entity_type, row.entity_local_id,
                        sync_ack_operation(row.operation, row.payload_json));
  TRY(tx.commit());
  ++batch.synced;
  return {};
}

// Every answered request but an accepted one. An error ends the push.
Status refuse(db::Db& db, const PushedRow& row, long status, Batch& batch) {
  if (status == 401) {
    TRY(meta_set(db, "sync_online", "0"));
    TRY(meta_set(db, "last_error", "yetki hatasi (401)"));
    TRY(meta_set(db, "last_error_code", "unauthorized"));
    return fail("senkron yetki hatasi (401)");
  }
  batch.block(row);
  if (status == 422) {
    mark_dead(db, row, fmt::format("is-kurali reddi HTTP 422 ({})", row.operation));
    TRY(meta_set(db, "last_error", "sunucu reddi (422)"));
    return meta_set(db, "last_error_code", "rejected");
  }
  const std::string http = fmt::format("HTTP {}", status);
  if ((status >= 500 && status <= 599) || status == 429) {
    note_on_row(db, row, http);
    batch.note(http);
    return meta_set(db, "last_error", http);
  }
  if (status == 404 && (row.operation == "refund.create" || row.operation == "day.open")) {
    std::string text = fmt::format("sunucu henüz güncel değil (404, {})", row.operation);
    note_on_row(db, row, text);
    batch.note(text);
    return meta_set(db, "last_error", text);
  }
  if (row.operation == "loyalty.stamp") {
    mark_dead(db, row, fmt::format("sadakat kalici red HTTP {}", status));
    return meta_set(db, "last_error", http);
  }
  count_attempt(db, row, http);
  return meta_set(db, "last_error", http);
}

// A request that got no answer. The third in a row ends the push.
Status unanswered(db::Db& db, const PushedRow& row, const Error& error, Batch& batch) {
  const std::string text = error.chain();
  note_on_row(db, row, text);
  TRY(meta_set(db, "last_error", text));
  batch.block(row);
  batch.last_transport_error = text;
  if (++batch.consecutive_transport_failures < kPushTransportFailureLimit) return {};
  TRY(meta_set(db, "sync_online", "0"));
  return fail("senkron baglanti hatasi: {}", text);
}

// Under the lock before a row is sent, for a row whose address needs a cloud id or whose operation is
// unknown: the address, or none when the row is not sent this cycle.
std::optional<std::string> address_of(db::Db& db, const PushedRow& row, const std::optional<PushEndpoint>& endpoint,
                                      Batch& batch) {
  if (!endpoint) {
    count_attempt(db, row, fmt::format("bilinmeyen operasyon: {}", row.operation));
    batch.block(row);
    return std::nullopt;
  }
  const auto server_id = server_id_of(db, row);
  if (!server_id) {
    hold_for_server_id(db, row);
    batch.block(row);
    return std::nullopt;
  }
  return push_path(*endpoint, *server_id);
}

}  // namespace

PushedRow push_row_read(const db::Statement& st) {
  PushedRow row;
  row.id = st.get<std::int64_t>(0);
  row.entity_type = st.get<std::string>(1);
  row.entity_local_id = st.get<std::int64_t>(2);
  row.operation = st.get<std::string>(3);
  row.payload_json = st.get<std::string>(4);
  return row;
}

std::optional<PushEndpoint> push_endpoint(std::string_view operation) {
  for (const auto& e : kEndpoints)
    if (e.operation == operation) return e;
  return std::nullopt;
}

std::string push_path(const PushEndpoint& endpoint, std::int64_t server_id) {
  if (endpoint.needs == PushIdNeed::none) return std::string(endpoint.path_before_id);
  return fmt::format("{}{}{}", endpoint.path_before_id, server_id, endpoint.path_after_id);
}

Result<std::optional<std::string>> outbox_push(const db::SharedDb& shared, const config::Config& config) {
  auto client = http_client_sync();
  return outbox_push(shared, config, *client);
}

Result<std::optional<std::string>> outbox_push(const db::SharedDb& shared, const config::Config& config,
                                               HttpClient& client) {
  using Outcome = std::optional<std::string>;
  std::vector<PushedRow> rows;
  std::optional<int> flush_level;
  {
    auto db = shared.lock();
    flush_level = commit_flush_level(*db);
    UnflushedCommits unflushed(*db, flush_level);
    if (!config::is_cloud_configured(config)) {
      TRY(meta_set(*db, "sync_online", "0"));
      return Outcome();
    }
    rows = TRY(select_batch(*db));
    // Nothing to send says nothing of the cloud: the device's online state is left to the steps that ask it.
    if (rows.empty()) return Outcome();
  }

  Batch batch;
  for (const PushedRow& row : rows) {
    if (batch.is_blocked(row)) continue;
    // A create and the other addresses without an id need nothing from the store before they go.
    const auto endpoint = push_endpoint(row.operation);
    std::optional<std::string> path;
    if (endpoint && endpoint->needs == PushIdNeed::none) {
      path = push_path(*endpoint, 0);
    } else {
      auto db = shared.lock();
      path = address_of(*db, row, endpoint, batch);
    }
    if (!path) continue;

    // Members go out in byte order whatever order the stored text has; a payload that is not JSON goes as {}.
    const Json body = parse_json(row.payload_json).value_or(Json::object());
    auto answer = cloud_post(client, config, *path, body);
    std::optional<Json> accepted;
    if (answer && (answer->ok() || answer->status == 409)) {
      // A page in place of the cloud's answer (a captive portal) took nothing: the row is as unanswered.
      auto read = parse_cloud_acceptance(*answer);
      if (read) {
        accepted = std::move(*read);
      } else {
        answer = std::unexpected(std::move(read.error()));
      }
    }

    auto db = shared.lock();
    UnflushedCommits unflushed(*db, flush_level);
    if (!answer) {
      TRY(unanswered(*db, row, answer.error(), batch));
      continue;
    }
    batch.consecutive_transport_failures = 0;
    batch.answered = true;
    if (accepted) {
      TRY(accept(*db, row, *accepted, batch));
    } else {
      TRY(refuse(*db, row, answer->status, batch));
    }
  }

  auto db = shared.lock();
  UnflushedCommits unflushed(*db, flush_level);
  if (batch.last_transport_error) {
    TRY(meta_set(*db, "sync_online", "0"));
    return fail("senkron baglanti hatasi: {}", *batch.last_transport_error);
  }
  if (batch.answered) TRY(meta_set(*db, "sync_online", "1"));
  return batch.message;
}

}  // namespace morvika::pos
