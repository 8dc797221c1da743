#include "pos/reports/vat_breakdown.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "pos/day/business_day.hpp"
#include "pos/menu/menu_store.hpp"
#include "pos/reports/sections.hpp"
#include "pos/reports/vat_split.hpp"
#include "pos/reports/window_orders.hpp"
#include "pos/sessions/bundles.hpp"
#include "pos/store/columns.hpp"
#include "util/json.hpp"
#include "util/money.hpp"

namespace morvika::pos {
namespace {

// A refund line that names no rate is booked at the rate most menus use.
constexpr double kRefundDefaultRate = 10;

// One row per order and rate, with the order's values over all of its counted lines. `where` chooses the
// orders and lines counted; `rate` is the parameter holding the rate of a line without one.
std::string order_rates_sql(std::string_view where, std::string_view rate) {
  return fmt::format(
      "WITH counted AS ("
      " SELECT o.local_id AS oid, o.session_local_id AS sid, o.discount_applied AS discount,"
      " COALESCE(i.vat_rate, {1}) AS rate, i.line_total AS line_total,"
      " i.line_total / (1 + COALESCE(i.vat_rate, {1}) / 100.0) AS matrah, i.campaign_discount_cents AS campaign,"
      " COALESCE(o.discount_type = 'kampanya', 0) AS by_campaign"
      " FROM order_items i JOIN orders o ON o.local_id = i.order_local_id"
      " WHERE {0})"
      " SELECT c.oid, c.sid, c.rate, SUM(c.line_total), SUM(c.matrah), SUM(c.campaign),"
      " t.order_sub, t.order_matrah, t.campaign_cents, c.discount, c.by_campaign"
      " FROM counted c JOIN (SELECT oid, SUM(line_total) AS order_sub, SUM(matrah) AS order_matrah,"
      " SUM(campaign) AS campaign_cents FROM counted GROUP BY oid) t ON t.oid = c.oid"
      " GROUP BY c.oid, c.sid, c.rate, t.order_sub, t.order_matrah, t.campaign_cents, c.discount, c.by_campaign"
      " ORDER BY c.oid, c.rate",
      where, rate);
}

// ?1, ?2: first and last day; ?3: the rate of a line without one. The orders are those the days sold, as
// every figure of the day report picks them (a check's on the day it was paid), by id.
const std::string& days_rates_sql() {
  static const std::string sql = order_rates_sql(
      fmt::format("o.local_id IN ({}) AND o.status != 'void' AND o.source NOT IN ('personel', 'bedelsiz')"
                  " AND i.status != 'void'",
                  day_order_ids()),
      "?3");
  return sql;
}

// ?1, ?2: the window's start and end (NULL while open); ?3: the rate of a line without one. The orders are those
// whose sales the window holds, picked by id.
const std::string& window_rates_sql() {
  static const std::string sql = order_rates_sql(
      fmt::format("o.local_id IN ({}) AND o.status != 'void' AND o.source NOT IN ('personel', 'bedelsiz')"
                  " AND i.status != 'void'",
                  sold_order_ids(SpanEnd::excluded)),
      "?3");
  return sql;
}

// ?1: the check; ?2: the rate of a line without one. Every live order of the check counts, whatever its day,
// source or payment.
const std::string& check_rates_sql() {
  static const std::string sql =
      order_rates_sql("o.session_local_id = ?1 AND o.status != 'void' AND i.status != 'void'", "?2");
  return sql;
}

// ?1: the order; ?2: the rate of a line without one. The order as the day counts it.
const std::string& order_rates_of_order_sql() {
  static const std::string sql = order_rates_sql(
      "o.local_id = ?1 AND o.status != 'void' AND o.source NOT IN ('personel', 'bedelsiz') AND i.status != 'void'",
      "?2");
  return sql;
}

// ?1: the check; ?2: the rate of a line without one. The check's orders as the day counts them.
const std::string& counted_check_rates_sql() {
  static const std::string sql = order_rates_sql(
      "o.session_local_id = ?1 AND o.status != 'void' AND o.source NOT IN ('personel', 'bedelsiz') "
      "AND i.status != 'void'",
      "?2");
  return sql;
}

// The QR lines kept by the checks `checks` selects, one row per check and rate: (check, rate, amount). `rate`
// is the parameter holding the rate of a line without one.
std::string kept_rates_sql(std::string_view checks, std::string_view rate) {
  return fmt::format(
      "SELECT r.session_local_id, COALESCE(r.vat_rate, {1}), COALESCE(SUM(r.line_total), 0) "
      "FROM session_remote_items r WHERE r.session_local_id IN ({0}) "
      "GROUP BY r.session_local_id, COALESCE(r.vat_rate, {1}) ORDER BY 1, 2",
      checks, rate);
}

// The checks' QR lines of the days ?1 to ?2 and of the window ?1 to ?2, the checks picked as their orders are;
// and those of one check ?1 once it is no longer open (an open check's QR orders are still the table's).
const std::string& days_kept_sql() {
  static const std::string sql = kept_rates_sql(day_check_ids(), "?3");
  return sql;
}
const std::string& window_kept_sql() {
  static const std::string sql = kept_rates_sql(sold_check_ids(SpanEnd::excluded), "?3");
  return sql;
}
const std::string& check_kept_sql() {
  static const std::string sql =
      kept_rates_sql("SELECT local_id FROM sessions WHERE local_id = ?1 AND status != 'open'", "?2");
  return sql;
}

// The QR lines of the rows, by check.
using KeptLines = std::map<std::int64_t, RateAmounts>;
Result<KeptLines> read_kept(db::Statement& st) {
  KeptLines out;
  while (TRY(st.step())) {
    out[TRY(columns::i64(st, 0))].emplace_back(TRY(columns::f64(st, 1)), TRY(columns::f64(st, 2)));
  }
  return out;
}

// The QR lines one check kept (none while it is open).
Result<RateAmounts> check_kept(db::Db& db, std::int64_t check_id, double default_rate) {
  auto st = TRY(db.query(check_kept_sql(), check_id, default_rate));
  KeptLines kept = TRY(read_kept(st));
  auto lines = kept.find(check_id);
  return lines == kept.end() ? RateAmounts{} : std::move(lines->second);
}

// The orders of the rows, by id; a NULL in any value fails the read.
Result<std::map<std::int64_t, OrderVatInput>> read_order_rates(db::Statement& st) {
  std::map<std::int64_t, OrderVatInput> orders;
  while (TRY(st.step())) {
    const std::int64_t oid = TRY(columns::i64(st, 0));
    OrderVatInput& o = orders[oid];
    o.oid = oid;
    o.session_local_id = TRY(columns::i64(st, 1));
    o.groups.push_back({.rate = TRY(columns::f64(st, 2)),
                        .line_total = TRY(columns::f64(st, 3)),
                        .matrah = TRY(columns::f64(st, 4)),
                        .campaign_cents_rate = TRY(columns::f64(st, 5))});
    o.order_sub = TRY(columns::f64(st, 6));
    o.order_matrah = TRY(columns::f64(st, 7));
    o.campaign_cents = TRY(columns::f64(st, 8));
    o.discount_applied = TRY(columns::f64(st, 9));
    o.campaign = TRY(columns::i64(st, 10)) != 0;
  }
  return orders;
}

Result<std::map<std::int64_t, OrderVatInput>> counted_orders(db::Db& db, std::string_view first_day,
                                                             std::string_view last_day) {
  // Only a day key that names a date is read.
  TRY(day_utc_bounds_checked(first_day, last_day));
  const double default_rate = menu_item_vat_rate(db, std::nullopt);
  auto st = TRY(db.query(days_rates_sql(), first_day, last_day, default_rate));
  return read_order_rates(st);
}

double service_charge_or_zero(db::Db& db, std::int64_t check_id) {
  auto charge =
      db.query_value<double>("SELECT COALESCE(service_charge, 0) FROM sessions WHERE local_id = ?1", check_id);
  return charge && *charge ? **charge : 0.0;
}

// Takes the refunds of the statement's rows (their vat_breakdown_json) off the accumulated amounts, each line
// at its own rate.
Status subtract_refunds(db::Statement& st, RateAmounts& accumulator) {
  while (TRY(st.step())) {
    auto parsed = parse_json(TRY(columns::text(st, 0)));
    if (!parsed || !parsed->is_array()) continue;
    RateAmounts lines;
    for (const auto& line : *parsed) {
      auto number = [&](const char* key, double fallback) {
        if (!line.is_object()) return fallback;
        auto it = line.find(key);
        return it != line.end() && it->is_number() ? it->get<double>() : fallback;
      };
      lines.emplace_back(number("rate", kRefundDefaultRate), -number("gross", 0.0));
    }
    merge_by_rate(accumulator, lines);
  }
  return {};
}

// One check's amounts as its sale placed them, each beside the order it came from: every counted order's
// amounts after its discount, in order id order, then the check's box-menu allowance (which its orders' lines
// alone give), then the QR lines it kept (from no order, no discount touched them), and its service charge spread
// over all of them. The counter orders (check 0) have none of these.
struct PlacedAmounts {
  RateAmounts pairs;
  std::vector<std::int64_t> orders;  // the order of each pair, 0 for a QR line
};

PlacedAmounts place_check(db::Db& db, std::int64_t check_id, const std::vector<const OrderVatInput*>& orders,
                          const RateAmounts& kept, bool net_method) {
  PlacedAmounts placed;
  for (const OrderVatInput* order : orders) {
    for (const auto& pair : order_discounted_amounts(*order, net_method)) {
      placed.pairs.push_back(pair);
      placed.orders.push_back(order->oid);
    }
  }
  auto allowance = session_bundle_allowance(db, check_id);
  apply_bundle_allowance(placed.pairs, allowance ? *allowance : 0.0, net_method);
  for (const auto& pair : kept) {
    placed.pairs.push_back(pair);
    placed.orders.push_back(0);
  }
  spread_service_charge(placed.pairs, service_charge_or_zero(db, check_id));
  return placed;
}

// What written-off checks collected, each at its check's rates in proportion to what the check came to (at the
// default rate when it came to nothing): the money is in the takings, and the refunds of those checks are
// taken off below.
Status add_write_off_takings(db::Db& db, const std::vector<WriteOffTaking>& takings, RateAmounts& accumulator,
                             bool net_method) {
  for (const WriteOffTaking& taking : takings) {
    RateAmounts pairs = TRY(check_vat_amounts(db, taking.check_id, net_method));
    double sum = 0;
    for (const auto& [_, amount] : pairs) sum += amount;
    if (!(sum > 0)) {
      merge_by_rate(accumulator, {{menu_item_vat_rate(db, std::nullopt), taking.amount}});
      continue;
    }
    for (auto& [_, amount] : pairs) amount = amount * taking.amount / sum;
    merge_by_rate(accumulator, pairs);
  }
  return {};
}

// The buckets of the counted orders and the QR lines of their checks, with what written-off checks collected,
// less the refunds of the statement's rows.
Result<std::vector<VatBucket>> buckets_of(db::Db& db, const std::map<std::int64_t, OrderVatInput>& orders,
                                          const KeptLines& kept, const std::vector<WriteOffTaking>& written_off,
                                          db::Statement& refunds, bool net_method) {
  std::map<std::int64_t, std::vector<const OrderVatInput*>> checks;
  for (const auto& [_, order] : orders) checks[order.session_local_id].push_back(&order);
  // A check may have sold nothing but QR lines.
  for (const auto& [check_id, _] : kept) checks.try_emplace(check_id);

  RateAmounts accumulator;
  for (const auto& [check_id, of_check] : checks) {
    auto lines = kept.find(check_id);
    merge_by_rate(accumulator,
                  place_check(db, check_id, of_check, lines == kept.end() ? RateAmounts{} : lines->second, net_method)
                      .pairs);
  }
  TRY(add_write_off_takings(db, written_off, accumulator, net_method));

  TRY(subtract_refunds(refunds, accumulator));
  return vat_buckets(std::move(accumulator));
}

}  // namespace

Result<std::vector<VatBucket>> vat_breakdown_for_days(db::Db& db, std::string_view first_day, std::string_view last_day,
                                                      bool net_method) {
  auto orders = TRY(counted_orders(db, first_day, last_day));
  auto kept_st = TRY(db.query(days_kept_sql(), first_day, last_day, menu_item_vat_rate(db, std::nullopt)));
  const KeptLines kept = TRY(read_kept(kept_st));
  const auto written_off = TRY(write_off_takings_for_days(db, first_day, last_day));
  auto refunds =
      TRY(db.query("SELECT vat_breakdown_json FROM refunds WHERE day >= ?1 AND day <= ?2 "
                   "AND vat_breakdown_json IS NOT NULL ORDER BY local_id",
                   first_day, last_day));
  return buckets_of(db, orders, kept, written_off, refunds, net_method);
}

Result<std::vector<VatBucket>> vat_breakdown_in_range(db::Db& db, std::string_view start,
                                                      std::optional<std::string_view> end, bool net_method) {
  const double default_rate = menu_item_vat_rate(db, std::nullopt);
  auto st = TRY(db.query(window_rates_sql(), start, end, default_rate));
  auto orders = TRY(read_order_rates(st));
  auto kept_st = TRY(db.query(window_kept_sql(), start, end, default_rate));
  const KeptLines kept = TRY(read_kept(kept_st));
  const auto written_off = TRY(write_off_takings_in_range(db, start, end));
  auto refunds =
      TRY(db.query("SELECT vat_breakdown_json FROM refunds WHERE created_at >= ?1 AND (?2 IS NULL OR created_at < ?2) "
                   "AND vat_breakdown_json IS NOT NULL ORDER BY local_id",
                   start, end));
  return buckets_of(db, orders, kept, written_off, refunds, net_method);
}

Result<RateAmounts> order_vat_placement(db::Db& db, std::int64_t order_id, bool net_method) {
  auto check_id =
      TRY(db.query_value<std::int64_t>("SELECT session_local_id FROM orders WHERE local_id = ?1", order_id));
  if (!check_id) return RateAmounts{};
  const double default_rate = menu_item_vat_rate(db, std::nullopt);
  const bool counter = *check_id == 0;
  auto st = counter ? TRY(db.query(order_rates_of_order_sql(), order_id, default_rate))
                    : TRY(db.query(counted_check_rates_sql(), *check_id, default_rate));
  const auto orders = TRY(read_order_rates(st));
  std::vector<const OrderVatInput*> of_check;
  for (const auto& [_, order] : orders) of_check.push_back(&order);
  const RateAmounts kept = counter ? RateAmounts{} : TRY(check_kept(db, *check_id, default_rate));
  const PlacedAmounts placed = place_check(db, counter ? 0 : *check_id, of_check, kept, net_method);
  RateAmounts out;
  for (std::size_t i = 0; i < placed.pairs.size(); ++i) {
    if (placed.orders[i] == order_id) merge_by_rate(out, {placed.pairs[i]});
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [_, amount] : out) amount = round2(amount);
  return out;
}

Result<RateAmounts> check_vat_amounts(db::Db& db, std::int64_t check_id, bool net_method) {
  const double default_rate = menu_item_vat_rate(db, std::nullopt);
  auto st = TRY(db.query(check_rates_sql(), check_id, default_rate));
  auto orders = TRY(read_order_rates(st));

  RateAmounts merged;
  for (const auto& [_, order] : orders) merge_by_rate(merged, order_discounted_amounts(order, net_method));
  std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  auto allowance = session_bundle_allowance(db, check_id);
  apply_bundle_allowance(merged, allowance ? *allowance : 0.0, net_method);
  merge_by_rate(merged, TRY(check_kept(db, check_id, default_rate)));
  std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  spread_service_charge(merged, service_charge_or_zero(db, check_id));
  return merged;
}

}  // namespace morvika::pos
