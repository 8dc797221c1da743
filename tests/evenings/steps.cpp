/*
 * Dispatches each kind of step to the function that plays it, and holds what those functions
 * share. On the way out, random lines of items on sale are planned and turned into the JSON a page
 * sends. On the way back, the till's answer is written into the model, with its stock and money,
 * so that the two can be compared later. Amounts are whole kuruş in the model and become lira only
 * in requests. A day and a shift must be open in the model before money can be booked to them.
 */
#include "evenings/steps.hpp"

#include "evenings/reckon.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace morvika::evenings {

StepOutcome run_step(Evening& e, Kind kind) {
  // Built once, on the first call. A kind without a row here makes `at` throw std::out_of_range,
  // so a new kind needs its row as well as its function.
  static const std::map<Kind, StepFn> kSteps{
      {Kind::open_check, step_open_check},
      {Kind::send_order, step_send_order},
      {Kind::transfer, step_transfer},
      {Kind::merge, step_merge},
      {Kind::unmerge, step_unmerge},
      {Kind::interim_payment, step_interim_payment},
      {Kind::close_check, step_close_check},
      {Kind::close_split, step_close_split},
      {Kind::write_off, step_write_off},
      {Kind::reopen_check, step_reopen_check},
      {Kind::void_order, step_void_order},
      {Kind::amend_line, step_amend_line},
      {Kind::check_method, step_check_method},
      {Kind::move_items, step_move_items},
      {Kind::refund_check_payment, step_refund_check_payment},
      {Kind::counter_sale, step_counter_sale},
      {Kind::collect, step_collect},
      {Kind::cancel_counter, step_cancel_counter},
      {Kind::edit_order, step_edit_order},
      {Kind::counter_method, step_counter_method},
      {Kind::counter_to_table, step_counter_to_table},
      {Kind::refund_full, step_refund_full},
      {Kind::refund_qty, step_refund_qty},
      {Kind::refund_value, step_refund_value},
      {Kind::cross_day_refund, step_cross_day_refund},
      {Kind::cross_day_correction, step_cross_day_correction},
      {Kind::complimentary, step_complimentary},
      {Kind::staff_meal, step_staff_meal},
      {Kind::cash_movement, step_cash_movement},
      {Kind::expense, step_expense},
      {Kind::account_payment, step_account_payment},
      {Kind::menu_price, step_menu_price},
      {Kind::menu_vat, step_menu_vat},
      {Kind::menu_business, step_menu_business},
      {Kind::menu_delete, step_menu_delete},
      {Kind::recipe_change, step_recipe_change},
      {Kind::stock_count, step_stock_count},
      {Kind::stock_import, step_stock_import},
      {Kind::handover, step_handover},
      {Kind::day_close, step_day_close},
      {Kind::day_reopen, step_day_reopen},
      {Kind::sync_round, step_sync_round},
      {Kind::qr_order, step_qr_order},
      {Kind::online_payment, step_online_payment},
      {Kind::backup, step_backup},
      {Kind::restore, step_restore},
      {Kind::cash_movement_edit, step_cash_movement_edit},
      {Kind::wrong_pin, step_wrong_pin},
      {Kind::repeat_request, step_repeat_request},
      {Kind::free_text_sale, step_free_text_sale},
      {Kind::tip_payout, step_tip_payout},
      {Kind::close_empty_check, step_close_empty_check},
      {Kind::twin_lines, step_twin_lines},
      {Kind::sync_answer_lost, step_sync_answer_lost},
      {Kind::sync_stale_menu, step_sync_stale_menu},
      {Kind::quick_item, step_quick_item},
  };
  return kSteps.at(kind)(e);
}

StepOutcome nothing(std::string why) {
  return StepOutcome{"(yok) " + std::move(why), false};
}

// The flag is true only when the till refused; a step that found nothing to do reports false, like
// a success.
StepOutcome outcome(const Answer& a, std::string text) {
  if (a.ok) return StepOutcome{std::move(text), false};
  return StepOutcome{std::move(text) + " -> ret", true};
}

Kurus cash_rounded(Kurus amount) {
  constexpr Kurus kStep = 50;
  // Lifting by half a step and then cutting down to a multiple of 50 rounds halves up: 1224 gives
  // 1200, 1225 gives 1250. The second modulo keeps the remainder positive for negative amounts, so
  // -1226 gives -1250 and -1225 gives -1200.
  const Kurus lifted = amount + kStep / 2;
  return lifted - ((lifted % kStep) + kStep) % kStep;
}

