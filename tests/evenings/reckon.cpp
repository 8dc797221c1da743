/*
 * Works out expected money from a read-only Model, with no state of its own. Two ways of splitting
 * carry most of it: a capped spread takes discounts off amounts, and a remainder split hands out
 * service charges so that no kuruş is lost. Order and check totals feed the line values, which are
 * then grouped by business. The VAT reckoning applies the same steps per rate, and gives up on a
 * day it cannot price instead of guessing.
 */
#include "evenings/reckon.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace morvika::evenings {

Kurus round_half_away(double v) {
  // A kuruş figure that came through a product of decimals: a hair off the half must not flip it.
  v += v >= 0 ? 1e-7 : -1e-7;
  // Floors the magnitude and puts the sign back, so -2.5 becomes -3 just as 2.5 becomes 3.
  return static_cast<Kurus>(v >= 0 ? std::floor(v + 0.5) : -std::floor(-v + 0.5));
}

Kurus cash_round(Kurus amount, Kurus step) {
  if (step <= 0) return amount;
  const Kurus up = amount + step / 2;
  // With a step of 50, 1025 becomes 1075 - 25 = 1050 with its half step added, wait-free of
  // floating point, while 1024 falls to 1000.
  return up - up % step;
}

Kurus discount_of(const std::string& type, double value, Kurus subtotal) {
  // A coupon's value is already in kuruş, unlike the lira of "tutar". The inner max keeps the
  // upper bound from falling below 0, which std::clamp requires.
  if (type == "coupon") return std::clamp<Kurus>(static_cast<Kurus>(value), 0, std::max<Kurus>(subtotal, 0));
  if (value <= 0) return 0;
  if (type == "tutar") return std::min(round_half_away(value * 100.0), subtotal);
  if (type == "yuzde") return round_half_away(static_cast<double>(subtotal) * std::min(value, 100.0) / 100.0);
  return 0;
}

// Entries whose share would reach their whole amount drop to 0, and what they could not absorb is
// spread again over the rest. Amounts {100, 900} with equal weights and a discount of 400: the
// first is used up, 300 remain, and the result is {0, 600}. `weights` needs an entry for each
// amount.
std::vector<Kurus> allocate_capped(const std::vector<Kurus>& amounts, const std::vector<double>& weights, Kurus discount) {
  const std::size_t n = amounts.size();
  std::vector<double> r(n);
  std::vector<bool> active(n, true);
  for (std::size_t i = 0; i < n; ++i) r[i] = static_cast<double>(amounts[i]);
  double remaining = std::max<double>(0, static_cast<double>(discount));
  for (std::size_t pass = 0; pass < n && remaining > 1e-9; ++pass) {
    double w = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (active[i]) w += weights[i];
    // With no weight left there is nothing to divide by, and the rest of the discount stays
    // unspread.
    if (w <= 1e-9) break;
    bool capped = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!active[i]) continue;
      if (weights[i] * remaining / w >= r[i] - 1e-9) {
        remaining = std::max(remaining - r[i], 0.0);
        r[i] = 0;
        active[i] = false;
        capped = true;
      }
    }
    // A capped entry changes both the remainder and the weight sum, so shares are worked out anew
    // before anything is subtracted. Each such pass retires at least one entry, so n passes are
    // enough.
    if (capped) continue;
    for (std::size_t i = 0; i < n; ++i)
      if (active[i]) r[i] = std::max(r[i] - weights[i] * remaining / w, 0.0);
    break;
  }
  std::vector<Kurus> out(n);
  // Each amount is rounded on its own, so the sum kept may be a kuruş or so off the exact total
  // less the discount.
  for (std::size_t i = 0; i < n; ++i) out[i] = round_half_away(r[i]);
  return out;
}

std::vector<Kurus> shares_of(Kurus total, const std::vector<Kurus>& weights) {
  std::vector<Kurus> out(weights.size(), 0);
  Kurus sum = 0;
  for (Kurus w : weights) sum += w;
  // Without a positive weight sum every share is 0, and `total` is then not handed out.
  if (weights.empty() || sum <= 0) return out;
  Kurus given = 0;
  for (std::size_t i = 0; i + 1 < weights.size(); ++i) {
    out[i] = round_half_away(static_cast<double>(total) * static_cast<double>(weights[i]) / static_cast<double>(sum));
    given += out[i];
  }
  // 100 over three equal weights gives 33, 33 and 34.
  out.back() = total - given;
  return out;
}

