#include <fmt/format.h>

#include "commands/common.hpp"
#include "commands/orders.hpp"
#include "commands/orders_shared.hpp"
#include "commands/printing.hpp"
#include "pos/orders/order_create.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/staff/pin_check.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/outbox.hpp"
#include "printer/print_path.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

// A free-text line at this price or below gives something away.
constexpr double kGiveawayPrice = 0.01;

struct SavedOrder {
  pos::Session check;
  pos::Order order;
};

// What follows the order's creation under the same hold of the lock: the check's totals, the order read
// back, and its "order.create" row under the key the request id gives (a repeat finds the row already
// there and adds none).
Status queue_table_order(db::Db& db, const pos::SendOrderInput& input, std::optional<std::string_view> request_id,
                         std::int64_t order_id, SavedOrder& saved) {
  TRY(pos::session_recompute_totals(db, input.session_id));
  // A request id reused on another check finds that check's order, which this check cannot answer.
  saved.order = TRY(order_in_check(db, order_id, input.session_id, "siparis okunamadi"));
  // The ticket and the cloud's row name the check by its own row; its other orders are not read again.
  saved.check = TRY(pos::session_row_get(db, input.session_id));
  std::string key = pos::order_create_idem_key_new(request_id);
  std::string payload = TRY(order_create_payload(db, saved.check, saved.order, input.items, key));
  TRY(pos::outbox_enqueue(db, "order", order_id, "order.create", payload, key));
  return pos::order_create_idem_key_set(db, order_id, key);
}

// Saves the order of a table check, queues it for the cloud, prints its kitchen tickets once the database
// is free again and starts a sync. Repeating a request id answers its first order and prints it again.
Result<pos::Order> create_table_order(AppContext& ctx, const pos::SendOrderInput& input,
                                      std::optional<std::string_view> request_id) {
  SavedOrder saved;
  TRY(pos::with_pin_check(
      app_db(ctx), pos::PinQuery::approval(input.approver_pin),
      [&](db::Db& db, const pos::PinCheck& approver_pin) -> Status {
        TRY(ensure_discount_for_price_change(db, input.items, approver_pin));
        auto tx = TRY(db.begin());
        auto created = TRY(pos::order_create(db, input, request_id));
        // One commit for the order and what follows it. A step that fails keeps the order and the steps
        // before it, as committing after each would (every step writes at most one statement), and a repeat
        // with the same request id completes the rest.
        Status queued = queue_table_order(db, input, request_id, created.order_id, saved);
        if (!queued) {
          if (db.in_transaction()) TRY(tx.commit());
          return fail(std::move(queued.error()));
        }
        return tx.commit();
      }));

  config::Config config = agent_config_or_default(ctx);
  Status printed = printer::print_table_station_tickets(print_env(ctx), config, std::nullopt, saved.check, saved.order);
  spawn_background_sync(ctx);
  if (!printed) {
    return fail(
        "Siparis kaydedildi ({}) ancak yazici hatasi: {} — yazici baglantisini kontrol edip 'Mutfaga Gonder'e TEKRAR "
        "basabilirsiniz (ayni siparis icin yeni kayit OLUSMAZ, yalnizca fis yeniden basilir)",
        saved.order.local_order_ref, printed.error().chain());
  }
  return saved.order;
}

Result<pos::Order> send_order(AppContext& ctx, pos::SendOrderInput input,
                              std::optional<std::string> client_request_id) {
  TRY(check_order_input(input));
  TRY(check_optional_text(TextField::label, client_request_id));
  std::optional<std::string_view> request_id;
  if (client_request_id && !client_request_id->empty()) request_id = *client_request_id;
  return create_table_order(ctx, input, request_id);
}

Result<pos::Order> quick_item_add(AppContext& ctx, std::int64_t session_id, std::string name, double unit_price,
                                  std::int64_t qty, std::optional<std::int64_t> menu_item_id,
                                  std::optional<std::string> approver_pin) {
  pos::NewOrderItemInput line;
  line.menu_item_id = menu_item_id;
  line.name = std::move(name);
  line.qty = qty;
  line.unit_price = unit_price;
  pos::SendOrderInput input;
  input.session_id = session_id;
  input.items.push_back(std::move(line));
  input.approver_pin = approver_pin;
  TRY(check_order_input(input));
  if (!menu_item_id && input.items.front().unit_price <= kGiveawayPrice) {
    auto giveaway = [](db::Db& db) { return ensure_capability(db, CapabilityKind::discount); };
    TRY(pos::with_pin_check(app_db(ctx), pos::PinQuery::approval(approver_pin), giveaway,
                            [&](db::Db& db, const pos::PinCheck& pin) -> Status {
                              TRY(giveaway(db));
                              TRY(pos::ensure_manager_approval(db, pin));
                              return {};
                            }));
  }
  // No request id: each quick item is an order of its own.
  return create_table_order(ctx, input, std::nullopt);
}

}  // namespace

void register_order_send_commands(CommandTable& table) {
  table.bind("pos_send_order", send_order);
  table.bind("pos_quick_item_add", quick_item_add);
}

}  // namespace morvika::app