double lira(Kurus k) {
  return static_cast<double>(k) / 100.0;
}

// The pointers lead into the model's own menu, so a list or plan made from them must be used
// before those entries go away.
std::vector<const MenuState*> on_sale(Model& m) {
  std::vector<const MenuState*> out;
  for (const auto& [id, item] : m.menu)
    if (!item.deleted) out.push_back(&item);
  return out;
}

std::vector<PlannedLine> plan_lines(Evening& e, int max_lines) {
  auto items = on_sale(e.model());
  std::vector<PlannedLine> out;
  if (items.empty()) return out;
  const int n = static_cast<int>(e.pick(1, max_lines));
  for (int i = 0; i < n; ++i) {
    const MenuState* item = e.pick_of(items);
    auto same = std::find_if(out.begin(), out.end(), [&](const PlannedLine& l) { return l.item == item; });
    // An item picked again usually raises the quantity of its first line, and the added unit then
    // carries that line's extra too. One time in five it stays a separate line, so twin lines
    // occur. The plan can therefore hold fewer lines than were drawn.
    if (same != out.end() && !e.chance(0.2)) {
      ++same->qty;
      continue;
    }
    PlannedLine line{item, e.chance(0.3) ? e.pick(2, 3) : 1};
    if (e.chance(0.12)) line.extra = e.pick(1, 6) * 50;
    out.push_back(line);
  }
  return out;
}

// A modifier without a quantity counts once and a negative quantity counts as zero. A price of
// 120.00 with a 1.50 modifier taken twice gives 12000 + 2 * 150 = 12300 kuruş.
Kurus unit_with_modifiers(const Json& item) {
  Kurus unit = kurus(item.value("unit_price", 0.0));
  for (const Json& mod : item.value("modifiers", Json::array())) {
    if (!mod.is_object()) continue;
    unit += kurus(mod.value("price_delta", 0.0)) * std::max<std::int64_t>(mod.value("qty", std::int64_t{1}), 0);
  }
  return unit;
}

Json line_json(const MenuState& item, std::int64_t qty) {
  return Json{{"menu_item_id", item.id},      {"name", item.name},       {"qty", qty},
              {"unit_price", lira(item.price)}, {"modifiers", Json::array()}, {"line_note", nullptr},
              {"station", "kitchen"},          {"pay_method", nullptr},   {"service_type", "dinein"},
              {"business_id", item.business_id}};
}

Json lines_json(const std::vector<PlannedLine>& lines) {
  Json out = Json::array();
  for (const auto& l : lines) {
    Json line = line_json(*l.item, l.qty);
    if (l.extra > 0)
      line["modifiers"] = Json::array({Json{{"name", "Ekstra peynir"}, {"price_delta", lira(l.extra)}, {"qty", 1}}});
    out.push_back(std::move(line));
  }
  return out;
}

std::string lines_text(const std::vector<PlannedLine>& lines) {
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{}x{}", l.qty, l.item->name);
    if (l.extra > 0) out += fmt::format(" (+{})", lira_text(l.extra));
  }
  return out;
}

// Nothing stops the stock at zero: 2 units using 0.25 each take 0.5 even from an empty stock,
// which then stands at -0.5.
void stock_move(Model& m, const LineModel& line, std::int64_t units) {
  for (const auto& [stock, per_unit] : line.stock_use) m.stock[stock] -= per_unit * static_cast<double>(units);
}

