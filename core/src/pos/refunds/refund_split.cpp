#include "pos/refunds/refund_split.hpp"

#include <algorithm>
#include <map>
#include <span>
#include <string>

#include "pos/alloc/alloc.hpp"
#include "pos/business/distribution.hpp"
#include "pos/refunds/refund_lines.hpp"
#include "pos/refunds/takings.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

struct StoredRefund {
  std::int64_t order_local_id = 0;
  std::int64_t amount_cents = 0;
  std::string scope;
  std::string lines_json;
};

Result<std::optional<StoredRefund>> read_refund(db::Db& db, std::int64_t refund_local_id) {
  auto st = TRY(db.query("SELECT order_local_id, amount_cents, scope, lines_json FROM refunds WHERE local_id = ?1",
                         refund_local_id));
  if (!TRY(st.step())) return std::optional<StoredRefund>();
  StoredRefund r;
  r.order_local_id = TRY(columns::i64(st, 0));
  r.amount_cents = TRY(columns::i64(st, 1));
  r.scope = TRY(columns::text(st, 2));
  r.lines_json = TRY(columns::text(st, 3));
  return std::optional<StoredRefund>(std::move(r));
}

// The lines of a partial refund with the business of the order line each gives back (refund_line_targets
// over the order's live lines, then over its void ones; no business for a menu item never on the order); none
// when a line without a menu item names no line of the order, or the refund is not one of lines.
Result<std::optional<std::vector<RefundLinePart>>> lines_for_line_split(db::Db& db, const StoredRefund& refund) {
  using Parts = std::optional<std::vector<RefundLinePart>>;
  if (refund.scope != "partial") return Parts();
  auto lines = refund_lines_parse(refund.lines_json);
  if (!lines || lines->empty()) return Parts();
  const std::vector<RefundableLine> order_lines = TRY(refundable_lines(db, refund.order_local_id, true));
  std::vector<RefundableLine> live;
  for (const RefundableLine& l : order_lines)
    if (l.live) live.push_back(l);
  std::vector<RefundLinePart> out;
  out.reserve(lines->size());
  for (RefundLineInput& line : *lines) {
    auto targets = refund_line_targets(live, line);
    if (targets.empty()) targets = refund_line_targets(order_lines, line);
    std::optional<std::int64_t> business;
    if (!targets.empty()) {
      business = targets.front()->business_id;
    } else if (!line.menu_item_id) {
      return Parts();  // a text line of no line of the order: shared in proportion
    }
    out.push_back({business, std::move(line)});
  }
  return Parts(std::move(out));
}

std::vector<RefundShare> split_by_lines(const StoredRefund& refund, const std::vector<RefundLinePart>& lines) {
  // std::optional orders "no business" before every id, which is the order the parts are given in.
  std::map<std::optional<std::int64_t>, std::int64_t> totals;
  for (const RefundLinePart& part : lines) {
    auto& total = totals[part.business_id];
    total = i64_add_saturating(total, lira_to_kurus(part.line.amount));
  }
  std::int64_t sum = 0;
  for (const auto& [business, total] : totals) sum = i64_add_saturating(sum, total);
  std::int64_t difference = kurus_sub_saturating(refund.amount_cents, sum);
  if (difference != 0) {
    auto largest = totals.begin();
    for (auto it = totals.begin(); it != totals.end(); ++it) {
      if (it->second >= largest->second) largest = it;
    }
    largest->second = i64_add_saturating(largest->second, difference);
  }
  std::vector<RefundShare> out;
  for (const auto& [business, total] : totals) out.push_back({business, total});
  return out;
}

