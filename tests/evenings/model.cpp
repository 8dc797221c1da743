/*
 * Keeps the derived side of the evening's books: totals are summed afresh from the stored payments
 * and refunds, so no cached sum can go stale. Money that moves is booked on whichever shift and
 * day are open, so those ids must be set first; with neither open the amount is dropped. A line
 * sold takes a snapshot of its menu item.
 */
#include "evenings/model.hpp"

#include <fmt/format.h>

#include <cmath>

namespace morvika::evenings {

// Rounds instead of truncating: 0.29 * 100.0 comes out just under 29, and a plain cast would give
// 28.
Kurus kurus(double lira) {
  return std::llround(lira * 100.0);
}

std::string lira_text(Kurus k) {
  const char* sign = k < 0 ? "-" : "";
  // The sign is split off first, since -5 / 100 is 0 and "-0.05" would lose its minus.
  Kurus a = k < 0 ? -k : k;
  return fmt::format("{}{}.{:02}", sign, a / 100, a % 100);
}

Kurus OrderModel::refunded() const {
  Kurus sum = 0;
  for (const auto& r : refunds) sum += r.amount;
  return sum;
}

Kurus OrderModel::line_net(const LineModel& line) const {
  if (line.void_line || line.qty <= 0) return 0;
  const Kurus gross = line.unit * line.qty;
  if (subtotal <= 0 || discount <= 0) return gross;
  // The order's discount falls on its lines in proportion; a kuruş of rounding either way is the line's.
  const double share = static_cast<double>(discount) * static_cast<double>(gross) / static_cast<double>(subtotal);
  // Flooring the share leaves the fraction with the line: 100 off 1000 takes 33, not 33.3, from a
  // line of 333.
  return gross - static_cast<Kurus>(std::floor(share));
}

Kurus CheckModel::taken() const {
  Kurus sum = 0;
  for (const auto& p : payments) sum += p.amount;
  return sum;
}

std::map<std::string, Kurus> CheckModel::paid_by_method() const {
  std::map<std::string, Kurus> by;
  for (const auto& p : payments) by[p.method] += p.amount;
  return by;
}

void Model::cash(Kurus amount) {
  if (open_shift) shifts[*open_shift].cash_flow += amount;
  if (open_day) days[*open_day].cash_flow += amount;
}

void Model::as_sold_now(LineModel& line) const {
  auto menu = this->menu.find(line.menu_item_id);
  if (menu == this->menu.end()) return;
  line.vat_rate = menu->second.vat_rate;
  line.business_id = menu->second.business_id;
  line.stock_use = menu->second.recipe;
  double cost = 0;
  for (const auto& [stock, qty] : line.stock_use) {
    auto c = stock_cost.find(stock);
    if (c != stock_cost.end()) cost += qty * static_cast<double>(c->second);
  }
  // Rounded once after the sum, so two parts of 0.4 kuruş cost 1, not 0.
  line.unit_cost = std::llround(cost);
}

void Model::shift_opened(std::int64_t id, std::int64_t day_id, Kurus opening) {
  ShiftModel s;
  s.id = id;
  s.day_id = day_id;
  s.opening = opening;
  shifts[id] = s;
  open_shift = id;
}

void Model::takings(const std::string& method, Kurus amount) {
  if (open_day) days[*open_day].takings[method] += amount;
}

}  // namespace morvika::evenings
