/*
 * Builds two reports over a time window. One parses the two texts of each amendment's audit row
 * into codes and an amount, and nets the amounts per code; the other cuts the rows of
 * business_order_lines_in_range into runs of equal order id and sorts each run as a
 * single-business or mixed basket. Both accumulate in ordered maps, so the per-code and
 * per-business lists come out ascending, and money sums saturate instead of overflowing.
 */
#include "pos/business/cross_reports.hpp"

#include <charconv>
#include <map>

#include "pos/business/distribution.hpp"
#include "pos/business/report_window.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

// from_chars accepts a leading minus but no plus, so the plus is removed first. The whole text
// must be consumed: "12a" gives 0, not 12.
std::int64_t read_amend_amount(std::string_view text) {
  // A sign may lead once; "+-5" is not a number.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return 0;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

// Only the first colon splits: "A:+250" gives A and 250, while "A:1:2" gives A and 0, because
// "1:2" is not a number as a whole.
std::pair<std::string, std::int64_t> read_amend_side(std::optional<std::string_view> text) {
  if (!text) return {"", 0};
  auto colon = text->find(':');
  if (colon == std::string_view::npos) return {std::string(*text), 0};
  return {std::string(text->substr(0, colon)), read_amend_amount(text->substr(colon + 1))};
}

Result<CrossAmendReport> business_cross_amends(db::Db& db, const std::string& from,
                                               const std::optional<std::string>& to) {
  // Amendments made in the same instant keep the order they were written in.
  auto st = TRY(
      db.query("SELECT a.created_at, st.name, a.old_value, a.new_value, a.reason, a.ref, a.approved_by "
               "FROM pos_audit_log a LEFT JOIN staff st ON st.id = a.staff_id "
               "WHERE a.action = 'cross_business_amend' AND a.created_at >= ?1 AND (?2 IS NULL OR a.created_at <= ?2) "
               "ORDER BY a.created_at, a.local_id",
               from, to));
  CrossAmendReport report;
  std::map<std::string, std::int64_t> shift;
  while (TRY(st.step())) {
    CrossAmendRow row;
    row.created_at = TRY(columns::text(st, 0));
    row.staff_name = TRY(columns::opt_text(st, 1));
    auto old_value = TRY(columns::opt_text(st, 2));
    auto new_value = TRY(columns::opt_text(st, 3));
    row.reason = TRY(columns::opt_text(st, 4));
    row.ref_label = TRY(columns::opt_text(st, 5));
    row.approved_by = TRY(columns::opt_i64(st, 6));
    // The amount comes from the old side alone and moves both nets: "A:500" against "B:800" takes
    // 500 from A and gives 500 to B. A missing side is booked under the empty code.
    auto [giver, amount] = read_amend_side(old_value);
    row.from_business = std::move(giver);
    row.to_business = read_amend_side(new_value).first;
    row.amount_cents = amount;
    auto& given = shift[row.from_business];
    given = kurus_sub_saturating(given, amount);
    auto& taken = shift[row.to_business];
    taken = i64_add_saturating(taken, amount);
    report.rows.push_back(std::move(row));
  }
  for (auto& [code, net] : shift) report.net_shift.emplace_back(code, net);
  return report;
}

Result<CrossBasketReport> business_cross_basket(db::Db& db, const std::string& from,
                                                const std::optional<std::string>& to) {
  auto shares = TRY(business_order_lines_in_range(db, from, to));
  auto codes = TRY(business_report_codes(db));

  CrossBasketReport report;
  std::map<std::int64_t, std::int64_t> single_counts;
  struct Value {
    std::int64_t total = 0;
    std::int64_t mixed = 0;
  };
  std::map<std::int64_t, Value> values;
  std::int64_t single_total = 0;
  std::int64_t cross_total = 0;
  // Needs the rows grouped by order, else one order would count as several baskets. With one row
  // per business, a run longer than one row is mixed. QR orders carry ids of their own and so form
  // separate baskets.
  for (std::size_t first = 0; first < shares.size();) {
    std::size_t last = first + 1;
    while (last < shares.size() && shares[last].order_local_id == shares[first].order_local_id) ++last;
    bool mixed = last - first > 1;
    std::int64_t basket = 0;
    for (std::size_t i = first; i < last; ++i) {
      const OrderBusinessShare& s = shares[i];
      basket = i64_add_saturating(basket, s.line_total_cents);
      Value& v = values[s.business_id];
      v.total = i64_add_saturating(v.total, s.line_total_cents);
      if (mixed) v.mixed = i64_add_saturating(v.mixed, s.line_total_cents);
    }
    ++report.total_orders;
    if (mixed) {
      ++report.cross_orders;
      cross_total = i64_add_saturating(cross_total, basket);
    } else {
      ++single_counts[shares[first].business_id];
      single_total = i64_add_saturating(single_total, basket);
    }
    first = last;
  }

  std::int64_t single_orders = report.total_orders - report.cross_orders;
  report.cross_avg_basket_cents = report.cross_orders > 0 ? cross_total / report.cross_orders : 0;
  report.single_avg_basket_cents = single_orders > 0 ? single_total / single_orders : 0;
  // A business seen only in mixed baskets has no entry here, though it does appear in the share
  // list below.
  for (const auto& [id, count] : single_counts)
    report.single_counts.emplace_back(id, business_report_code(codes, id), count);
  for (const auto& [id, v] : values) {
    // Sales of 300 kuruş in a mixed order and 500 alone give 300 / 800, or 37.5; a zero total
    // gives 0 instead of dividing by it.
    double pct = v.total != 0 ? static_cast<double>(v.mixed) / static_cast<double>(v.total) * 100.0 : 0.0;
    report.cross_revenue_share_pct.emplace_back(id, business_report_code(codes, id), pct);
  }
  return report;
}

}  // namespace morvika::pos