// Needs two passes, because a drink can be placed only once the businesses of all the food lines
// are known.
std::vector<std::int64_t> route_businesses(const Model& m, const std::vector<RouteLine>& lines) {
  std::vector<std::pair<std::int64_t, bool>> first;
  for (const auto& l : lines) {
    auto item = m.menu.find(l.menu_item_id);
    if (l.menu_item_id != 0 && item != m.menu.end())
      first.emplace_back(item->second.business_id, item->second.beverage);
    else
      first.emplace_back(l.given_business > 0 ? l.given_business : kDefaultBusiness, false);
    // Overrides before the food set is built, so a kept food line draws drinks to the business it
    // was sold for.
    if (l.sold_business > 0) first.back().first = l.sold_business;
  }
  std::set<std::int64_t> food;
  for (const auto& [b, drink] : first)
    if (!drink) food.insert(b);
  std::vector<std::int64_t> out;
  for (std::size_t i = 0; i < first.size(); ++i) {
    const auto& [b, drink] = first[i];
    // Food of business 2 with a drink of business 1 puts both on 2; add food of business 3 and the
    // drink stays on 1.
    if (lines[i].sold_business > 0 || !drink || food.size() >= 2) out.push_back(b);
    else out.push_back(food.empty() ? kDefaultBusiness : *food.begin());
  }
  return out;
}

std::vector<Kurus> lines_after_discount(const OrderModel& o) {
  std::vector<Kurus> gross;
  std::vector<double> weights;
  for (const auto& l : o.lines) {
    const Kurus g = l.void_line ? 0 : l.unit * l.qty;
    gross.push_back(g);
    weights.push_back(static_cast<double>(g));
  }
  if (o.discount <= 0) return gross;
  return allocate_capped(gross, weights, o.discount);
}

Kurus order_net(const OrderModel& o) {
  if (o.status == "void") return 0;
  Kurus sum = 0;
  for (const auto& l : o.lines)
    if (!l.void_line) sum += l.unit * l.qty;
  // The discount comes off the sum once, without per-line rounding, so this can differ slightly
  // from the sum of the discounted lines.
  return std::max<Kurus>(0, sum - o.discount);
}

Kurus check_goods(const Model& m, const CheckModel& c) {
  Kurus goods = c.qr_goods;
  for (std::int64_t id : c.orders) {
    auto it = m.orders.find(id);
    // Order ids the model does not hold add nothing.
    if (it != m.orders.end()) goods += order_net(it->second);
  }
  return goods;
}

Kurus order_value_on_check(const Model& m, const CheckModel& c, const OrderModel& o) {
  const Kurus net = order_net(o);
  const Kurus goods = check_goods(m, c);
  if (c.service <= 0 || goods <= 0) return net;
  // QR goods are in the divisor, so they bear their part of the service: an order of 3000 on goods
  // of 10000 with 1000 service is worth 3300.
  return net + round_half_away(static_cast<double>(c.service) * static_cast<double>(net) / static_cast<double>(goods));
}

std::vector<Kurus> line_values(const Model& m, const OrderModel& o) {
  std::vector<Kurus> out = lines_after_discount(o);
  if (o.status == "void" || o.kind != "table") return out;
  auto c = m.checks.find(o.check_id);
  if (c == m.checks.end() || c->second.service <= 0) return out;
  // Takes the order's rounded service part by subtraction, so the line parts add up to exactly
  // that figure.
  const Kurus service = order_value_on_check(m, c->second, o) - order_net(o);
  const auto parts = shares_of(service, out);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] += parts[i];
  return out;
}

std::map<std::int64_t, Kurus> business_shares(const Model& m, const OrderModel& o) {
  std::map<std::int64_t, Kurus> out;
  if (o.status == "void") return out;
  const auto values = line_values(m, o);
  for (std::size_t i = 0; i < o.lines.size(); ++i) out[o.lines[i].business_id] += values[i];
  // Businesses left with nothing are removed, so a missing key means zero.
  std::erase_if(out, [](const auto& p) { return p.second == 0; });
  return out;
}

}  // namespace morvika::evenings

