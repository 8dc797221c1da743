#include "pos/counter/counter_payment.hpp"

#include <fmt/format.h>

#include "commands/common.hpp"
#include "commands/counter.hpp"
#include "commands/printing.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/staff/pin_check.hpp"
#include "pos/store/settings.hpp"
#include "printer/print_path.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

Result<bool> mark_counter_paid(AppContext& ctx, std::int64_t order_id) {
  {
    auto db = app_db(ctx).lock();
    if (!TRY(pos::counter_order_mark_paid(*db, order_id))) return false;
  }
  spawn_background_sync(ctx);

  // The collection keeps the method and amounts recorded at the sale: they say whether cash came in.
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
