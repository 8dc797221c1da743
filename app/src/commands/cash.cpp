/*
 * Serves the commands for drawer money and for opening the drawer. Adding, editing and deleting a
 * movement check their input before the store call that writes; the list and the no-sale report
 * look up the current day first and then read by its id. Opening by hand uses two separate holds
 * of the database lock with the drawer kick between them, tied together by the id of the recorded
 * event.
 */
#include "commands/cash.hpp"

#include "commands/common.hpp"
#include "commands/printing.hpp"
#include "pos/cash/cash_movement.hpp"
#include "pos/cash/cash_movement_edit.hpp"
#include "pos/cash/drawer_events.hpp"
#include "pos/day/day_session.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

using pos::CashMovement;

Result<std::vector<CashMovement>> cash_movements(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  auto day = TRY(pos::day_current(*db));
  // With no open day the answer is an empty list and not an error; the no-sale report refuses in
  // the same case.
  if (!day) return std::vector<CashMovement>();
  return pos::cash_movements_of_day(*db, day->id);
}

// Taking money out of the drawer is tied to the right to void; putting money in is not.
Result<std::int64_t> cash_movement_add(AppContext& ctx, std::string kind, double amount, std::string reason,
                                       std::optional<std::string> note, std::optional<std::string> idem_uid) {
  double lira = TRY(pos::cash_movement_amount_check(amount));
  auto db = app_db(ctx).lock();
  // Only the paid-out kind meets this guard. It stands before the text checks, so a cashier
  // without the right gets that refusal even when the note is bad too.
  if (kind == pos::kCashPaidOut) TRY(ensure_capability(*db, CapabilityKind::void_));
  TRY(check_optional_text(TextField::note, note));
  TRY(check_optional_text(TextField::label, idem_uid));
  return pos::cash_movement_add(*db, kind, reason, note, lira, idem_uid);
}

Status cash_movement_edit(AppContext& ctx, std::int64_t local_id, std::string kind, double amount, std::string reason,
                          std::optional<std::string> note, std::string edit_reason) {
  // Amount and texts are checked before the lock is taken, so refused input never waits for the
  // database. The store gets `lira`, the value the check returned, and not the raw `amount`.
  double lira = TRY(pos::cash_movement_amount_check(amount));
  TRY(check_optional_text(TextField::note, note));
  TRY(check_text(TextField::label, edit_reason));
  auto db = app_db(ctx).lock();
  return pos::cash_movement_edit(*db, {.local_id = local_id,
                                       .kind = std::move(kind),
                                       .amount = lira,
                                       .reason = std::move(reason),
                                       .note = std::move(note),
                                       .edit_reason = std::move(edit_reason)});
}

Status cash_movement_delete(AppContext& ctx, std::int64_t local_id, std::string delete_reason) {
  TRY(check_text(TextField::label, delete_reason));
  auto db = app_db(ctx).lock();
  return pos::cash_movement_delete(*db, local_id, delete_reason);
}

// The drawer alone: nothing is recorded and nobody is asked.
Status open_drawer(AppContext& ctx) {
  return print_drawer_kick(ctx, agent_config_or_default(ctx));
}

// The opening is recorded (and counted toward the day's no-sale warning) before the drawer is kicked, with
// the lock released for the kick; a kick that fails takes the record back.
Status open_drawer_manual(AppContext& ctx, std::string reason, std::optional<std::string> note) {
  TRY(check_optional_text(TextField::note, note));
  // Declared outside the block because the id must outlive the first hold of the lock: the undo
  // below deletes by it.
  std::int64_t event_id = 0;
  {
    auto db = app_db(ctx).lock();
    event_id = TRY(pos::drawer_open_manual_record(*db, reason, note));
  }
  auto kicked = print_drawer_kick(ctx, agent_config_or_default(ctx));
  if (kicked) return {};
  {
    // The lock is taken afresh here. Other commands may have run since the first hold, so the undo
    // names its own event by id and does not rely on that row being the latest.
    auto db = app_db(ctx).lock();
    if (auto undone = pos::drawer_event_delete(*db, event_id); !undone) {
      write_stderr_line(
          fmt::format("cekmece kick hatasinda drawer_events satiri geri alinamadi: {}", undone.error().chain()));
    }
  }
  return fail("Çekmece açılamadı (no-sale kaydı geri alındı): {}", kicked.error().chain());
}

Result<pos::NoSaleReport> drawer_no_sale_report(AppContext& ctx) {
  auto db = app_db(ctx).lock();
  TRY(ensure_cashier_permission(*db, "reports", "rapor görüntüleme"));
  TRY(ensure_capability(*db, CapabilityKind::reports));
  // The day is read after both guards, so a cashier who may not see reports is refused without
  // learning whether the day is open.
  auto day = TRY(pos::day_current(*db));
  if (!day) return fail("gün kapalı");
  return pos::no_sale_report(*db, day->id);
}

}  // namespace

void register_cash_commands(CommandTable& table) {
  table.bind("pos_cash_movements", cash_movements);
  table.bind("pos_cash_movement_add", cash_movement_add);
  table.bind("pos_cash_movement_edit", cash_movement_edit);
  table.bind("pos_cash_movement_delete", cash_movement_delete);
  table.bind("pos_open_drawer", open_drawer);
  table.bind("pos_open_drawer_manual", open_drawer_manual);
  table.bind("pos_drawer_no_sale_report", drawer_no_sale_report);
  register_cross_day_commands(table);
}

}  // namespace morvika::app