// Check id 0 means a counter order, recorded as paid at once; any other id leaves it open. Only
// the stock is moved here: the caller books the money separately.
OrderModel& record_order(Evening& e, const Json& order, std::string kind, std::int64_t check_id) {
  Model& m = e.model();
  OrderModel o;
  o.id = order["local_id"].get<std::int64_t>();
  o.kind = std::move(kind);
  o.check_id = check_id;
  o.subtotal = kurus(order.value("subtotal", 0.0));
  o.discount = kurus(order.value("discount_applied", 0.0));
  o.total = kurus(order.value("total", 0.0));
  o.status = check_id != 0 ? "open" : "paid";
  o.sold_day_id = open_day_id(e);
  // The business each line sells for, by the menu of this moment (a drink follows the food).
  std::vector<RouteLine> route;
  // One route entry for every line, void ones included, because the businesses are matched back to
  // the lines by position.
  for (const Json& item : order["items"])
    route.push_back(RouteLine{item["menu_item_id"].is_number_integer() ? item["menu_item_id"].get<std::int64_t>() : 0,
                              item.value("business_id", Json()).is_number_integer() ? item["business_id"].get<std::int64_t>() : 0});
  const auto businesses = route_businesses(m, route);
  std::size_t index = 0;
  for (const Json& item : order["items"]) {
    LineModel l;
    l.item_id = item["local_id"].get<std::int64_t>();
    l.menu_item_id = item["menu_item_id"].is_number_integer() ? item["menu_item_id"].get<std::int64_t>() : 0;
    l.name = item["name_snapshot"].get<std::string>();
    l.qty = l.sold_qty = item["qty"].get<std::int64_t>();
    l.unit = unit_with_modifiers(item);
    l.void_line = item["status"] == "void";
    // Must come before the business is set and the stock moved: it fills in the line from today's
    // menu, including the stock use, and the routed business then replaces the menu's own.
    m.as_sold_now(l);
    l.business_id = businesses[index++];
    // A line the till answered without a business counts as 0, and is reported unless the routing
    // gives 0 too.
    const std::int64_t filed = item.value("business_id", Json()).is_number_integer() ? item["business_id"].get<std::int64_t>() : 0;
    if (filed != l.business_id)
      e.broke("4 (satir, urunun isletmesine satilir; icecek yemegin isletmesine gider)",
              fmt::format("{} isletme {}", l.name, l.business_id), fmt::format("isletme {}", filed),
              fmt::format("siparis #{} satir #{}", order["local_id"].get<std::int64_t>(), l.item_id));
    // Staff meals and complimentary orders take stock like any sale.
    if (!l.void_line) stock_move(m, l, l.qty);
    o.lines.push_back(std::move(l));
  }
  auto [it, added] = m.orders.insert_or_assign(o.id, std::move(o));
  return it->second;
}

std::int64_t open_day_id(Evening& e) {
  return e.model().open_day.value_or(0);
}

// Every method counts in the takings, but only cash touches the drawer and only the account method
// raises the account balance.
void money(Evening& e, const std::string& method, Kurus amount) {
  Model& m = e.model();
  if (method == kCash) m.cash(amount);
  if (method == kAccount) m.account_balance += amount;
  m.takings(method, amount);
}

// The three parts always add up to the total, since the card takes whatever is left, possibly
// nothing. A total of zero or less gives an empty split.
Split split_of(Evening& e, Kurus total) {
  Split s;
  if (total <= 0) return s;
  s.cash = e.pick(1, std::max<Kurus>(1, total - 1));
  if (e.chance(0.25)) {
    s.meal = e.pick(0, total - s.cash);
  }
  s.card = total - s.cash - s.meal;
  return s;
}

// The day comes first because the shift is filed under it. The model changes only after the till
// has accepted, and a refusal throws, so a return always means both are open.
bool Evening::ensure_day() {
  if (model_.open_day && model_.open_shift) return true;
  if (!model_.open_day) {
    Answer day = world_->call("pos_day_open", Json{{"openingFloat", 500.0}, {"note", nullptr}});
    if (!day.ok) throw SimulatorFault{"gun acilamadi: " + day.error};
    DayModel d;
    d.id = day.value["id"].get<std::int64_t>();
    d.z_no = day.value["z_no"].get<std::int64_t>();
    d.opening = kurus(500.0);
    model_.days[d.id] = d;
    model_.open_day = d.id;
  }
  if (!model_.open_shift) {
    DayModel& d = model_.days[*model_.open_day];
    // Once a day has been counted, the count replaces the reckoned cash and only later movements
    // are added. Counted 690.00 when the flow stood at 200.00, with the flow now 250.00, gives
    // 740.00.
    const Kurus drawer = d.counted ? *d.counted + d.cash_flow - d.flow_at_close : d.opening + d.cash_flow;
    Answer shift = world_->call("pos_shift_open", Json{{"openingFloat", lira(drawer)}, {"note", nullptr}});
    if (!shift.ok) throw SimulatorFault{"vardiya acilamadi: " + shift.error};
    model_.shift_opened(shift.value["id"].get<std::int64_t>(), d.id, drawer);
  }
  return true;
}

}  // namespace morvika::evenings
