/*
 * Puts one table into the state that guest payments and orders leave behind. The paid amount and
 * lock go onto the table row first, then each given order becomes a remote order row with status
 * open for its session. Only then are the session totals refreshed, because the answer is summed
 * from the open sessions and not from the orders in the request.
 */
#include "bridge/host_seed_table.hpp"

#include "pos/records/session.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/sync/remote_order_items.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::bridge {
namespace {

Result<std::vector<pos::RemoteOrderItem>> remote_items(const Json& order) {
  std::vector<pos::RemoteOrderItem> items;
  auto lines = order.find("items");
  // A missing list is refused, but an empty one passes and yields an order with no lines and a
  // total of 0.
  if (lines == order.end() || !lines->is_array()) return fail("`items` bir liste olmali");
  for (const Json& line : *lines) {
    auto name = line.find("name_snapshot");
    if (name == line.end() || !name->is_string()) return fail("`name_snapshot` gerekli");
    pos::RemoteOrderItem item;
    item.name_snapshot = name->get<std::string>();
    item.qty = line.value("qty", std::int64_t{1});
    item.unit_price = line.value("unit_price", 0.0);
    // Rounded per line before the lines are added up: 3 at 12.35 gives 37.05.
    item.line_total = round2(item.unit_price * static_cast<double>(item.qty));
    item.service_type = "dine";
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

Result<OJson> seed_qr_table(db::Db& db, const Json& body) {
  if (!body.is_object()) return fail("govde bir nesne olmali");
  std::int64_t table_id = body.value("table_id", std::int64_t{0});
  if (table_id < 1) return fail("`table_id` gerekli");
  // The UPDATE below would succeed without touching a row for an unknown id, so the table is
  // looked up first.
  if (!TRY(db.query_value<std::int64_t>("SELECT id FROM tables WHERE id = ?1", table_id)))
    return fail("masa bulunamadi: {}", table_id);
  // Keys left out are written too: a body with only `table_id` sets the paid amount to 0 and
  // clears the lock.
  TRY(db.run("UPDATE tables SET online_paid = ?2, payment_lock = ?3 WHERE id = ?1", table_id,
             body.value("online_paid", 0.0), body.value("payment_lock", false) ? 1 : 0));

  // New ids continue after the highest one stored. On an empty table MAX is NULL, so counting
  // starts from 9000 and the first order gets 9001.
  std::int64_t server_id = TRY(db.query_value<std::int64_t>("SELECT COALESCE(MAX(server_id), 9000) FROM remote_orders")).value_or(9000);
  for (const Json& order : body.value("remote_orders", Json::array())) {
    auto items = TRY(remote_items(order));
    ++server_id;
    double total = 0;
    for (const auto& item : items) total = round2(total + item.line_total);
    // The total is bound once for both subtotal and total, and one timestamp serves as creation
    // and update time. Without an `order_no` the new server id stands in.
    TRY(db.run(
        "INSERT INTO remote_orders(server_id, table_id, session_status, order_no, status, source, subtotal, total, "
        "customer_note, items_json, created_at, updated_at) VALUES(?1, ?2, 'open', ?3, ?4, ?5, ?6, ?6, ?7, ?8, ?9, ?9)",
        server_id, table_id, order.value("order_no", server_id), order.value("status", std::string("confirmed")),
        order.value("source", std::string("qr")), total,
        order.contains("customer_note") && order["customer_note"].is_string()
            ? std::optional<std::string>(order["customer_note"].get<std::string>())
            : std::nullopt,
        pos::write_remote_order_items(items), now_store()));
  }
  // Must follow the inserts, since the sum below reads what is stored on the sessions.
  TRY(pos::sessions_refresh_remote_totals(db));
  double remote_total = TRY(db.query_value<double>(
                                "SELECT COALESCE(SUM(remote_total), 0) FROM sessions WHERE table_id = ?1 AND status = 'open'",
                                table_id))
                            .value_or(0.0);
  return OJson{{"remote_total", remote_total}};
}

}  // namespace morvika::bridge
