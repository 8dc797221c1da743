#include "logging/log.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/sessions/table_online.hpp"
#include "pos/store/meta.hpp"
#include "pos/sync/cloud_request.hpp"
#include "pos/sync/remote_order_items.hpp"
#include "pos/sync/steps/steps.hpp"
#include "pos/sync/unflushed_commits.hpp"
#include "util/json_lenient.hpp"

namespace morvika::pos {
namespace {

constexpr std::string_view kLogTarget = "durnavi_agent_core::pos::sync";
constexpr std::string_view kCursorKey = "remote_orders_cursor";
// Pages fetched per cycle; a longer backlog goes on from the stored cursor in the next cycle.
constexpr int kMaxPages = 10;

std::string pull_path(const std::optional<std::string>& cursor) {
  std::string path = "/api/v1/pos/orders/pull?limit=200";
  if (cursor) path += "&since=" + percent_encode(*cursor);
  return path;
}

RemoteOrderItem read_item(const Json& line) {
  RemoteOrderItem item;
  item.name_snapshot = json_get_str(line, "name_snapshot");
  item.qty = json_as_i64(json_member(line, "qty")).value_or(1);
  item.unit_price = json_get_f64(line, "unit_price");
  item.line_total = json_get_f64(line, "line_total");
  item.line_note = json_opt_str(json_member(line, "line_note"));
  item.station = json_opt_str(json_member(line, "station"));
  item.status = json_opt_str(json_member(line, "status"));
  item.menu_item_uid = json_opt_str(json_member(line, "menu_item_uid"));
  item.service_type =
      json_member(line, "service_type") != nullptr && *json_member(line, "service_type") == "paket" ? "paket" : "dine";
  if (const Json* modifiers = json_member(line, "modifiers"); modifiers != nullptr && modifiers->is_array())
    item.modifiers.assign(modifiers->begin(), modifiers->end());
  return item;
}

Status upsert_order(db::Db& db, std::int64_t server_id, const Json& order) {
  std::vector<RemoteOrderItem> items;
  if (const Json* lines = json_member(order, "items"); lines != nullptr && lines->is_array())
    for (const Json& line : *lines) items.push_back(read_item(line));
  const Json* session_status = json_member(order, "session_status");
  double total = json_get_f64(order, "total");
  return db.run(
      "INSERT INTO remote_orders(server_id, tenant_id, table_id, session_server_id, session_status, order_no, status, "
      "source, subtotal, total, currency, customer_note, items_json, created_at, updated_at, kds_prepared) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16) "
      "ON CONFLICT(server_id) DO UPDATE SET table_id = excluded.table_id, "
      "session_server_id = excluded.session_server_id, session_status = excluded.session_status, "
      "order_no = excluded.order_no, status = excluded.status, source = excluded.source, "
      "subtotal = excluded.subtotal, total = excluded.total, currency = excluded.currency, "
      "customer_note = excluded.customer_note, items_json = excluded.items_json, created_at = excluded.created_at, "
      "updated_at = excluded.updated_at, kds_prepared = excluded.kds_prepared",
      server_id, json_as_i64(json_member(order, "tenant_id")).value_or(0), json_as_i64(json_member(order, "table_id")),
      json_as_i64(json_member(order, "session_id")),
      session_status != nullptr && session_status->is_string() ? session_status->get<std::string>() : "open",
      json_as_i64(json_member(order, "order_no")).value_or(0), json_get_str(order, "status"),
      json_get_str(order, "source"), total, total, "TRY", json_opt_str(json_member(order, "customer_note")),
      write_remote_order_items(items), json_opt_str(json_member(order, "created_at")),
      json_opt_str(json_member(order, "updated_at")), json_get_bool(order, "kds_prepared", false) ? 1 : 0);
}

// One page under one hold of the lock: its orders, then the cursor it ends at. A failing order is skipped
// so that one bad row never holds back the others.
Status apply_page(db::Db& db, const Json& orders, const Json* next_cursor, std::optional<std::string>& cursor) {
  for (const Json& order : orders) {
    auto server_id = json_as_i64(json_member(order, "id"));
    if (!server_id) continue;
    // An order of a check closed here, sent again by a cloud that has not yet heard of the close, is not
    // the next guests'.
    auto settled = remote_order_settled_here(db, *server_id, json_as_i64(json_member(order, "table_id")),
                                             json_as_i64(json_member(order, "session_id")));
    if (settled && *settled) continue;
    Status stored = settled ? upsert_order(db, *server_id, order) : Status(std::unexpected(settled.error()));
    if (!stored)
      log::warn(kLogTarget, "pull_remote_orders: siparis {} (server_id) uygulanamadi, atlanip devam edildi: {}",
                *server_id, stored.error().chain());
  }
  if (next_cursor != nullptr && next_cursor->is_string() && !next_cursor->get_ref<const std::string&>().empty()) {
    cursor = next_cursor->get<std::string>();
    TRY(meta_set(db, kCursorKey, *cursor));
  }
  return {};
}

// Orders taken elsewhere, page by page from the stored cursor; then each open check's share of them.
StepResult pull_remote_orders(SyncCycleContext& cycle) {
  if (!config::is_cloud_configured(cycle.config)) return std::optional<std::string>();
  std::optional<std::string> cursor;
  {
    auto db = cycle.db.lock();
    auto stored = TRY(db->query_value<std::string>("SELECT value FROM meta WHERE key = ?1", kCursorKey));
    if (stored && !stored->empty()) cursor = std::move(*stored);
  }
  for (int page = 0; page < kMaxPages; ++page) {
    HttpResponse res = TRY(cloud_get(*cycle.client, cycle.config, pull_path(cursor)));
    if (res.status == 404) return std::optional<std::string>();
    if (!res.ok()) return fail("remote siparisler cekilemedi: HTTP {}", res.status);
    Json body = TRY(parse_cloud_object(res));
    const Json* orders = json_member(body, "orders");
    static const Json kNone = Json::array();
    if (orders == nullptr || !orders->is_array()) orders = &kNone;
    {
      auto db = cycle.db.lock();
      // The cloud sends an order again whenever it changes; a page lost to a power cut is simply pulled
      // again, its cursor with it (commits reach the disk in order).
      UnflushedCommits unflushed(*db, commit_flush_level(*db));
      TRY(apply_page(*db, *orders, json_member(body, "cursor"), cursor));
    }
    if (!json_get_bool(body, "has_more", false) || orders->empty()) break;
  }
  auto db = cycle.db.lock();
  TRY(sessions_refresh_remote_totals(*db));
  return std::optional<std::string>();
}

}  // namespace

SyncStep remote_orders_pull_step() {
  return {"remote_orders_pull", StepFailure::record, pull_remote_orders};
}

}  // namespace morvika::pos
