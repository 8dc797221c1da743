#include "pos/counter/counter_payment.hpp"

#include <fmt/format.h>

#include "commands/common.hpp"
#include "commands/counter.hpp"
#include "commands/orders_shared.hpp"
#include "commands/printing.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/staff/pin_check.hpp"
#include "pos/store/settings.hpp"
#include "printer/print_path.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

Result<bool> mark_counter_paid(AppContext& ctx, std::int64_t order_id, std::optional<std::string> payment_method,
                               std::optional<std::string> meal_card_provider, std::optional<double> cash_amount,
                               std::optional<double> card_amount, std::optional<double> meal_card_amount) {
  const std::optional<pos::CounterPaymentChoice> choice = TRY(counter_payment_choice(
      std::move(payment_method), std::move(meal_card_provider), cash_amount, card_amount, meal_card_amount));
  {
    auto db = app_db(ctx).lock();
    // A new method reaches the cloud as the method switch sends it: the order's payment, without its lines.
    auto queue_update = [](db::Db& locked, std::int64_t id) {
      return order_update_enqueue(locked, id, printer::OrderUpdateLines::omitted);
    };
    if (!TRY(pos::counter_order_mark_paid(*db, order_id, choice, queue_update))) return false;
  }
  spawn_background_sync(ctx);

  // The order as collected says whether cash came in: the method the guest paid with, not the one rung up.
  bool took_cash = false;
  pos::PosSettings settings;
  {
    auto db = app_db(ctx).lock();
    if (auto order = pos::order_get(*db, order_id)) {
      took_cash = printer::sale_took_cash(order->payment_status, order->payment_method, order->cash_amount);
    }
    settings = pos::pos_settings_load(*db);
  }
  if (took_cash && settings.drawer_auto_open) {
    Status kicked = print_drawer_kick(ctx, agent_config_or_default(ctx));
    if (!kicked) {
      write_stderr_line(fmt::format("pay_later tahsilat: kasa cekmecesi acilamadi: {}", kicked.error().chain()));
    }
  }
  return true;
}

Result<pos::Order> cancel_counter_order(AppContext& ctx, std::int64_t order_id, std::optional<std::string> reason,
                                        std::optional<std::string> approver_pin) {
  // The refusal of an unknown reason quotes it; a text that could not be shown is refused before.
  if (reason) TRY(check_text(TextField::label, *reason));
  pos::Order order = TRY(pos::with_pin_check(
      app_db(ctx), pos::PinQuery::approval(approver_pin), [&](db::Db& db, const pos::PinCheck& pin) {
        return pos::counter_order_cancel(db, order_id, reason, pin, write_stderr_line);
      }));
  spawn_background_sync(ctx);
  return order;
}

}  // namespace

void register_counter_payment_commands(CommandTable& table) {
  table.bind("pos_mark_counter_paid", mark_counter_paid);
  table.bind("pos_cancel_counter_order", cancel_counter_order);
}

}  // namespace morvika::app
