/*
 * Carries sales from orders to VAT buckets as (rate, amount) pairs. An order's rate groups become
 * pairs with the discount taken off, the box-menu allowance and the service charge change pairs in
 * place, merge_by_rate sums them into an accumulator, and vat_buckets sorts and splits that.
 * Discount and allowance go through the same capped allocator. Amounts stay gross until
 * vat_buckets; net bases serve only as weights. vat_buckets makes one bucket per pair and joins
 * none, so equal rates have to be merged before it.
 */
#include "pos/reports/vat_split.hpp"

#include <algorithm>
#include <cmath>

#include "util/money.hpp"

namespace morvika::pos {
namespace {

// Far below one kuruş: floating point residue neither starts another pass nor keeps an amount from
// counting as used up.
constexpr double kEpsilon = 1e-9;

std::vector<double> amounts_of(const RateAmounts& pairs) {
  std::vector<double> out;
  out.reserve(pairs.size());
  for (const auto& [_, amount] : pairs) out.push_back(amount);
  return out;
}

double sum(const std::vector<double>& xs) {
  double s = 0;
  for (double x : xs) s += x;
  return s;
}

}  // namespace

std::vector<double> discount_allocate_capped(const std::vector<double>& amounts, const std::vector<double>& weights,
                                             double discount) {
  const size_t n = amounts.size();
  std::vector<double> r = amounts;
  std::vector<bool> active(n, true);
  // fmax drops a NaN operand, so a NaN or negative discount becomes 0 and the amounts are merely
  // rounded.
  double remaining = std::fmax(discount, 0.0);
  // Callers pass a weight per amount; a missing one weighs nothing rather than reading past the list.
  auto weight = [&](size_t i) { return i < weights.size() ? weights[i] : 0.0; };

  // Each capping pass retires at least one bucket, so n passes suffice.
  for (size_t pass = 0; pass < n && remaining > kEpsilon; ++pass) {
    double total_weight = 0;
    for (size_t i = 0; i < n; ++i) {
      if (active[i]) total_weight += weight(i);
    }
    if (total_weight <= kEpsilon) break;

    bool capped = false;
    for (size_t i = 0; i < n; ++i) {
      if (!active[i]) continue;
      double share = weight(i) * remaining / total_weight;
      // Amounts 10 and 90 of equal weight with a discount of 50: the first share is 25, so 10 is
      // used up and 40 remains; the next pass gives all 40 to the second, leaving 0 and 50.
      if (share >= r[i] - kEpsilon) {
        remaining = std::fmax(remaining - r[i], 0.0);
        r[i] = 0;
        active[i] = false;
        capped = true;
      }
    }
    // A retired bucket changes both the remaining discount and the total weight, so the shares
    // must be worked out again before anything is subtracted.
    if (capped) continue;

    for (size_t i = 0; i < n; ++i) {
      if (active[i]) r[i] = std::fmax(r[i] - weight(i) * remaining / total_weight, 0.0);
    }
    break;
  }

  for (double& x : r) x = round2(x);
  return r;
}

RateAmounts order_discounted_amounts(const OrderVatInput& order, bool net_method) {
  RateAmounts out;
  out.reserve(order.groups.size());

  if (order.campaign_cents > 0 && (order.campaign || !net_method)) {
    for (const auto& g : order.groups)
      out.emplace_back(g.rate, std::fmax(g.line_total - g.campaign_cents_rate / 100.0, 0.0));
    return out;
  }

  // std::min with a NaN depends on the argument order, so NaN is kept away from it: a NaN subtotal
  // leaves the discount uncapped here, and a NaN discount becomes 0 in the fmax below.
  double d = std::isnan(order.discount_applied) || std::isnan(order.order_sub)
                 ? order.discount_applied
                 : std::min(order.discount_applied, order.order_sub);
  d = std::fmax(d, 0.0);
  if (d == 0) {
    for (const auto& g : order.groups) out.emplace_back(g.rate, std::fmax(g.line_total, 0.0));
    return out;
  }

  std::vector<double> amounts, weights;
  for (const auto& g : order.groups) {
    amounts.push_back(g.line_total);
    // The choice rests on order-level sums, so the groups of one order are all weighted the same
    // way. When neither sum is positive the weights are all 0 and the allocator stops without
    // taking anything off.
    if (net_method && order.order_matrah > 0) {
      weights.push_back(g.matrah);
    } else if (order.order_sub > 0) {
      weights.push_back(g.line_total);
    } else {
      weights.push_back(0);
    }
  }
  auto left = discount_allocate_capped(amounts, weights, d);
  for (size_t i = 0; i < order.groups.size(); ++i) out.emplace_back(order.groups[i].rate, left[i]);
  return out;
}

void apply_bundle_allowance(RateAmounts& pairs, double allowance, bool net_method) {
  auto amounts = amounts_of(pairs);
  const double total = sum(amounts);
  // Written as a negated conjunction so that a NaN allowance or total also returns here.
  if (!(allowance > 0 && total > 0)) return;
  std::vector<double> weights;
  weights.reserve(pairs.size());
  // Gross 120 at 20% and 110 at 10% both weigh 100 under the net method, so an allowance of 20
  // takes 10 off each.
  for (const auto& [rate, amount] : pairs) weights.push_back(net_method ? amount / (rate / 100.0 + 1.0) : amount);
  auto left = discount_allocate_capped(amounts, weights, std::min(allowance, total));
  for (size_t i = 0; i < pairs.size(); ++i) pairs[i].second = left[i];
}

void spread_service_charge(RateAmounts& pairs, double charge) {
  const double total = sum(amounts_of(pairs));
  if (!(charge > 0 && total > 0)) return;
  double given = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    double& amount = pairs[i].second;
    // A charge of 10 over three amounts of 10 gives 3.33, 3.33 and, as what is left, 3.34.
    double share = i + 1 < pairs.size() ? round2(charge * amount / total) : round2(charge - given);
    given = round2(given + share);
    amount = round2(amount + share);
  }
}

void merge_by_rate(RateAmounts& accumulator, const RateAmounts& pairs) {
  for (const auto& [rate, amount] : pairs) {
    auto it = std::find_if(accumulator.begin(), accumulator.end(), [r = rate](const auto& e) { return e.first == r; });
    if (it == accumulator.end()) {
      accumulator.emplace_back(rate, amount);
    } else {
      it->second += amount;
    }
  }
}

std::vector<VatBucket> vat_buckets(RateAmounts accumulator) {
  std::stable_sort(accumulator.begin(), accumulator.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<VatBucket> out;
  out.reserve(accumulator.size());
  for (const auto& [rate, amount] : accumulator) {
    // A day whose refunds of earlier sales outweigh its own sales at a rate gives that rate back: the bucket
    // goes below zero so that the rates still add up to the day's net.
    // Adding 0.0 turns a rounded -0.0 into 0.0, so that nothing prints as "-0.00".
    double gross = round2(amount) + 0.0;
    // Gross 120 at 20% holds 20 VAT and leaves a base of 100; a refunded -60 gives -10 and -50. At
    // a rate of 0 or less the whole gross is base.
    double vat = rate <= 0 ? 0.0 : round2(gross * rate / (100.0 + rate)) + 0.0;
    out.push_back({rate, round2(gross - vat) + 0.0, vat, gross});
  }
  return out;
}

}  // namespace morvika::pos
