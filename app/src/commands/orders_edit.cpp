#include <fmt/format.h>

#include "commands/common.hpp"
#include "commands/orders.hpp"
#include "commands/orders_shared.hpp"
#include "commands/printing.hpp"
#include "pos/counter/counter_edit.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/staff/pin_check.hpp"
#include "printer/bill_payloads.hpp"
#include "util/input_check.hpp"
#include "util/text.hpp"

namespace morvika::app {
namespace {

// The texts and amounts of the queue screen's new content, held to the store's limits before anything is
// read.
Status check_edit_input(pos::EditOrderInput& in) {
  TRY(check_optional_text(TextField::name, in.customer_name));
  TRY(check_optional_text(TextField::label, in.meal_card_provider));
  TRY(check_optional_text(TextField::label, in.discount_type));
  in.cash_amount = TRY(checked_lira(in.cash_amount));
  in.card_amount = TRY(checked_lira(in.card_amount));
  in.meal_card_amount = TRY(checked_lira(in.meal_card_amount));
  in.discount_value = TRY(checked_lira(in.discount_value));
  return check_order_lines(in.items);
}

// A discount the cashier typed, and a line the edit adds priced away from today's menu, both need the discount
// capability, and a line priced below it the cashier's discount limit; a discount of 0 is none. A line the
// edit keeps was priced when it was sold.
Status edit_discount_guards(db::Db& db, std::int64_t order_id, const pos::EditOrderInput& in,
                            const pos::PinCheck& approver_pin) {
  const bool typed = in.discount_type && !is_blank(*in.discount_type) && in.discount_value && *in.discount_value > 0;
  if (typed) TRY(ensure_capability(db, CapabilityKind::discount));
  TRY(ensure_discount_for_price_change(db, TRY(pos::counter_edit_added_lines(db, order_id, in.items)), approver_pin));
  return {};
}

Result<pos::Order> update_order(AppContext& ctx, std::int64_t order_id, pos::EditOrderInput input, bool reprint) {
  TRY(check_edit_input(input));
  pos::Order order = TRY(pos::with_pin_check(app_db(ctx), pos::PinQuery::approval(input.approver_pin),
                                             [&](db::Db& db, const pos::PinCheck& approver_pin) -> Result<pos::Order> {
                                               TRY(edit_discount_guards(db, order_id, input, approver_pin));
                                               pos::Order edited =
                                                   TRY(pos::counter_order_edit(db, order_id, input, approver_pin));
                                               TRY(order_update_enqueue(db, order_id));
                                               return edited;
                                             }));

  if (reprint) {
    const config::Config config = agent_config_or_default(ctx);
    Status printed = print_payload(ctx, config, printer::build_order_ticket_payload(app_db(ctx), order));
    if (!printed) {
      spawn_background_sync(ctx);
      return fail("Siparis guncellendi ancak yazici hatasi: {}", printed.error().chain());
    }
  }
  spawn_background_sync(ctx);
  return order;
}

Result<pos::Order> change_payment_method(AppContext& ctx, std::int64_t order_id, std::string payment_method,
                                         std::optional<std::string> meal_card_provider,
                                         std::optional<double> cash_amount, std::optional<double> card_amount,
                                         std::optional<double> meal_card_amount) {
  const pos::CounterPaymentChoice choice = *TRY(counter_payment_choice(
      std::move(payment_method), std::move(meal_card_provider), cash_amount, card_amount, meal_card_amount));
  pos::Order order;
  {
    auto db = app_db(ctx).lock();
    // The switch and the row that tells the cloud commit together: the order's payment, without its lines.
    auto queue_update = [](db::Db& locked, std::int64_t id) {
      return order_update_enqueue(locked, id, printer::OrderUpdateLines::omitted);
    };
    TRY(pos::counter_order_payment_method_change(*db, order_id, choice, queue_update));
    order = TRY(pos::order_get(*db, order_id));
  }
  spawn_background_sync(ctx);
  return order;
}

}  // namespace

void register_order_edit_commands(CommandTable& table) {
  table.bind("pos_update_order", update_order);
  table.bind("pos_change_payment_method", change_payment_method);
}

}  // namespace morvika::app
