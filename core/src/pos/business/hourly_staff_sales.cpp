#include "pos/business/hourly_staff_sales.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "pos/alloc/alloc.hpp"
#include "pos/business/report_window.hpp"
#include "pos/reports/window_orders.hpp"
#include "pos/store/columns.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

constexpr const char* kNoStaffName = "Damgasız";

std::int64_t local_hour(std::string_view time, const TimeZone& zone) {
  auto t = parse_rfc3339(time);
  if (!t) return 0;
  auto local = std::chrono::floor<std::chrono::seconds>(*t) + zone.utc_offset(*t);
  auto since_midnight = local - std::chrono::floor<std::chrono::days>(local);
  return std::chrono::duration_cast<std::chrono::hours>(since_midnight).count();
}

struct HourBucket {
  double lira = 0;
  std::set<std::int64_t> orders;
};

struct StaffLine {
  std::int64_t order_id = 0;
  std::optional<std::int64_t> staff_id;
  std::string staff_name;
  std::int64_t discount_cents = 0;
  std::int64_t business_id = 0;
  std::int64_t line_cents = 0;
  std::int64_t qty = 0;
  std::int64_t sale_cents = 0;  // what the whole order sold for (sale_amount_sql)
};

// What an order sold for beyond its lines less its discount: its cash rounding, or the one of the check it
// opens. A figure built from lines adds it once per order, so that it adds up to the period's takings.
template <class Amount>
Amount rounding_rest(Amount sale, Amount lines, Amount discount) {
  return sale - (lines - discount);
}

Result<std::vector<StaffLine>> staff_lines(db::Db& db, const std::string& from, const std::optional<std::string>& to) {
  // An order is credited to the staff member who took it, in the period its sale counts in. `+o.local_id`
  // keeps the planner on the period's own orders: grouping by the bare rowid tempts it into walking every
  // order ever taken, which makes a day's report cost the history.
  static const std::string sql = fmt::format(
      "SELECT o.local_id, o.staff_id, COALESCE(st.name, ''), COALESCE(o.discount_applied, 0), "
      "oi.business_id, COALESCE(SUM(oi.line_total), 0), COALESCE(SUM(oi.qty), 0), {} "
      "FROM orders o JOIN order_items oi ON oi.order_local_id = o.local_id "
      "LEFT JOIN staff st ON st.id = o.staff_id "
      "WHERE o.local_id IN ({}) AND o.status != 'void' AND oi.status != 'void' "
      "AND o.source != 'personel' AND o.source != 'bedelsiz' "
      "GROUP BY +o.local_id, o.staff_id, o.discount_applied, oi.business_id "
      "ORDER BY +o.local_id, oi.business_id",
      sale_amount_sql(), sold_order_ids(SpanEnd::included));
  auto st = TRY(db.query(sql, from, to));
  std::vector<StaffLine> lines;
  while (TRY(st.step())) {
    StaffLine l;
    l.order_id = TRY(columns::i64(st, 0));
    l.staff_id = TRY(columns::opt_i64(st, 1));
    l.staff_name = TRY(columns::text(st, 2));
    l.discount_cents = lira_to_kurus(TRY(columns::f64(st, 3)));
    l.business_id = TRY(columns::i64(st, 4));
    l.line_cents = lira_to_kurus(TRY(columns::f64(st, 5)));
    l.qty = TRY(columns::i64(st, 6));
    l.sale_cents = lira_to_kurus(TRY(columns::f64(st, 7)));
    lines.push_back(std::move(l));
  }
  return lines;
}

}  // namespace

