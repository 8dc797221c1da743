#include "pos/counter/counter_sale.hpp"

#include <fmt/format.h>

#include "commands/common.hpp"
#include "commands/counter.hpp"
#include "commands/printing.hpp"
#include "pos/accounts/ar_store.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/pos_error.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/staff/pin_check.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "pos/store/print_log.hpp"
#include "printer/bill_payloads.hpp"
#include "printer/customer_slip.hpp"
#include "printer/outbox_payloads.hpp"
#include "printer/print_path.hpp"
#include "printer/ticket_lines.hpp"
#include "util/input_check.hpp"
#include "util/text.hpp"

namespace morvika::app {
namespace {

constexpr std::string_view kSkippedTicketKind = "order_ticket_atlandi";
constexpr std::string_view kSkippedTicketRule = "kural: sepette yalnız 'tek başına fiş çıkarmayan' ürünler var";

// The texts and amounts of the sale as the page sent them, held to the store's limits before anything is
// read. The lines' prices keep the texts of the line validation that follows.
Status check_sale_input(pos::CreateOrderInput& in) {
  TRY(check_text(TextField::name, in.customer_name));
  TRY(check_optional_text(TextField::label, in.meal_card_provider));
  TRY(check_optional_text(TextField::label, in.discount_type));
  TRY(check_optional_text(TextField::label, in.client_request_id));
  in.cash_amount = TRY(checked_lira(in.cash_amount));
  in.card_amount = TRY(checked_lira(in.card_amount));
  in.meal_card_amount = TRY(checked_lira(in.meal_card_amount));
  in.discount_value = TRY(checked_lira(in.discount_value));
  if (in.coupon) {
    TRY(check_text(TextField::name, in.coupon->campaign_name));
    in.coupon->discount_cents = TRY(checked_kurus(in.coupon->discount_cents));
  }
  if (in.delivery) {
    TRY(check_optional_text(TextField::name, in.delivery->name));
    TRY(check_optional_text(TextField::phone, in.delivery->phone));
    TRY(check_optional_text(TextField::note, in.delivery->address));
    TRY(check_optional_text(TextField::note, in.delivery->note));
  }
  for (const auto& line : in.items) {
    TRY(check_text(TextField::name, line.name));
    TRY(check_optional_text(TextField::note, line.line_note));
    TRY(check_text(TextField::printer, line.station));
    TRY(check_optional_text(TextField::note, line.allergy_note));
    for (const auto& m : line.modifiers) TRY(check_text(TextField::name, m.name));
  }
  return {};
}

// "order.counter.create" under the creation key; the outbox keeps the first row of a key, so a repeated
// request queues nothing new.
Status counter_sale_enqueue(db::Db& db, const pos::Order& order, const pos::CreateOrderInput& in,
                            std::string_view create_key) {
  std::optional<pos::ArAccount> account;
  if (in.account_id) {
    if (auto found = pos::ar_account_get(db, *in.account_id)) account = std::move(*found);
  }
  const printer::MenuLookups menu = TRY(menu_lookups_read(db, in.items));
  const std::string payload = printer::build_counter_order_payload(order, in, create_key, account, menu);
  return pos::outbox_enqueue(db, "order", order.local_id, "order.counter.create", payload, create_key);
}

// Everything of the sale that happens under the database lock: the guards, the repeat of a saved request,
// the pricing and the save, and the outbox row (also for a repeat, whose row may be the one missing).
Result<pos::Order> record_sale(db::Db& db, const pos::CreateOrderInput& in, const pos::PinCheck& approver_pin) {
  if (in.discount_type && !is_blank(*in.discount_type) && in.discount_value && *in.discount_value > 0) {
    TRY(ensure_capability(db, CapabilityKind::discount));
  }
  const std::optional<std::int64_t> price_approver = TRY(ensure_discount_for_price_change(db, in.items, approver_pin));
  const std::string create_key = pos::order_create_idem_key_new(in.client_request_id);
  if (in.items.empty()) return fail("bos siparis gonderilemez");

  std::optional<std::int64_t> order_id = TRY(pos::counter_sale_find_request(db, in.client_request_id));
  if (!order_id) {
    pos::PricedCounterSale priced = TRY(pos::counter_sale_price(db, in, approver_pin));
    // A manager who let a line go below the menu approved the sale as much as one who let a discount through.
    if (!priced.pricing.approved_by_staff_id) priced.pricing.approved_by_staff_id = price_approver;
    order_id = TRY(pos::counter_sale_save(db, in, priced, create_key));
  }
  pos::Order order = TRY(pos::order_get(db, *order_id));
  TRY(counter_sale_enqueue(db, order, in, create_key));
  return order;
}

void print_customer_slips(const AppContext& ctx, const config::Config& config, const pos::Order& order) {
  printer::Payload slip =
      printer::build_customer_slip(order, printer::load_receipt_header(app_db(ctx)), printer::print_timestamp_now());
  std::vector<printer::Payload> slips;
  std::vector<std::string> targets;
  {
    auto db = app_db(ctx).lock();
    slips = printer::customer_slips(*db, std::move(slip));
    targets = printer::customer_slip_targets(*db, config, slips);
  }
  // One after another: a failed slip is reported and the next still prints.
  for (std::size_t i = 0; i < slips.size(); ++i) {
    Status printed = print_payload_to_target(ctx, config, slips[i], targets[i]);
    if (!printed) {
      write_stderr_line(fmt::format("musteri sira fisi basilamadi ({}): {}", targets[i], printed.error().chain()));
    }
  }
}

// The station tickets (or the record of why there are none), the drawer when the sale took cash, and the
// customer slips. Only the tickets' failure is answered; after it no slip is printed, but the drawer still
// opens: the cash is in the cashier's hand.
Status counter_sale_print(AppContext& ctx, const pos::Order& order) {
  // The two settings the sale prints by, read as the settings record reads them (same defaults), without
  // the other twenty-eight.
  bool slip_enabled = false;
  bool drawer_auto_open = true;
  {
    auto db = app_db(ctx).lock();
    slip_enabled = pos::meta_bool_get(*db, "customer_slip_enabled", false);
    drawer_auto_open = pos::meta_bool_get(*db, "drawer_auto_open", true);
  }
  const config::Config config = agent_config_or_default(ctx);

  bool has_ticket = false;
  for (const auto& flags : printer::order_items_void_flags(order.items)) {
    if (!flags.is_void && !flags.no_solo_ticket) has_ticket = true;
  }
  Status tickets;
  if (has_ticket) {
    tickets = printer::print_order_station_tickets(print_env(ctx), config, std::nullopt, order);
  } else {
    auto db = app_db(ctx).lock();
    (void)pos::print_log_insert(*db, kSkippedTicketKind, fmt::format("#{}", order.queue_no.value_or(0)), true,
                                kSkippedTicketRule, std::nullopt);
  }

  if (drawer_auto_open && printer::sale_took_cash(order.payment_status, order.payment_method, order.cash_amount)) {
    Status kicked = print_drawer_kick(ctx, config);
    if (!kicked) write_stderr_line(fmt::format("nakit tahsilat: kasa cekmecesi acilamadi: {}", kicked.error().chain()));
  }
  if (!tickets) return tickets;
  if (slip_enabled) print_customer_slips(ctx, config, order);
  return {};
}

Result<pos::Order> create_order_counter(AppContext& ctx, pos::CreateOrderInput input) {
  TRY(check_sale_input(input));
  pos::Order order = TRY(pos::with_pin_check(
      app_db(ctx), pos::PinQuery::approval(input.approver_pin),
      [&](db::Db& db, const pos::PinCheck& approver_pin) { return record_sale(db, input, approver_pin); }));

  Status printed = counter_sale_print(ctx, order);
  spawn_background_sync(ctx);
  if (!printed) {
    return fail(pos::pos_error(pos::pos_err::kPrintFailedOrderSaved,
                               fmt::format("Siparis kaydedildi ancak yazici hatasi: {}", printed.error().chain())));
  }
  spawn_fiscal_flush(ctx);
  return order;
}

}  // namespace

void register_counter_sale_commands(CommandTable& table) {
  table.bind("pos_create_order_counter", create_order_counter);
}

}  // namespace morvika::app
