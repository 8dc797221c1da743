/*
 * Prints the kitchen tickets of stored orders again, marked as copies, and moves counter orders
 * through their queue states. A reprint reads its rows under the database lock and lets go of it
 * before printing, so a slow printer does not keep other commands waiting. A status change writes
 * the order and its "order.status" row under one hold of the lock, then starts a sync.
 */
#include <algorithm>
#include <array>

#include "commands/common.hpp"
#include "commands/orders.hpp"
#include "commands/orders_shared.hpp"
#include "commands/printing.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/store/outbox.hpp"
#include "printer/bill_payloads.hpp"
#include "printer/print_path.hpp"
#include "printer/ticket_lines.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"
#include "util/timestamp.hpp"

namespace morvika::app {
namespace {

// A copy tells the kitchen not to prepare it again. The queue screen's copy is marked in ASCII, written
// "*** … ***" around it; the table copy goes through the station tickets, which frame it themselves.
constexpr std::string_view kCopyMark = "KOPYA / SURET - HAZIRLAMAYIN";
constexpr std::string_view kTableCopyMark = "KOPYA / SURET — HAZIRLAMAYIN";

constexpr std::array<std::string_view, 3> kQueueStates = {"beklemede", "hazir", "teslim"};
constexpr std::string_view kHandedOver = "teslim";

Status reprint_ticket(AppContext& ctx, std::int64_t order_id) {
  pos::Order order;
  {
    // Held for this read alone: the payload builder below is handed the database itself, not the
    // locked connection.
    auto db = app_db(ctx).lock();
    order = TRY(pos::order_get(*db, order_id));
  }
  config::Config config = agent_config_or_default(ctx);
  printer::Payload ticket = printer::build_order_ticket_payload(app_db(ctx), order);
  return print_payload(ctx, config, printer::ticket_note_banner(std::move(ticket), kCopyMark));
}

Status reprint_table_ticket(AppContext& ctx, std::int64_t order_id) {
  pos::Order order;
  pos::Session check;
  {
    auto db = app_db(ctx).lock();
    order = TRY(pos::order_get(*db, order_id));
    check = TRY(pos::session_get(*db, TRY(order_session_id(*db, order_id))));
  }
  config::Config config = agent_config_or_default(ctx);
  return printer::print_table_station_tickets(print_env(ctx), config, kTableCopyMark, check, order);
}

Result<pos::Order> set_order_status(AppContext& ctx, std::int64_t order_id, std::string status) {
  pos::Order order;
  {
    auto db = app_db(ctx).lock();
    if (std::find(kQueueStates.begin(), kQueueStates.end(), status) == kQueueStates.end())
      return fail("gecersiz sira durumu: {}", quote_for_log(status));
    std::optional<std::string> served_at;
    // Any other state leaves this empty, so taking an order back from "teslim" to "hazir" also
    // clears its served_at.
    if (status == kHandedOver) served_at = now_store();
    TRY(
        db->run("UPDATE orders SET queue_status = ?2, served_at = ?3 WHERE local_id = ?1 AND queue_no IS NOT NULL AND "
                "status != 'void'",
                order_id, status, served_at));
    // The WHERE clause is the guard: an unknown id, an order without a queue number and a void one
    // all change no row. The count belongs to the latest statement, so it is read before another
    // one runs. Setting the state the order already has still counts as a change.
    if (db->changes() == 0) return fail("tezgah siparisi bulunamadi ya da void: {}", order_id);
    order = TRY(pos::order_get(*db, order_id));

    std::string key = new_uuid_string();
    Json payload = Json::object();
    payload["idempotency_key"] = key;
    payload["order_local_id"] = order_id;
    // Taken from the order as read back, not from the argument, and sent under both names.
    payload["queue_status"] = order.queue_status ? Json(*order.queue_status) : Json(nullptr);
    payload["status"] = payload["queue_status"];
    TRY(pos::outbox_enqueue(*db, "order", order_id, "order.status", to_text(payload), key));
  }
  spawn_background_sync(ctx);
  return order;
}

}  // namespace

void register_order_ticket_commands(CommandTable& table) {
  table.bind("pos_reprint_ticket", reprint_ticket);
  table.bind("pos_reprint_masa_ticket", reprint_table_ticket);
  table.bind("pos_set_order_status", set_order_status);
}

}  // namespace morvika::app