// Each business's own share of what the order took, as the business reports count its sale: its lines less
// their part of the discount with its part of the cash rounding (order_business_sold), and its part of the
// check's service charge (business_service_charges; an order sharing its check with others holds the part
// its own sales make of each business's). Where the order took otherwise than it sold (guests paid part of
// it from their phones, a write-off), the shares are brought to what it took in the same proportion.
Result<Weights> business_shares_of_order(db::Db& db, std::int64_t order_local_id) {
  const std::vector<OrderBusinessShare> rows = TRY(business_order_lines_of_order(db, order_local_id));
  std::map<std::int64_t, std::int64_t> shares;
  const std::vector<std::int64_t> sold = order_business_sold(rows);
  for (std::size_t i = 0; i < rows.size(); ++i) shares[rows[i].business_id] += sold[i];
  if (!rows.empty() && rows.front().check_local_id != 0 && rows.front().service_cents > 0) {
    const std::vector<OrderBusinessShare> check = TRY(business_order_lines_of_check(db, rows.front().check_local_id));
    std::map<std::int64_t, std::int64_t> own_net;
    std::map<std::int64_t, std::int64_t> check_net;
    for (std::size_t i = 0; i < check.size();) {
      std::size_t end = i;
      while (end < check.size() && check[end].order_local_id == check[i].order_local_id) ++end;
      const auto order = std::span(check).subspan(i, end - i);
      const std::vector<std::int64_t> discounts = order_business_discounts(order);
      for (std::size_t k = 0; k < order.size(); ++k) {
        const std::int64_t net = kurus_sub_saturating(order[k].line_total_cents, discounts[k]);
        check_net[order[k].business_id] += net;
        if (order[k].order_local_id == order_local_id) own_net[order[k].business_id] += net;
      }
      i = end;
    }
    for (const auto& [business, charge] : business_service_charges(check)) {
      const std::int64_t own = own_net[business];
      const std::int64_t all = check_net[business];
      if (own <= 0) continue;
      if (own >= all) {
        shares[business] += charge;
        continue;
      }
      shares[business] += allocate_proportional(charge, Weights{{0, own}, {1, all - own}}).at(0);
    }
  }
  Weights out;
  std::int64_t sum = 0;
  for (const auto& [business, cents] : shares) {
    out.emplace_back(business, std::max<std::int64_t>(cents, 0));
    sum = i64_add_saturating(sum, std::max<std::int64_t>(cents, 0));
  }
  const OrderTakings took = TRY(order_takings(db, order_local_id));
  const std::int64_t taken = i64_add_saturating(took.till, took.account);
  if (sum <= 0 || taken <= 0 || taken == sum) return out;
  Weights brought;
  for (const auto& [business, cents] : allocate_proportional(taken, out)) brought.emplace_back(business, cents);
  return brought;
}

// What each business still has to give back of the order before this refund: its share of what the order
// took, less its parts of the order's earlier refunds. When the earlier refunds took everything, its share is
// the measure again.
Result<Weights> business_weights_left(db::Db& db, const StoredRefund& refund, std::int64_t refund_local_id,
                                      const Weights& sold) {
  std::vector<std::int64_t> earlier;
  {
    auto st = TRY(db.query("SELECT local_id FROM refunds WHERE order_local_id = ?1 AND local_id < ?2 ORDER BY local_id",
                           refund.order_local_id, refund_local_id));
    while (TRY(st.step())) earlier.push_back(TRY(columns::i64(st, 0)));
  }
  std::map<std::int64_t, std::int64_t> given;
  for (std::int64_t id : earlier) {
    for (const RefundShare& part : TRY(refund_split_by_business(db, id))) {
      auto& sum = given[part.business_id.value_or(kBusinessOfUnsplitRefunds)];
      sum = i64_add_saturating(sum, part.amount_cents);
    }
  }
  Weights left;
  bool any = false;
  for (const auto& [business, cents] : sold) {
    const std::int64_t rest = std::max<std::int64_t>(kurus_sub_saturating(cents, given[business]), 0);
    any = any || rest > 0;
    left.emplace_back(business, rest);
  }
  return any ? left : sold;
}

Result<std::vector<RefundShare>> split_proportionally(db::Db& db, const StoredRefund& refund,
                                                      std::int64_t refund_local_id) {
  Weights sold = TRY(business_shares_of_order(db, refund.order_local_id));
  Weights weights = TRY(business_weights_left(db, refund, refund_local_id, sold));
  std::vector<RefundShare> out;
  for (const auto& [business, share] : allocate_proportional(refund.amount_cents, weights)) {
    out.push_back({business, share});
  }
  return out;
}

}  // namespace

Result<std::vector<RefundShare>> refund_split_by_business(db::Db& db, std::int64_t refund_local_id) {
  auto refund = TRY(read_refund(db, refund_local_id));
  if (!refund) return std::vector<RefundShare>{};
  if (auto lines = TRY(lines_for_line_split(db, *refund))) return split_by_lines(*refund, *lines);
  return split_proportionally(db, *refund, refund_local_id);
}

Result<std::optional<std::vector<RefundLinePart>>> refund_line_parts(db::Db& db, std::int64_t refund_local_id) {
  auto refund = TRY(read_refund(db, refund_local_id));
  if (!refund) return std::optional<std::vector<RefundLinePart>>();
  return lines_for_line_split(db, *refund);
}

}  // namespace morvika::pos
