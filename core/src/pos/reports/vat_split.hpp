// The general VAT split: how an order's discount is spread over its VAT rates, how a check's box-menu
// allowance and service charge are spread over its amounts, how amounts of one rate are merged, and how a
// gross amount is split into base and VAT (VAT rounded first, base what remains, so base + vat = gross to
// the kuruş). The report's VAT breakdown (vat_breakdown.hpp) and a bill's VAT lines are both built from
// these steps. Prices are gross; every amount is lira.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "pos/reports/eod_report.hpp"

namespace morvika::pos {

// Spreads `discount` over the amounts in proportion to the weights, capping each amount at 0 and handing
// what a capped amount could not take to the others; the amounts left, rounded to kuruş, in input order.
// A weight of 0 takes no share. `weights` holds at least as many values as `amounts`.
std::vector<double> discount_allocate_capped(const std::vector<double>& amounts, const std::vector<double>& weights,
                                             double discount);

// The lines of one order at one VAT rate.
struct VatRateGroup {
  double rate = 0;
  double line_total = 0;           // gross
  double matrah = 0;               // net base before any discount
  double campaign_cents_rate = 0;  // campaign discount on these lines, kuruş
};

// One order's rate groups (rate ascending) and the order-level values summed over all of its counted lines.
struct OrderVatInput {
  std::int64_t oid = 0;
  std::int64_t session_local_id = 0;
  double order_sub = 0;
  double order_matrah = 0;
  double campaign_cents = 0;
  double discount_applied = 0;
  bool campaign = false;  // the discount is an automatic campaign's, placed line by line by its own rules
  std::vector<VatRateGroup> groups;
};

// (rate, amount) pairs.
using RateAmounts = std::vector<std::pair<double, double>>;

// An order's amount per rate after its discount: a campaign discount takes each rate's own campaign kuruş
// (and the order discount is then not spread); otherwise the order discount, capped at the order's sum, is
// spread by net bases under the net method (when they add up to more than 0) or by gross totals. A typed
// discount or a coupon also leaves its kuruş on the lines, spread by gross: they stand for it under the gross
// method, and the net method spreads the discount by net bases whatever the lines hold.
RateAmounts order_discounted_amounts(const OrderVatInput& order, bool net_method);

// Takes a check's box-menu allowance off its amounts, weighted by net amounts under the net method and by
// gross amounts otherwise, never more than the amounts hold.
void apply_bundle_allowance(RateAmounts& pairs, double allowance, bool net_method);

// Adds a check's service charge to its amounts in proportion to them, the last pair taking what rounding
// left, so that the shares add up to the charge exactly.
void spread_service_charge(RateAmounts& pairs, double charge);

// Adds each amount to the entry of exactly the same rate, or appends a new entry; no rounding.
void merge_by_rate(RateAmounts& accumulator, const RateAmounts& pairs);

// The buckets of the accumulated amounts, rate ascending: gross rounded (below 0 where refunds outweigh the
// sales at that rate), VAT rounded from it, base the rest.
std::vector<VatBucket> vat_buckets(RateAmounts accumulator);

}  // namespace morvika::pos
