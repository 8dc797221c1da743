// The refund of a paid order, in full or by lines, with its slip.
#include <fmt/format.h>

#include "commands/common.hpp"
#include "commands/day.hpp"
#include "commands/printing.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/refunds/refunds.hpp"
#include "pos/staff/pin_check.hpp"
#include "printer/refund_slip.hpp"
#include "printer/ticket_lines.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

// The stored texts of the request are held to the usual rules and its line amounts rounded to kuruş
// before anything is read.
Status check_refund_input(pos::RefundInput& input) {
  TRY(check_optional_text(TextField::label, input.reason));
  TRY(check_optional_text(TextField::label, input.provider));
  TRY(check_optional_text(TextField::label, input.stock_disposition));
  for (pos::RefundLineInput& line : input.lines) {
    TRY(check_text(TextField::name, line.name));
    line.amount = TRY(checked_lira(line.amount));
  }
  return {};
}

// The answer in the order the interface reads it.
OJson refund_answer(const pos::RefundCreated& created) {
  return OJson{{"refund_local_id", created.refund_local_id},
               {"order_local_id", created.order_local_id},
               {"amount", created.amount},
               {"method", created.method},
               {"remaining_after", created.remaining_after}};
}

// The refund is booked under the lock (the approver's PIN checked outside it); the slip prints after the
// lock is released, and whatever the printer does, the refund stands and the answer is the same.
Result<OJson> refund_order(AppContext& ctx, pos::RefundInput input) {
  TRY(check_refund_input(input));
  std::optional<pos::Order> order;
  pos::RefundCreated created = TRY(pos::with_pin_check(
      app_db(ctx), pos::PinQuery::approval(input.approver_pin),
      [](db::Db& db) { return ensure_capability(db, CapabilityKind::void_); },
      [&](db::Db& db, const pos::PinCheck& pin) -> Result<pos::RefundCreated> {
        pos::RefundCreated done = TRY(pos::refund_create(db, input, pin));
        // Only the slip's order number depends on this read.
        if (auto read = pos::order_get(db, done.order_local_id)) order = std::move(*read);
        return done;
      }));
  spawn_fiscal_flush(ctx);

  ReceiptHeader header = load_receipt_header(ctx);
  printer::Payload slip = printer::build_refund_slip(
      input, created.amount, order, {std::move(header.restaurant_name), std::move(header.restaurant_address)},
      printer::print_timestamp_now());
  (void)print_payload(ctx, agent_config_or_default(ctx), slip);
  return refund_answer(created);
}

// What a refund of the order the way `method` asks would pay now, as the till works it out, and what each way
// may still give back: the refund dialog shows these figures, not ones of its own.
Result<OJson> refund_quote(AppContext& ctx, std::int64_t order_id, std::string method) {
  auto db = app_db(ctx).lock();
  const pos::RefundQuote quote = TRY(pos::refund_quote(*db, order_id, method));
  OJson ways = OJson::object();
  for (const auto& [way, amount] : quote.by_method) ways[way] = amount;
  return OJson{{"amount", quote.amount}, {"remaining", quote.remaining}, {"by_method", std::move(ways)}};
}

}  // namespace

void register_day_refund_commands(CommandTable& table) {
  table.bind("pos_refund_order", refund_order);
  table.bind("pos_refund_quote", refund_quote);
}

}  // namespace morvika::app
