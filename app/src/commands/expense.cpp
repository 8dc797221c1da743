/*
 * Checks the input of the expense commands, takes the database lock and hands the work to the
 * `pos` layer, whose result goes back unchanged. The create and list handlers hold the lock
 * through the local `db` until they return, while the cancel leaves locking to `with_pin_check`.
 * Both lists pass the same permission check under that lock before they read an expense. The
 * handlers are local to this file and reach the command table only through the registration at the
 * end.
 */
#include "commands/expense.hpp"

#include "commands/common.hpp"
#include "pos/business/report_window.hpp"
#include "pos/day/business_day.hpp"
#include "pos/day/day_session.hpp"
#include "pos/expense/codes.hpp"
#include "pos/expense/expense_read.hpp"
#include "pos/expense/expense_write.hpp"
#include "pos/staff/pin_check.hpp"
#include "util/input_check.hpp"

namespace morvika::app {
namespace {

using pos::Expense;

// Stops at the first text that fails, so an input with two bad texts reports only the earlier one.
Status check_expense_texts(const pos::ExpenseInput& in) {
  TRY(check_text(TextField::name, in.supplier));
  TRY(check_optional_text(TextField::label, in.invoice_no));
  TRY(check_optional_text(TextField::name, in.paid_to));
  TRY(check_optional_text(TextField::note, in.note));
  return check_optional_text(TextField::label, in.idem_uid);
}

// Who may see expenses: the cashier's report permission and the device's report capability.
Status ensure_may_view_expenses(db::Db& db) {
  // Both checks must pass; when both would refuse, the caller gets the cashier's refusal.
  TRY(ensure_cashier_permission(db, "reports", "gider görüntüleme"));
  return ensure_capability(db, CapabilityKind::reports);
}

Result<Expense> expense_create(AppContext& ctx, pos::ExpenseInput input) {
  TRY(check_expense_texts(input));
  auto db = app_db(ctx).lock();
  return pos::expense_create(*db, input);
}

// A closed day's expense needs a manager's PIN, verified with the lock released.
Status expense_cancel(AppContext& ctx, std::int64_t id, std::optional<std::string> reason,
                      std::optional<std::string> approver_pin, std::optional<bool> cash_returned_today) {
  TRY(check_optional_text(TextField::label, reason));
  // `reason` is moved from here on, so its check has to come first. An absent
  // `cash_returned_today` counts as false.
  pos::ExpenseCancel in{
      .id = id, .reason = std::move(reason), .cash_returned_today = cash_returned_today.value_or(false)};
  return pos::with_pin_check(app_db(ctx), pos::PinQuery::approval(approver_pin),
                             [&](db::Db& db, const pos::PinCheck& pin) { return pos::expense_cancel(db, in, pin); });
}

Result<std::vector<Expense>> expense_list_day(AppContext& ctx, std::optional<std::int64_t> day_session_id) {
  auto db = app_db(ctx).lock();
  TRY(ensure_may_view_expenses(*db));
  // Without an id the open day is meant. No open day gives an empty list, not an error, unlike
  // `reported_day`, which fails in that case.
  if (!day_session_id) {
    auto day = TRY(pos::day_current(*db));
    if (!day) return std::vector<Expense>();
    day_session_id = day->id;
  }
  return pos::expenses_for_day(*db, *day_session_id);
}

Result<std::vector<Expense>> expense_list_range(AppContext& ctx, std::optional<std::string> day,
                                                std::optional<std::string> from, std::optional<std::string> to) {
  // A bad period fails here, before the lock is taken. The three arguments are moved from, so the
  // code below reads `period` instead.
  const pos::ReportPeriod period = TRY(pos::report_period_checked({std::move(day), std::move(from), std::move(to)}));
  auto db = app_db(ctx).lock();
  TRY(ensure_may_view_expenses(*db));
  pos::ReportWindow window = pos::business_day_window(*db, period.day, period.from, period.to);
  return pos::expenses_in_window(*db, window.start, window.end);
}

// The category and payment-method codes the expense page offers, in its order; fixed data, so the
// command answers on the calling thread.
Result<OJson> expense_meta(AppContext&) {
  OJson categories = OJson::array();
  for (auto c : pos::kExpenseCategories) categories.push_back(c);
  OJson methods = OJson::array();
  for (auto m : pos::kExpensePaymentMethods) methods.push_back(m);
  // The two lists are told apart by position alone: categories first, payment methods second.
  return OJson::array({std::move(categories), std::move(methods)});
}

}  // namespace

void register_expense_commands(CommandTable& table) {
  table.bind("pos_expense_create", expense_create);
  table.bind("pos_expense_cancel", expense_cancel);
  table.bind("pos_expense_list_day", expense_list_day);
  table.bind("pos_expense_list_range", expense_list_range);
  table.bind("pos_expense_meta", expense_meta);
}

}  // namespace morvika::app