Result<std::vector<BusinessHourlyRow>> business_hourly_sales(db::Db& db, const std::string& from,
                                                             const std::optional<std::string>& to,
                                                             const TimeZone& zone) {
  // A line falls in the hour its order counted at (kSaleTime): a pay-later order's is the hour it was
  // collected in, a check's the hour it was paid. An order's cash rounding goes with it into the bucket of
  // its first line, so that the hours add up to what the period took.
  static const std::string sql = fmt::format(
      "SELECT {}, oi.business_id, oi.line_total, o.local_id, {}, COALESCE(o.discount_applied, 0) "
      "FROM orders o JOIN order_items oi ON oi.order_local_id = o.local_id "
      "WHERE o.local_id IN ({}) AND o.status != 'void' AND oi.status != 'void' "
      "AND o.source NOT IN ('personel', 'bedelsiz')",
      kSaleTime, sale_amount_sql(), sold_order_ids(SpanEnd::included));
  auto st = TRY(db.query(sql, from, to));
  using BucketKey = std::pair<std::int64_t, std::int64_t>;
  std::map<BucketKey, HourBucket> buckets;
  struct OrderSum {
    std::int64_t hour = 0;
    double lines = 0, sale = 0, discount = 0;
    Weights businesses;  // kuruş of lines by business
  };
  std::map<std::int64_t, OrderSum> orders;
  while (TRY(st.step())) {
    // A time that is not a text cannot be read as a time either.
    std::optional<std::string> counted_at;
    if (columns::type_of(st, 0) == SQLITE_TEXT) counted_at = st.get_text(0);
    std::int64_t business_id = TRY(columns::i64(st, 1));
    double line_total = TRY(columns::f64(st, 2));
    std::int64_t order_id = TRY(columns::i64(st, 3));
    BucketKey key{counted_at ? local_hour(*counted_at, zone) : 0, business_id};
    HourBucket& b = buckets[key];
    b.lira += line_total;
    b.orders.insert(order_id);
    auto [order, fresh] = orders.try_emplace(order_id);
    if (fresh) order->second = {key.first, 0, TRY(columns::f64(st, 4)), TRY(columns::f64(st, 5)), {}};
    order->second.lines += line_total;
    order->second.businesses.emplace_back(business_id, lira_to_kurus(line_total));
  }
  // What an order sold for beyond its lines less its discount goes to its businesses as the discount does.
  for (const auto& [_, o] : orders) {
    const std::int64_t rest = lira_to_kurus(round2(rounding_rest(o.sale, o.lines, o.discount)));
    for (const auto& [business, share] : allocate_proportional(rest, o.businesses))
      buckets[{o.hour, business}].lira += kurus_to_lira(share);
  }

  auto codes = TRY(business_report_codes(db));
  std::vector<BusinessHourlyRow> rows;
  for (const auto& [key, b] : buckets) {
    BusinessHourlyRow r;
    r.hour = key.first;
    r.business_id = key.second;
    r.business_code = business_report_code(codes, key.second);
    r.revenue_cents = lira_to_kurus(b.lira);
    r.order_count = static_cast<std::int64_t>(b.orders.size());
    rows.push_back(std::move(r));
  }
  return rows;
}

Result<std::vector<BusinessStaffSalesRow>> business_staff_sales(db::Db& db, const std::string& from,
                                                                const std::optional<std::string>& to) {
  auto lines = TRY(staff_lines(db, from, to));
  // Nobody sorts before every staff id, which is the order the answer wants on ties.
  std::map<std::pair<std::optional<std::int64_t>, std::int64_t>, BusinessStaffSalesRow> records;
  for (std::size_t first = 0; first < lines.size();) {
    std::size_t last = first + 1;
    while (last < lines.size() && lines[last].order_id == lines[first].order_id) ++last;
    Weights weights;
    for (std::size_t i = first; i < last; ++i) weights.emplace_back(lines[i].business_id, lines[i].line_cents);
    auto shares = allocate_proportional(lines[first].discount_cents, weights);
    std::int64_t line_cents = 0;
    for (std::size_t i = first; i < last; ++i) line_cents = i64_add_saturating(line_cents, lines[i].line_cents);
    const auto rests =
        allocate_proportional(rounding_rest(lines[first].sale_cents, line_cents, lines[first].discount_cents), weights);
    for (std::size_t i = first; i < last; ++i) {
      const StaffLine& l = lines[i];
      auto [it, added] = records.try_emplace({l.staff_id, l.business_id});
      BusinessStaffSalesRow& r = it->second;
      if (added) {
        r.staff_id = l.staff_id;
        r.staff_name = l.staff_id && !l.staff_name.empty() ? l.staff_name : kNoStaffName;
        r.business_id = l.business_id;
      }
      auto share = shares.find(l.business_id);
      std::int64_t discount = share == shares.end() ? 0 : share->second;
      r.net_cents = i64_add_saturating(r.net_cents, kurus_sub_saturating(l.line_cents, discount));
      if (auto rest = rests.find(l.business_id); rest != rests.end())
        r.net_cents = i64_add_saturating(r.net_cents, rest->second);
      r.qty = i64_add_saturating(r.qty, l.qty);
      r.order_count = i64_add_saturating(r.order_count, 1);
    }
    first = last;
  }

  std::vector<BusinessStaffSalesRow> rows;
  rows.reserve(records.size());
  for (auto& [key, r] : records) {
    ReportBusiness b = business_report_identity(db, r.business_id);
    r.business_code = std::move(b.short_code);
    r.business_name = std::move(b.name);
    rows.push_back(std::move(r));
  }
  // Records come in (staff, business) order, so a stable sort on net and business leaves equal ones by
  // staff, nobody first.
  std::stable_sort(rows.begin(), rows.end(), [](const BusinessStaffSalesRow& a, const BusinessStaffSalesRow& b) {
    if (a.net_cents != b.net_cents) return a.net_cents > b.net_cents;
    return a.business_id < b.business_id;
  });
  return rows;
}

}  // namespace morvika::pos
