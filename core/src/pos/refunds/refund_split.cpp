#include "pos/refunds/refund_split.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "pos/alloc/alloc.hpp"
#include "pos/refunds/refund_lines.hpp"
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

// The lines of a partial refund when each of them names a menu item; none otherwise.
std::optional<std::vector<RefundLineInput>> lines_for_line_split(const StoredRefund& refund) {
  if (refund.scope != "partial") return std::nullopt;
  auto lines = refund_lines_parse(refund.lines_json);
  if (!lines || lines->empty()) return std::nullopt;
  for (const RefundLineInput& line : *lines) {
    if (!line.menu_item_id) return std::nullopt;
  }
  return std::move(*lines);
}

// Each line with the business of the order's first line of its menu item, void lines included; none for an
// item that was never on the order.
Result<std::vector<RefundLinePart>> attribute_lines(db::Db& db, const StoredRefund& refund,
                                                    std::vector<RefundLineInput> lines) {
  std::vector<RefundLinePart> out;
  out.reserve(lines.size());
  for (RefundLineInput& line : lines) {
    auto st =
        TRY(db.query("SELECT business_id FROM order_items WHERE order_local_id = ?1 AND menu_item_id = ?2 LIMIT 1",
                     refund.order_local_id, *line.menu_item_id));
    std::optional<std::int64_t> business;
    if (TRY(st.step())) business = TRY(columns::i64(st, 0));
    out.push_back({business, std::move(line)});
  }
  return out;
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

// What each business sold on the order: its non-void lines less their shares of the order's discount.
Result<Weights> business_sales_of_order(db::Db& db, std::int64_t order_local_id) {
  auto st =
      TRY(db.query("SELECT business_id, COALESCE(SUM(line_total), 0), COALESCE(SUM(campaign_discount_cents), 0) "
                   "FROM order_items WHERE order_local_id = ?1 AND status != 'void' GROUP BY business_id",
                   order_local_id));
  Weights sold;
  while (TRY(st.step())) {
    std::int64_t business = TRY(columns::i64(st, 0));
    sold.emplace_back(business,
                      kurus_sub_saturating(lira_to_kurus(TRY(columns::f64(st, 1))), TRY(columns::i64(st, 2))));
  }
  return sold;
}

// What each business still has to give back of the order before this refund: what it sold, less its parts
// of the order's earlier refunds. When the earlier refunds took everything (a refund of the cash rounding
// after every line was given back), what each business sold is the measure again.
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
  Weights sold = TRY(business_sales_of_order(db, refund.order_local_id));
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
  if (auto lines = lines_for_line_split(*refund))
    return split_by_lines(*refund, TRY(attribute_lines(db, *refund, std::move(*lines))));
  return split_proportionally(db, *refund, refund_local_id);
}

Result<std::optional<std::vector<RefundLinePart>>> refund_line_parts(db::Db& db, std::int64_t refund_local_id) {
  auto refund = TRY(read_refund(db, refund_local_id));
  if (!refund) return std::optional<std::vector<RefundLinePart>>();
  auto lines = lines_for_line_split(*refund);
  if (!lines) return std::optional<std::vector<RefundLinePart>>();
  return std::optional(TRY(attribute_lines(db, *refund, std::move(*lines))));
}

}  // namespace morvika::pos
