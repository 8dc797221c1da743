// The takings of a time window split over the businesses that share the device: what each sold, its share
// of the order discounts, the refunds attributed to it, its cost and profit, and the check that the split
// adds up to the orders' own totals. Amounts in kuruş (lira sums converted once, half away from zero,
// saturating). The window is compared as text with the stored times: at or after `from` and, with a `to`,
// at or before it. Every function reads on the caller's connection (the caller holds the SharedDb lock)
// and opens no transaction.
//
// Counted orders: not void, not a staff meal ("personel") or complimentary order ("bedelsiz"), not an
// unpaid pay-later order, falling in the window by `paid_at`, or `created_at` while it has none; only
// their non-void lines count.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "pos/records/business_reports.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// One (order, business) pair of the counted orders.
struct OrderBusinessShare {
  std::int64_t order_local_id = 0;
  std::int64_t discount_applied_cents = 0;  // the order's, the same on each of its rows
  std::int64_t business_id = 0;
  std::int64_t line_total_cents = 0;
  std::int64_t cost_cents = 0;
  std::int64_t qty = 0;
  std::int64_t zero_cost_qty = 0;
  std::int64_t campaign_discount_cents = 0;
  std::int64_t rounding_cents = 0;  // the order's cash rounding (order_rounding_sql), the same on each of its rows
  std::int64_t check_local_id = 0;  // the check the order is sold with, 0 for an order on no check
  std::int64_t service_cents = 0;   // that check's service charge, the same on each row of its orders
  friend bool operator==(const OrderBusinessShare&, const OrderBusinessShare&) = default;
};

// The counted orders' lines grouped by order and business, ordered by order id, then business id.
Result<std::vector<OrderBusinessShare>> business_order_lines_in_range(db::Db& db, const std::string& from,
                                                                      const std::optional<std::string>& to);

// The same for the counted orders of one check, whenever they were ordered, and for one order alone: what
// a fiscal event of the check or of the order is split by.
Result<std::vector<OrderBusinessShare>> business_order_lines_of_check(db::Db& db, std::int64_t check_id);
Result<std::vector<OrderBusinessShare>> business_order_lines_of_order(db::Db& db, std::int64_t order_id);

// Each row's part of its order's discount, in row order, for the rows of one order: the campaign shares its
// lines carry when they carry any (the discount as it was given), else the order's discount spread over the
// rows by their line totals. A business's sale is its line total less this part.
std::vector<std::int64_t> order_business_discounts(std::span<const OrderBusinessShare> order);

// What each row's business sold of its order, in row order, for the rows of one order: its line total less its
// part of the discount (order_business_discounts), and its part of the order's cash rounding (its own, or the
// one of the check it opens), shared out as the discount is, by line totals. The rows add up to what the order
// took, so the businesses add up to what was taken.
std::vector<std::int64_t> order_business_sold(std::span<const OrderBusinessShare> order);

// What each business takes of the service charges of the checks the rows are sold with (the rows grouped by order,
// a check's orders and QR orders anywhere among them), ascending by business: each check's charge spread over its
// businesses by what they sold of it (their line totals less their part of the discounts), so that the parts of a
// check add up to its charge. A business sells a check's service with its lines: its block and its fiscal rows
// both hold this part, and the businesses add up to what the checks came to.
std::map<std::int64_t, std::int64_t> business_service_charges(std::span<const OrderBusinessShare> rows);

// One row per business with counted sales or refunds in the window, by ascending business id. An order's
// discount is spread over its businesses by their line totals, unless its lines carry campaign shares, which
// then count as they are; its net is what it sold of the order (order_business_sold) and its part of the check's
// service charge (business_service_charges). What the checks written off in the window had collected before
// is in the takings: each check's is shared over its businesses by what they sold of it, into their net. Refunds
// count by their own
// `created_at`, split with refund_split_by_business (a part without a business counts for business 1); a refund of an
// order outside the counted ones still gives its business a row.
Result<std::vector<BusinessBreakdownRow>> business_breakdown_build(db::Db& db, const std::string& from,
                                                                   const std::optional<std::string>& to);

// Compares the counted orders' subtotals and discounts with the sums of the breakdown. A mismatch is an
// answer (`ok` false and a message naming it), not an error.
Result<BusinessDistributionCheck> business_distribution_verify(db::Db& db, const std::string& from,
                                                               const std::optional<std::string>& to);

}  // namespace morvika::pos
