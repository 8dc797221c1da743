#include "commands/shift.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands/common.hpp"
#include "commands/printing.hpp"
#include "pos/day/day_session.hpp"
#include "pos/shift/shift.hpp"
#include "pos/shift/shift_handover.hpp"
#include "pos/staff/pin_check.hpp"
#include "printer/shift_x_text.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

using pos::Shift;

// The free texts a shift stores: its note and the reason for a cash difference.
Status check_shift_texts(const std::optional<std::string>& note, const std::optional<std::string>& variance_reason) {
  TRY(check_optional_text(TextField::note, note));
  return check_optional_text(TextField::label, variance_reason);
}

// A float that differs from what a reopened day's drawer holds needs a reason, and maybe a manager's PIN,
// verified with the lock released.
Result<Shift> shift_open(AppContext& ctx, double opening_float, std::optional<std::string> note,
                         std::optional<std::string> variance_reason, std::optional<std::string> approver_pin) {
  double lira = TRY(checked_lira(opening_float));
  TRY(check_shift_texts(note, variance_reason));
  return pos::with_pin_check(
      app_db(ctx), pos::PinQuery::approval(approver_pin),
      [&](db::Db&) -> Status {
        if (lira < 0.0) return fail("acilis kasasi negatif olamaz");
        return {};
      },
      [&](db::Db& db, const pos::PinCheck& pin) { return pos::shift_open(db, note, lira, variance_reason, pin); });
}

// The approver's PIN is verified with the lock released; the close itself is one hold.
Result<Shift> shift_close(AppContext& ctx, double counted_cash, std::optional<std::string> note,
                          std::optional<bool> force, std::optional<std::string> variance_reason,
                          std::optional<std::string> approver_pin) {
  double lira = TRY(checked_lira(counted_cash));
  TRY(check_shift_texts(note, variance_reason));
  pos::ShiftCloseInput in{.counted_cash = lira,
                          .note = std::move(note),
                          .force = force.value_or(false),
                          .variance_reason = std::move(variance_reason),
                          .approver_pin = std::nullopt};
  return pos::with_pin_check(
      app_db(ctx), pos::PinQuery::approval(approver_pin),
      [&](db::Db&) -> Status {
        if (in.counted_cash < 0.0) return fail("sayilan nakit negatif olamaz");
        return {};
      },
      [&](db::Db& db, const pos::PinCheck& pin) { return pos::shift_close(db, in, pin); });
}

Result<std::optional<Shift>> shift_current(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  return pos::shift_current(*db);
}

Result<std::vector<Shift>> shift_list(AppContext& ctx, std::optional<std::int64_t> day_session_id) {
  auto db = app_db(ctx).lock();
  if (!day_session_id) {
    auto day = TRY(pos::day_current(*db));
    if (!day) return fail("Acik gun yok");
    day_session_id = day->id;
  }
  return pos::shifts_of_day(*db, *day_session_id);
}

// Both PINs (the incoming cashier's and a manager's approval of a difference) are verified with the lock
// released; every step from the throttle to the audit row then runs in one hold, so no other command sees
// the drawer between the two shifts.
Result<Shift> shift_handover(AppContext& ctx, double counted_cash, std::optional<std::string> note,
                             std::string new_staff_pin, std::optional<std::string> variance_reason,
                             std::optional<std::string> approver_pin) {
  double lira = TRY(checked_lira(counted_cash));
  TRY(check_shift_texts(note, variance_reason));
  pos::ShiftHandoverInput in{
      .counted_cash = lira, .note = std::move(note), .variance_reason = std::move(variance_reason)};
  return pos::with_pin_checks(
      app_db(ctx), pos::PinQuery::approval(new_staff_pin), pos::PinQuery::approval(approver_pin),
      [&](db::Db&) -> Status {
        if (in.counted_cash < 0.0) return fail("sayilan nakit negatif olamaz");
        return {};
      },
      [&](db::Db& db, const pos::PinCheck& incoming, const pos::PinCheck& approver) {
        return pos::shift_handover(db, in, incoming, approver);
      });
}

// The report is for those who may see reports, on a device allowed to show them.
Result<pos::ShiftXReport> shift_x_report(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  TRY(ensure_cashier_permission(*db, "reports", "rapor görüntüleme"));
  TRY(ensure_capability(*db, CapabilityKind::reports));
  return pos::shift_x_report(*db);
}

// Printed after the lock is released: the report is computed in one hold, the header read in another.
Status print_shift_report(AppContext& ctx) {
  pos::ShiftXReport report = TRY(shift_x_report(ctx));
  config::Config config = agent_config_or_default(ctx);
  ReceiptHeader header = load_receipt_header(ctx);

  printer::Payload payload;
  payload.kind = printer::kind::kShiftX;
  payload.header = {header.restaurant_name, header.restaurant_address};
  payload.meta.datetime = format_local_datetime(report.generated_at);
  payload.meta.order_count = report.order_count;
  auto lines = printer::shift_x_lines(report, format_local_datetime(report.opened_at));
  payload.note = fmt::format("{}", fmt::join(lines, "\n"));
  return print_payload(ctx, config, payload);
}

}  // namespace

void register_shift_commands(CommandTable& table) {
  table.bind("pos_shift_open", shift_open);
  table.bind("pos_shift_close", shift_close);
  table.bind("pos_shift_current", shift_current);
  table.bind("pos_shift_list", shift_list);
  table.bind("pos_shift_handover", shift_handover);
  table.bind("pos_shift_x_report", shift_x_report);
  table.bind("pos_print_shift_report", print_shift_report);
}

}  // namespace morvika::app
