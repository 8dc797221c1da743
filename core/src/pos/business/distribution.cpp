#include "pos/business/distribution.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>
#include <span>

#include "pos/alloc/alloc.hpp"
#include "pos/business/report_window.hpp"
#include "pos/refunds/refund_split.hpp"
#include "pos/reports/window_orders.hpp"
#include "pos/sessions/remote_orders.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

// Business id → refund kuruş, per order.
using OrderRefunds = std::map<std::int64_t, std::map<std::int64_t, std::int64_t>>;

Result<OrderRefunds> refunds_in_window(db::Db& db, const std::string& from, const std::optional<std::string>& to) {
  auto st =
      TRY(db.query("SELECT local_id, order_local_id FROM refunds WHERE created_at >= ?1 AND "
                   "(?2 IS NULL OR created_at <= ?2)",
                   from, to));
  std::vector<std::pair<std::int64_t, std::int64_t>> refunds;
  while (TRY(st.step())) refunds.emplace_back(TRY(columns::i64(st, 0)), TRY(columns::i64(st, 1)));
  OrderRefunds out;
  for (const auto& [refund_id, order_id] : refunds) {
    for (const RefundShare& part : TRY(refund_split_by_business(db, refund_id))) {
      auto& amount = out[order_id][part.business_id.value_or(kBusinessOfUnsplitRefunds)];
      amount = i64_add_saturating(amount, part.amount_cents);
    }
  }
  return out;
}

// Calls `fn` with the rows of each order in turn (the rows come grouped by order).
template <class Fn>
void for_each_order(std::span<const OrderBusinessShare> rows, Fn fn) {
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t end = i;
    while (end < rows.size() && rows[end].order_local_id == rows[i].order_local_id) ++end;
    fn(rows.subspan(i, end - i));
    i = end;
  }
}

// Adds what each business sold of an order before any rounding or service charge, its line totals less its part
// of the discount, as weights to share a check's amounts by.
void add_sold_weights(std::span<const OrderBusinessShare> order, Weights& weights) {
  const std::vector<std::int64_t> discounts = order_business_discounts(order);
  for (std::size_t k = 0; k < order.size(); ++k)
    weights.emplace_back(order[k].business_id, kurus_sub_saturating(order[k].line_total_cents, discounts[k]));
}

// What the checks written off in the window had collected before (interim payments, what guests paid by QR),
// by business: the money is in the day's takings although none of the checks' lines is sold, so each check's
// takings are shared over its businesses by what they would have sold of it (their line totals less their part
// of the discounts). A check without a line to go by gives its takings to business 1.
Result<std::map<std::int64_t, std::int64_t>> write_off_takings_by_business(db::Db& db, const std::string& from,
                                                                           const std::optional<std::string>& to) {
  std::vector<std::pair<std::int64_t, std::int64_t>> takings;  // (check, kuruş)
  {
    // "+p.session_local_id": the window's index bounds the search, not a walk of every payment in check order.
    auto st = TRY(
        db.query("SELECT p.session_local_id, COALESCE(SUM(p.amount), 0) FROM session_payments p JOIN sessions s ON "
                 "s.local_id = p.session_local_id WHERE s.status = 'written_off' AND p.created_at >= ?1 AND "
                 "(?2 IS NULL OR p.created_at <= ?2) GROUP BY +p.session_local_id ORDER BY p.session_local_id",
                 from, to));
    while (TRY(st.step())) takings.emplace_back(TRY(columns::i64(st, 0)), lira_to_kurus(TRY(columns::f64(st, 1))));
  }
  std::map<std::int64_t, std::int64_t> out;
  for (const auto& [check_id, amount] : takings) {
    if (amount == 0) continue;
    const auto rows = TRY(business_order_lines_of_check(db, check_id));
    Weights weights;
    for_each_order(rows, [&](std::span<const OrderBusinessShare> order) { add_sold_weights(order, weights); });
    if (weights.empty()) weights.emplace_back(kBusinessOfUnsplitRefunds, 0);
    for (const auto& [business, share] : allocate_proportional(amount, weights)) {
      auto& part = out[business];
      part = i64_add_saturating(part, share);
    }
  }
  return out;
}

BusinessBreakdownRow& row_of(std::map<std::int64_t, BusinessBreakdownRow>& rows, std::int64_t business_id) {
  auto [it, added] = rows.try_emplace(business_id);
  if (added) it->second.business_id = business_id;
  return it->second;
}

