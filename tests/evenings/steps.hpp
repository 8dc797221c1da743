// What the step families share: the lines a page sends, the model's record of what the till answered, and
// the choice of a step's target among what exists. Each family lives in a file of its own (steps_tables,
// steps_counter, steps_money, steps_office); run_step (steps.cpp) dispatches by kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "evenings/evening.hpp"

namespace morvika::evenings {

using StepFn = StepOutcome (*)(Evening&);

// --- families -------------------------------------------------------------------------------------------------
StepOutcome step_open_check(Evening& e);
StepOutcome step_send_order(Evening& e);
StepOutcome step_transfer(Evening& e);
StepOutcome step_merge(Evening& e);
StepOutcome step_unmerge(Evening& e);
StepOutcome step_interim_payment(Evening& e);
StepOutcome step_close_check(Evening& e);
StepOutcome step_close_split(Evening& e);
StepOutcome step_write_off(Evening& e);
StepOutcome step_reopen_check(Evening& e);
StepOutcome step_void_order(Evening& e);
StepOutcome step_amend_line(Evening& e);
StepOutcome step_check_method(Evening& e);
StepOutcome step_move_items(Evening& e);
StepOutcome step_refund_check_payment(Evening& e);

StepOutcome step_counter_sale(Evening& e);
StepOutcome step_collect(Evening& e);
StepOutcome step_cancel_counter(Evening& e);
StepOutcome step_edit_order(Evening& e);
StepOutcome step_counter_method(Evening& e);
StepOutcome step_counter_to_table(Evening& e);

StepOutcome step_refund_full(Evening& e);
StepOutcome step_refund_qty(Evening& e);
StepOutcome step_refund_value(Evening& e);
StepOutcome step_cross_day_refund(Evening& e);
StepOutcome step_cross_day_correction(Evening& e);
StepOutcome step_complimentary(Evening& e);
StepOutcome step_staff_meal(Evening& e);
StepOutcome step_cash_movement(Evening& e);
StepOutcome step_expense(Evening& e);
StepOutcome step_account_payment(Evening& e);

StepOutcome step_menu_price(Evening& e);
StepOutcome step_menu_vat(Evening& e);
StepOutcome step_menu_business(Evening& e);
StepOutcome step_menu_delete(Evening& e);
StepOutcome step_recipe_change(Evening& e);
StepOutcome step_stock_count(Evening& e);
StepOutcome step_stock_import(Evening& e);
StepOutcome step_handover(Evening& e);
StepOutcome step_day_close(Evening& e);
StepOutcome step_day_reopen(Evening& e);
StepOutcome step_sync_round(Evening& e);
StepOutcome step_qr_order(Evening& e);
StepOutcome step_online_payment(Evening& e);
StepOutcome step_backup(Evening& e);
StepOutcome step_restore(Evening& e);

StepOutcome step_cash_movement_edit(Evening& e);
StepOutcome step_wrong_pin(Evening& e);
StepOutcome step_repeat_request(Evening& e);
StepOutcome step_free_text_sale(Evening& e);
StepOutcome step_tip_payout(Evening& e);
StepOutcome step_close_empty_check(Evening& e);
StepOutcome step_twin_lines(Evening& e);
StepOutcome step_sync_answer_lost(Evening& e);
StepOutcome step_sync_stale_menu(Evening& e);
StepOutcome step_quick_item(Evening& e);

// --- shared helpers -------------------------------------------------------------------------------------------

// A step with nothing to act on.
StepOutcome nothing(std::string why);
// The outcome of an attempt: its text, or the refusal.
StepOutcome outcome(const Answer& a, std::string text);

// Items on sale now, by the till's id.
std::vector<const MenuState*> on_sale(Model& m);
// `n` lines of items on sale (several businesses, now and then two of one item), as the page sends them.
struct PlannedLine {
  const MenuState* item = nullptr;
  std::int64_t qty = 1;
  Kurus extra = 0;  // a modifier's price on each unit (an extra topping), 0 for none
  Kurus unit() const { return item->price + extra; }
};
// What one unit of a line the till answered costs: its price and its modifiers' (each times its quantity).
Kurus unit_with_modifiers(const Json& item);
std::vector<PlannedLine> plan_lines(Evening& e, int max_lines);
Json line_json(const MenuState& item, std::int64_t qty);
Json lines_json(const std::vector<PlannedLine>& lines);
std::string lines_text(const std::vector<PlannedLine>& lines);

// The model's record of an order the till answered (`Order` as the command answered it), its lines as
// sold now: their rate, business and stock use are today's menu's.
OrderModel& record_order(Evening& e, const Json& order, std::string kind, std::int64_t check_id);
// Takes the stock a line's units use (negative: gives it back).
void stock_move(Model& m, const LineModel& line, std::int64_t units);

// The ids of the model's checks and orders that pass `keep`, ascending.
template <class Map, class Keep>
std::vector<std::int64_t> ids_where(const Map& map, Keep keep) {
  std::vector<std::int64_t> out;
  for (const auto& [id, v] : map)
    if (keep(v)) out.push_back(id);
  return out;
}

// Money by `method` taken (positive) or given back (negative) now: the drawer for cash, the day's takings.
void money(Evening& e, const std::string& method, Kurus amount);
// The day a counter order's money belongs to (the open one).
std::int64_t open_day_id(Evening& e);

// A random split of `total` over cash and card (and now and then a meal card), whole kuruş.
struct Split {
  Kurus cash = 0, card = 0, meal = 0;
};
Split split_of(Evening& e, Kurus total);

// The back office's work (stock counts and imports, expenses, account payments): the manager logs in for it,
// then the cashier who had the till takes it again.
template <class F>
Answer as_manager(Evening& e, F&& work) {
  const Staff cashier = e.world().logged_in();
  e.log_in(e.world().staff().front());
  Answer a = work();
  e.log_in(cashier);
  return a;
}

// Cash taken rounded to the till's step (0.50), halves up: what a cash payment of `amount` is.
Kurus cash_rounded(Kurus amount);

// The meal-card provider the steps use.
inline constexpr const char* kProvider = "Multinet";

// Ordered lines of the model's open checks, for the page's split by items (not used: amounts only).
double lira(Kurus k);

}  // namespace morvika::evenings