namespace morvika::evenings {

// First screens the checks that touch the day, then groups the day's orders by rate, and last adds
// each check's service.
std::optional<std::map<double, Kurus>> day_vat(const Model& m, std::int64_t day, bool by_net) {
  std::set<std::int64_t> carried;  // orders of checks still open: the next day's
  for (const auto& [id, c] : m.checks) {
    bool of_day = false;
    for (std::int64_t oid : c.orders) {
      auto it = m.orders.find(oid);
      if (it != m.orders.end() && it->second.sold_day_id == day) of_day = true;
    }
    for (const auto& p : c.payments)
      if (p.day_id == day) of_day = true;
    // A check belongs to the day through an order sold, a payment taken or its close; others
    // cannot make the day unpriceable.
    if (!of_day && c.closed_day_id != day) continue;
    if (c.status == "written_off" || c.status == "merged" || c.merged_into != 0 || !c.merged_orders.empty() ||
        c.qr_goods != 0 || !c.qr_orders.empty() || c.refunded_payments != 0 || c.reopen_count != 0)
      return std::nullopt;
    // A check still open at the close goes on to the next day with its orders; one sold across days is
    // booked where the till moved it.
    if (c.status == "open") {
      carried.insert(c.orders.begin(), c.orders.end());
      continue;
    }
    if (c.status != "closed") return std::nullopt;
    for (std::int64_t oid : c.orders) {
      auto it = m.orders.find(oid);
      if (it != m.orders.end() && it->second.sold_day_id != c.closed_day_id) return std::nullopt;
    }
  }
  // Per check, its (rate, amount) pairs in the order the orders were placed, rates ascending within one.
  std::map<std::int64_t, std::vector<std::pair<double, Kurus>>> by_check;
  for (const auto& [id, o] : m.orders) {
    // Tested before the sold-day filter, because a refund booked today may belong to an order of
    // an earlier day.
    for (const auto& r : o.refunds)
      if (r.day_id == day) return std::nullopt;
    if (o.sold_day_id != day || carried.contains(id)) continue;
    if (!o.refunds.empty() || o.discount_type == "coupon") return std::nullopt;
    if (o.status == "void" || o.status == "unpaid" || o.kind == "personel" || o.kind == "bedelsiz") continue;
    std::map<double, std::pair<Kurus, double>> groups;  // rate: gross, net base (kuruş)
    Kurus sub = 0;
    double sub_net = 0;
    for (const auto& l : o.lines) {
      if (l.void_line) continue;
      const Kurus g = l.unit * l.qty;
      // The price includes VAT: 1100 at 10 percent has a net base of 1000.
      const double n = static_cast<double>(g) / (1.0 + l.vat_rate / 100.0);
      groups[l.vat_rate].first += g;
      groups[l.vat_rate].second += n;
      sub += g;
      sub_net += n;
    }
    if (groups.empty()) continue;
    std::vector<Kurus> amounts;
    std::vector<double> weights;
    for (const auto& [rate, gn] : groups) {
      amounts.push_back(gn.first);
      // Weighting by net gives higher rates a smaller part of the discount than weighting by gross
      // does.
      weights.push_back(by_net && sub_net > 0 ? gn.second : static_cast<double>(gn.first));
    }
    const Kurus d = std::max<Kurus>(0, std::min(o.discount, sub));
    if (d > 0) amounts = allocate_capped(amounts, weights, d);
    else
      for (auto& a : amounts) a = std::max<Kurus>(a, 0);
    std::size_t i = 0;
    // Orders on one check share an entry, so its service is later split once across them; an id
    // with no check gets no service.
    auto& pairs = by_check[o.check_id];
    for (const auto& [rate, gn] : groups) pairs.emplace_back(rate, amounts[i++]);
  }
  std::map<double, Kurus> out;
  for (auto& [check, pairs] : by_check) {
    auto c = m.checks.find(check);
    const Kurus service = c == m.checks.end() ? 0 : c->second.service;
    Kurus sum = 0;
    for (const auto& [rate, a] : pairs) sum += a;
    if (service > 0 && sum > 0) {
      Kurus given = 0;
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Kurus share =
            i + 1 < pairs.size()
                ? round_half_away(static_cast<double>(service) * static_cast<double>(pairs[i].second) / static_cast<double>(sum))
                : service - given;
        given += share;
        pairs[i].second += share;
      }
    }
    for (const auto& [rate, a] : pairs) out[rate] += a;
  }
  for (auto& [rate, v] : out) v = std::max<Kurus>(v, 0);
  // Zero rates are dropped because the caller compares whole maps and leaves out the till's zero
  // buckets too.
  std::erase_if(out, [](const auto& p) { return p.second == 0; });
  return out;
}

}  // namespace morvika::evenings