// Adds one order's rows (all of the same order) to the accumulators.
void add_order(std::map<std::int64_t, BusinessBreakdownRow>& rows, std::span<const OrderBusinessShare> order,
               const std::map<std::int64_t, std::int64_t>* refunds) {
  const std::vector<std::int64_t> discounts = order_business_discounts(order);
  const std::vector<std::int64_t> sold = order_business_sold(order);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const OrderBusinessShare& r = order[i];
    BusinessBreakdownRow& row = row_of(rows, r.business_id);
    row.gross_cents = i64_add_saturating(row.gross_cents, r.line_total_cents);
    row.discount_cents = i64_add_saturating(row.discount_cents, discounts[i]);
    row.net_cents = i64_add_saturating(row.net_cents, sold[i]);
    if (refunds) {
      if (auto it = refunds->find(r.business_id); it != refunds->end())
        row.refund_cents = i64_add_saturating(row.refund_cents, it->second);
    }
    row.cost_cents = i64_add_saturating(row.cost_cents, r.cost_cents);
    row.qty = i64_add_saturating(row.qty, r.qty);
    row.unknown_cost_qty = i64_add_saturating(row.unknown_cost_qty, r.zero_cost_qty);
    row.order_count = i64_add_saturating(row.order_count, 1);
  }
}

// The rows of order_lines_sql bound to `params`.
template <class... Params>
Result<std::vector<OrderBusinessShare>> order_lines_grouped(db::Db& db, const std::string& sql,
                                                            const Params&... params) {
  auto st = TRY(db.query(sql, params...));
  std::vector<OrderBusinessShare> out;
  while (TRY(st.step())) {
    OrderBusinessShare s;
    s.order_local_id = TRY(columns::i64(st, 0));
    s.discount_applied_cents = lira_to_kurus(TRY(columns::f64(st, 1)));
    s.business_id = TRY(columns::i64(st, 2));
    s.line_total_cents = lira_to_kurus(TRY(columns::f64(st, 3)));
    s.cost_cents = TRY(columns::i64(st, 4));
    s.qty = TRY(columns::i64(st, 5));
    s.zero_cost_qty = TRY(columns::i64(st, 6));
    s.campaign_discount_cents = TRY(columns::i64(st, 7));
    s.rounding_cents = lira_to_kurus(TRY(columns::f64(st, 8)));
    s.check_local_id = TRY(columns::i64(st, 9));
    s.service_cents = lira_to_kurus(TRY(columns::f64(st, 10)));
    out.push_back(s);
  }
  return out;
}

// The counted lines of the orders `selection` gives (an id, or a statement selecting ids), grouped by order
// and business. `+o.local_id` keeps the planner on the selected orders: grouping by the bare rowid tempts it into
// walking every order ever taken for the order it gives, which makes a day's breakdown cost the history.
std::string order_lines_sql(std::string_view selection) {
  return fmt::format(
      "SELECT o.local_id, COALESCE(o.discount_applied, 0), COALESCE(oi.business_id, 0), "
      "COALESCE(SUM(oi.line_total), 0), COALESCE(SUM(oi.cost_cents), 0), COALESCE(SUM(oi.qty), 0), "
      "COALESCE(SUM(CASE WHEN oi.cost_cents = 0 THEN oi.qty ELSE 0 END), 0), "
      "COALESCE(SUM(oi.campaign_discount_cents), 0), {}, COALESCE(sc.local_id, 0), COALESCE(sc.service_charge, 0.0) "
      "FROM orders o JOIN order_items oi ON oi.order_local_id = o.local_id "
      "LEFT JOIN sessions sc ON sc.local_id = o.session_local_id "
      "WHERE o.local_id IN ({}) AND o.status != 'void' AND oi.status != 'void' "
      "AND o.source NOT IN ('personel', 'bedelsiz') "
      "GROUP BY +o.local_id, oi.business_id ORDER BY +o.local_id, oi.business_id",
      order_rounding_sql(), selection);
}

// The same with the QR lines kept by the checks `checks` selects, each QR order standing as an order of its
// own (its cloud id negated, apart from every local order id): no discount of its own, its cost not known here,
// sold with its check and its service charge. The check's cash rounding goes with its first live order; a check
// that has none (all it sold came by QR) has it go with its first QR order, so that it is never lost.
std::string check_lines_sql(std::string_view orders, std::string_view checks) {
  return fmt::format(
      "SELECT * FROM ({0}) UNION ALL SELECT -r.remote_order_id, 0.0, {1}, COALESCE(SUM(r.line_total), 0), 0, "
      "COALESCE(SUM(r.qty), 0), COALESCE(SUM(r.qty), 0), 0, "
      "CASE WHEN r.remote_order_id = (SELECT MIN(q.remote_order_id) FROM session_remote_items q "
      "WHERE q.session_local_id = r.session_local_id) AND NOT EXISTS (SELECT 1 FROM orders f "
      "WHERE f.session_local_id = r.session_local_id AND f.status != 'void') "
      "THEN COALESCE((SELECT c.cash_rounding_diff FROM sessions c WHERE c.local_id = r.session_local_id), 0.0) "
      "ELSE 0.0 END, r.session_local_id, "
      "COALESCE((SELECT c.service_charge FROM sessions c WHERE c.local_id = r.session_local_id), 0.0) "
      "FROM session_remote_items r "
      "WHERE r.session_local_id IN ({2}) GROUP BY r.session_local_id, r.remote_order_id, {1} ORDER BY 1, 3",
      order_lines_sql(orders), kKeptLineBusiness, checks);
}

