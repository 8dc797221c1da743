/*
 * Builds the slip a customer gets for a counter order, splits it by business when the setting asks
 * for it, and picks a printer for each resulting slip. The order is first turned into one whole
 * payload; its lines are then given their business, which the split and the grouping rely on. Sums
 * and discount shares are worked out in whole kuruş and turned back into lira only when written to
 * the totals. The targets are chosen from the finished list of slips, so that step comes last.
 */
#include "printer/customer_slip.hpp"

#include <fmt/format.h>

#include <set>

#include "pos/alloc/alloc.hpp"
#include "pos/business/business.hpp"
#include "pos/store/meta.hpp"
#include "printer/print_path.hpp"
#include "printer/printer.hpp"
#include "printer/printer_cache.hpp"
#include "printer/ticket_lines.hpp"
#include "util/money.hpp"

namespace morvika::printer {
namespace {

// A discount shows only above a tenth of a kuruş.
constexpr double kMinShown = 0.001;
constexpr std::int64_t kDefaultBusiness = 1;

std::int64_t business_of(const PayloadItem& item) {
  return item.business_id.value_or(kDefaultBusiness);
}

// The restaurant line of one business's slip: the business named beside the restaurant.
std::optional<std::string> business_restaurant(const std::optional<std::string>& restaurant,
                                               const std::map<std::int64_t, std::string>& names, std::int64_t id) {
  auto found = names.find(id);
  std::string text;
  // A business without a known name keeps the plain restaurant line, and equal names are not
  // printed twice. If nothing remains, the result is none rather than an empty string.
  if (found == names.end()) {
    text = restaurant.value_or("");
  } else if (!restaurant || restaurant->empty()) {
    text = found->second;
  } else if (*restaurant == found->second) {
    text = *restaurant;
  } else {
    text = fmt::format("{} — {}", *restaurant, found->second);
  }
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

Payload build_customer_slip(const pos::Order& order, PayloadHeader header, std::string datetime) {
  Payload p;
  p.kind = std::string(kind::kCustomerSlip);
  p.header = std::move(header);
  // An order without a queue number leaves the order number unset.
  if (order.queue_no) p.meta.order_no = Json(*order.queue_no);
  p.meta.datetime = std::move(datetime);
  p.meta.source = "counter";
  p.meta.customer_name = order.customer_name;
  p.meta.payment_method = order.payment_method;
  p.meta.payment_status = order.payment_status;
  for (const auto& item : order.items) p.items.push_back(order_item_payload_line(item));

  PayloadTotals totals;
  totals.currency = std::string(kDefaultCurrency);
  totals.subtotal = order.subtotal;
  if (order.discount_applied > kMinShown) totals.discount = order.discount_applied;
  totals.discount_label = order.campaign_name;
  totals.total = order.total;
  p.totals = std::move(totals);
  return p;
}

std::vector<Payload> customer_slip_per_business(const Payload& slip, const std::map<std::int64_t, std::string>& names) {
  // A slip without totals is split as if it had default totals, hence without a discount.
  const PayloadTotals whole = slip.totals.value_or(PayloadTotals{});
  pos::Weights weights;
  std::map<std::int64_t, std::int64_t> sums;  // kuruş per business, ascending by id
  for (const auto& item : slip.items) {
    const std::int64_t cents = lira_to_kurus(item.line_total.value_or(0));
    // Each line is rounded to kuruş before adding, so weights and sums come from the same
    // integers. A line without a total weighs 0 but still gives its business a slip.
    weights.emplace_back(business_of(item), cents);
    sums[business_of(item)] = i64_add_saturating(sums[business_of(item)], cents);
  }
  const std::int64_t discount = whole.discount ? lira_to_kurus(*whole.discount) : 0;
  auto shares = pos::allocate_proportional(discount, weights);

  std::vector<Payload> out;
  for (const auto& [business, sum] : sums) {
    // Copying the whole slip keeps its kind, queue number, date and payment details on every part;
    // only lines, restaurant and totals are replaced.
    Payload part = slip;
    part.items.clear();
    for (const auto& item : slip.items) {
      if (business_of(item) == business) part.items.push_back(item);
    }
    part.header.restaurant = business_restaurant(slip.header.restaurant, names, business);
    const std::int64_t share = shares[business];
    PayloadTotals totals = whole;
    totals.subtotal = kurus_to_lira(sum);
    // A share below one kuruş shows no discount. With lines of 60.00 and 40.00 in two businesses
    // and a discount of 10.00, the shares are 600 and 400 kuruş and the totals 54.00 and 36.00.
    totals.discount = share >= 1 ? std::optional<double>(kurus_to_lira(share)) : std::nullopt;
    totals.total = kurus_to_lira(kurus_sub_saturating(sum, share));
    // VAT lines of the whole slip would not match the sums of one business.
    totals.vat_lines.clear();
    part.totals = std::move(totals);
    out.push_back(std::move(part));
  }
  return out;
}

std::vector<Payload> customer_slips(db::Db& db, Payload slip) {
  // This must come before the grouping below, which reads the business id of each line.
  slip.items = business_map(db, std::move(slip.items));
  std::set<std::int64_t> businesses;
  for (const auto& item : slip.items) businesses.insert(business_of(item));
  const bool split =
      pos::business_active_count(db) >= 2 && pos::meta_get(db, "receipt_per_business") == "1" && businesses.size() >= 2;
  if (!split) return {std::move(slip)};

  std::map<std::int64_t, std::string> names;
  // If the list cannot be read, `names` stays empty and the slips still split, each with the
  // unchanged restaurant line.
  if (auto list = pos::business_list(db)) {
    for (const auto& b : *list) names[b.id] = b.name;
  }
  return customer_slip_per_business(slip, names);
}

std::vector<std::string> customer_slip_targets(db::Db& db, const config::Config& config,
                                               const std::vector<Payload>& slips) {
  const std::string main = main_print_target(config);
  // Also covers an empty list, which gives no targets.
  if (slips.size() < 2) return std::vector<std::string>(slips.size(), main);
  return receipt_print_targets(slips, configured_targets(config), main, db);
}

}  // namespace morvika::printer
