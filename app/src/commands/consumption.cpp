/*
 * Runs the staff-meal and complimentary commands through shared handlers that take the kind as an
 * argument, so create, void and the day report follow the same steps for both. A create checks the
 * input, does its store work inside the PIN check, and builds the ticket from the order that comes
 * back, not from the request. The reports check their day keys before they lock, then read on one
 * locked connection. Failures leave through TRY or the returned result, except a failed print,
 * which create only logs.
 */
#include "pos/consumption/consumption.hpp"

#include "commands/common.hpp"
#include "commands/consumption.hpp"
#include "commands/orders_shared.hpp"
#include "commands/printing.hpp"
#include "logging/log.hpp"
#include "pos/day/business_day.hpp"
#include "pos/reports/eod_build.hpp"
#include "pos/staff/pin_check.hpp"
#include "printer/bill_payloads.hpp"
#include "printer/ticket_lines.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

using pos::ConsumptionKind;

constexpr std::string_view kLogTarget = "zelvano_morvika::pos_commands::consumption";

// What the two twins print and log differently.
struct TwinTexts {
  std::string_view ticket_name;  // the ticket's customer name
  std::string_view saved;        // the warning's opening when the ticket did not print
};

TwinTexts twin_texts(ConsumptionKind kind) {
  // Any kind but personnel gets the complimentary texts, here and in day_report, so a further kind
  // would need its own branch in both.
  if (kind == ConsumptionKind::personnel) {
    return {"PERSONEL", "personel tuketimi kaydedildi"};
  }
  return {"BEDELSİZ", "bedelsiz kayit edildi"};
}

Status check_input(pos::CreatePersonnelInput& in) {
  TRY(check_optional_text(TextField::note, in.note));
  TRY(check_optional_text(TextField::label, in.reason));
  TRY(check_optional_text(TextField::label, in.client_request_id));
  return check_order_lines(in.items);
}

// The kitchen ticket: every line of the saved order, its note and amounts, no order or table number.
printer::Payload consumption_ticket(const AppContext& ctx, ConsumptionKind kind, const pos::Order& order) {
  printer::Payload p;
  p.kind = std::string(printer::kind::kOrderTicket);
  p.header = printer::load_receipt_header(app_db(ctx));
  p.meta.datetime = printer::print_timestamp_now();
  p.meta.customer_name = std::string(twin_texts(kind).ticket_name);
  p.meta.source = std::string(pos::consumption_source(kind));
  p.note = order.customer_note;
  for (const auto& item : order.items) p.items.push_back(printer::order_item_payload_line(item));
  printer::PayloadTotals totals;
  totals.currency = std::string(printer::kDefaultCurrency);
  // Both amounts are taken from the saved order and not summed from the lines, so the ticket shows
  // what was stored.
  totals.subtotal = order.subtotal;
  totals.total = order.total;
  p.totals = std::move(totals);
  return p;
}

Result<pos::Order> create(AppContext& ctx, ConsumptionKind kind, pos::CreatePersonnelInput input) {
  TRY(check_input(input));
  // A refused PIN or a failed save returns here, so nothing below prints or syncs an order that
  // was not stored.
  pos::Order order = TRY(pos::with_pin_check(
      app_db(ctx), pos::PinQuery::approval(input.approver_pin),
      [&](db::Db& db, const pos::PinCheck& pin) { return pos::consumption_create(db, kind, input, pin); }));

  const config::Config config = agent_config_or_default(ctx);
  Status printed = print_payload(ctx, config, consumption_ticket(ctx, kind, order));
  if (!printed) {
    log::warn(kLogTarget, "{}; yazici hatasi (yutuldu): {}", twin_texts(kind).saved, printed.error().chain());
  }
  spawn_background_sync(ctx);
  return order;
}

Result<pos::Order> void_order(AppContext& ctx, ConsumptionKind kind, std::int64_t order_id) {
  auto db = app_db(ctx).lock();
  return pos::consumption_void(*db, kind, order_id);
}

Result<std::vector<pos::ProductSale>> day_report(AppContext& ctx, ConsumptionKind kind,
                                                 const std::optional<std::string>& day) {
  TRY(pos::check_day_key(day));
  // Settled before the lock is taken, as default_business_day gets the context and not the locked
  // connection.
  const std::string key = day ? *day : default_business_day(ctx);
  auto db = app_db(ctx).lock();
  // Both guards and the query share one lock; when both would refuse, the permission's refusal is
  // the one answered.
  TRY(ensure_cashier_permission(*db, "reports", "rapor görüntüleme"));
  TRY(ensure_capability(*db, CapabilityKind::reports));
  if (kind == ConsumptionKind::personnel) return pos::personnel_items_for_day(*db, key);
  return pos::bedelsiz_items_for_day(*db, key);
}

Result<std::vector<pos::StaffMealTotal>> report_by_staff(AppContext& ctx, std::string from_day, std::string to_day) {
  // Compared as text with each meal's day: a key that is no day would match some days, or none, at random.
  TRY(pos::check_day_key(from_day));
  TRY(pos::check_day_key(to_day));
  auto db = app_db(ctx).lock();
  return pos::staff_meal_totals(*db, from_day, to_day);
}

Result<std::vector<pos::Order>> list_source_orders(AppContext& ctx, std::optional<std::string> day,
                                                   std::string source) {
  TRY(pos::check_day_key(day));
  const std::string key = day ? *day : default_business_day(ctx);
  auto db = app_db(ctx).lock();
  return pos::consumption_orders_for_day(*db, key, source);
}

// Binds a command of one twin: `handler(ctx, kind, args…)`.
template <ConsumptionKind Kind, class... A, class R>
auto for_kind(R (*handler)(AppContext&, ConsumptionKind, A...)) {
  return [handler](AppContext& ctx, A... args) { return handler(ctx, Kind, std::move(args)...); };
}

}  // namespace

void register_consumption_commands(CommandTable& table) {
  table.bind("pos_create_personnel_consumption", for_kind<ConsumptionKind::personnel>(create));
  table.bind("pos_create_bedelsiz", for_kind<ConsumptionKind::complimentary>(create));
  table.bind("pos_void_personnel_order", for_kind<ConsumptionKind::personnel>(void_order));
  table.bind("pos_void_bedelsiz_order", for_kind<ConsumptionKind::complimentary>(void_order));
  // Not bound through for_kind: day_report takes its day by const reference, which would be
  // deduced into the lambda's parameter, while this one owns its day.
  table.bind("pos_personnel_report", [](AppContext& ctx, std::optional<std::string> day) {
    return day_report(ctx, ConsumptionKind::personnel, day);
  });
  table.bind("pos_bedelsiz_report", [](AppContext& ctx, std::optional<std::string> day) {
    return day_report(ctx, ConsumptionKind::complimentary, day);
  });
  table.bind("pos_personnel_report_by_staff", report_by_staff);
  table.bind("pos_list_source_orders", list_source_orders);
}

}  // namespace morvika::app