std::string gross_mismatch_text(std::int64_t expected, std::int64_t allocated) {
  return fmt::format("ciro dağıtımı tutmuyor (beklenen {} kuruş, dağıtılan {} kuruş, fark {})", expected, allocated,
                     kurus_sub_saturating(allocated, expected));
}

std::string discount_mismatch_text(std::int64_t expected, std::int64_t allocated) {
  return fmt::format("indirim dağıtımı tutmuyor (beklenen {} kuruş, dağıtılan {} kuruş, fark {})", expected, allocated,
                     kurus_sub_saturating(allocated, expected));
}

}  // namespace

std::vector<std::int64_t> order_business_discounts(std::span<const OrderBusinessShare> order) {
  Weights weights;
  std::int64_t campaign_cents = 0;
  for (const OrderBusinessShare& r : order) {
    weights.emplace_back(r.business_id, r.line_total_cents);
    campaign_cents = i64_add_saturating(campaign_cents, r.campaign_discount_cents);
  }
  std::vector<std::int64_t> out;
  out.reserve(order.size());
  if (order.empty()) return out;
  // Campaign shares stored on the lines are the discount as it was given; the order's own discount is then
  // not spread a second time.
  if (campaign_cents >= 1) {
    for (const OrderBusinessShare& r : order) out.push_back(r.campaign_discount_cents);
    return out;
  }
  auto shares = allocate_proportional(order.front().discount_applied_cents, weights);
  for (const OrderBusinessShare& r : order) {
    auto it = shares.find(r.business_id);
    out.push_back(it == shares.end() ? 0 : it->second);
  }
  return out;
}

std::vector<std::int64_t> order_business_sold(std::span<const OrderBusinessShare> order) {
  const std::vector<std::int64_t> discounts = order_business_discounts(order);
  std::vector<std::int64_t> out;
  out.reserve(order.size());
  Weights weights;
  for (std::size_t i = 0; i < order.size(); ++i) {
    out.push_back(kurus_sub_saturating(order[i].line_total_cents, discounts[i]));
    weights.emplace_back(order[i].business_id, order[i].line_total_cents);
  }
  if (order.empty() || order.front().rounding_cents == 0) return out;
  // The rows are one per business of the order, so each takes its business's part.
  const auto shares = allocate_proportional(order.front().rounding_cents, weights);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (auto it = shares.find(order[i].business_id); it != shares.end())
      out[i] = i64_add_saturating(out[i], it->second);
  }
  return out;
}

std::map<std::int64_t, std::int64_t> business_service_charges(std::span<const OrderBusinessShare> rows) {
  struct Check {
    std::int64_t charge = 0;
    Weights weights;  // keys repeat: one entry per business of each of the check's orders
  };
  std::map<std::int64_t, Check> checks;
  for_each_order(rows, [&](std::span<const OrderBusinessShare> order) {
    if (order.front().check_local_id == 0 || order.front().service_cents <= 0) return;
    Check& check = checks[order.front().check_local_id];
    check.charge = order.front().service_cents;
    add_sold_weights(order, check.weights);
  });
  std::map<std::int64_t, std::int64_t> out;
  for (const auto& [check_id, check] : checks) {
    for (const auto& [business, share] : allocate_proportional(check.charge, check.weights)) {
      auto& part = out[business];
      part = i64_add_saturating(part, share);
    }
  }
  return out;
}

Result<std::vector<OrderBusinessShare>> business_order_lines_in_range(db::Db& db, const std::string& from,
                                                                      const std::optional<std::string>& to) {
  static const std::string sql =
      check_lines_sql(sold_order_ids(SpanEnd::included), sold_check_ids(SpanEnd::included));
  return order_lines_grouped(db, sql, from, to);
}

Result<std::vector<OrderBusinessShare>> business_order_lines_of_check(db::Db& db, std::int64_t check_id) {
  static const std::string sql = check_lines_sql("SELECT local_id FROM orders WHERE session_local_id = ?1", "?1");
  return order_lines_grouped(db, sql, check_id);
}

Result<std::vector<OrderBusinessShare>> business_order_lines_of_order(db::Db& db, std::int64_t order_id) {
  static const std::string sql = order_lines_sql("?1");
  return order_lines_grouped(db, sql, order_id);
}

Result<std::vector<BusinessBreakdownRow>> business_breakdown_build(db::Db& db, const std::string& from,
                                                                   const std::optional<std::string>& to) {
  auto shares = TRY(business_order_lines_in_range(db, from, to));
  OrderRefunds refunds = TRY(refunds_in_window(db, from, to));

  std::map<std::int64_t, BusinessBreakdownRow> rows;
  for (std::size_t i = 0; i < shares.size();) {
    std::size_t end = i;
    while (end < shares.size() && shares[end].order_local_id == shares[i].order_local_id) ++end;
    auto refunded = refunds.find(shares[i].order_local_id);
    add_order(rows, std::span(shares).subspan(i, end - i), refunded == refunds.end() ? nullptr : &refunded->second);
    // What is left are refunds of orders that are not counted in the window.
    if (refunded != refunds.end()) refunds.erase(refunded);
    i = end;
  }
  for (const auto& [business_id, charge] : business_service_charges(shares)) {
    BusinessBreakdownRow& row = row_of(rows, business_id);
    row.net_cents = i64_add_saturating(row.net_cents, charge);
  }
  for (const auto& [business_id, taken] : TRY(write_off_takings_by_business(db, from, to))) {
    BusinessBreakdownRow& row = row_of(rows, business_id);
    row.net_cents = i64_add_saturating(row.net_cents, taken);
  }
  for (const auto& [order_id, per_business] : refunds) {
    for (const auto& [business_id, amount] : per_business) {
      BusinessBreakdownRow& row = row_of(rows, business_id);
      row.refund_cents = i64_add_saturating(row.refund_cents, amount);
    }
  }

  std::vector<BusinessBreakdownRow> out;
  out.reserve(rows.size());
  for (auto& [business_id, row] : rows) {
    ReportBusiness identity = business_report_identity(db, business_id);
    row.name = std::move(identity.name);
    row.short_code = std::move(identity.short_code);
    row.color = std::move(identity.color);
    row.profit_cents = kurus_sub_saturating(kurus_sub_saturating(row.net_cents, row.refund_cents), row.cost_cents);
    out.push_back(std::move(row));
  }
  return out;
}

Result<BusinessDistributionCheck> business_distribution_verify(db::Db& db, const std::string& from,
                                                               const std::optional<std::string>& to) {
  // The checks' QR lines are sold beside their orders, on no discount.
  static const std::string sql = fmt::format(
      "SELECT COALESCE(SUM(subtotal), 0) + (SELECT COALESCE(SUM(r.line_total), 0) FROM session_remote_items r "
      "WHERE r.session_local_id IN ({})), COALESCE(SUM(discount_applied), 0) FROM orders "
      "WHERE local_id IN ({}) AND status != 'void' AND source NOT IN ('personel', 'bedelsiz')",
      sold_check_ids(SpanEnd::included), sold_order_ids(SpanEnd::included));
  auto st = TRY(db.query(sql, from, to));
  BusinessDistributionCheck check;
  if (TRY(st.step())) {
    check.expected_gross_cents = lira_to_kurus(TRY(columns::f64(st, 0)));
    check.expected_discount_cents = lira_to_kurus(TRY(columns::f64(st, 1)));
  }
  for (const BusinessBreakdownRow& row : TRY(business_breakdown_build(db, from, to))) {
    check.allocated_gross_cents = i64_add_saturating(check.allocated_gross_cents, row.gross_cents);
    check.allocated_discount_cents = i64_add_saturating(check.allocated_discount_cents, row.discount_cents);
  }
  std::vector<std::string> parts;
  if (check.expected_gross_cents != check.allocated_gross_cents)
    parts.push_back(gross_mismatch_text(check.expected_gross_cents, check.allocated_gross_cents));
  if (check.expected_discount_cents != check.allocated_discount_cents)
    parts.push_back(discount_mismatch_text(check.expected_discount_cents, check.allocated_discount_cents));
  check.ok = parts.empty();
  check.message = check.ok ? "İşletme dağıtımı tutarlı."
                           : fmt::format("İŞLETME DAĞITIMI DOĞRULANAMADI: {}", fmt::join(parts, "; "));
  return check;
}

}  // namespace morvika::pos
