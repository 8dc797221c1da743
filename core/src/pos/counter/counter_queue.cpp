/*
 * Reads counter orders for three lists: the preparation queue, the pay-later orders still unpaid,
 * and the full orders sold in a business day. The queue and the day's orders share the condition
 * kCollectedInALaterDay, used in opposite ways: the queue drops the orders it matches, while the
 * day's list moves them back to the day they were created in. That condition names the orders
 * table as `o`, so a query that splices it in must use the same alias.
 */
#include "pos/counter/counter_queue.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pos/business/report_window.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/tenant_tz.hpp"
#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

// The column numbers follow the SELECT in counter_queue_list, so a column added or moved there has
// to be changed here too.
Result<QueueEntry> queue_entry_from_row(const db::Statement& st) {
  QueueEntry e;
  e.queue_no = TRY(columns::i64(st, 0));
  e.order_local_id = TRY(columns::i64(st, 1));
  e.customer_name = TRY(columns::opt_text(st, 2));
  e.payment_method = TRY(columns::opt_text(st, 3)).value_or("");
  e.queue_status = TRY(columns::text(st, 4));
  e.total = TRY(columns::f64(st, 5));
  e.created_at = TRY(columns::text(st, 6));
  e.served_at = TRY(columns::opt_text(st, 7));
  e.item_count = TRY(columns::i64(st, 8));
  e.is_paket = TRY(columns::opt_text(st, 9)) == "paket";
  e.payment_status = TRY(columns::opt_text(st, 10));
  // group_concat gives NULL for an order with no live lines, and its business list then keeps its
  // default.
  if (auto joined = TRY(columns::opt_text(st, 11))) e.business_ids = business_ids_parse(*joined);
  return e;
}

}  // namespace

std::vector<std::int64_t> business_ids_parse(std::string_view joined) {
  std::vector<std::int64_t> ids;
  // The bound is <= so that the piece after the last comma is read too. For "3,1,3" the pieces
  // start at 0, 2 and 4, then start becomes 6, past the size of 5, and the loop ends. Pieces that
  // are not whole numbers are skipped.
  for (std::size_t start = 0; start <= joined.size();) {
    std::size_t comma = joined.find(',', start);
    if (comma == std::string_view::npos) comma = joined.size();
    if (auto id = parse_i64_strict(trim_ws(joined.substr(start, comma - start)))) ids.push_back(*id);
    start = comma + 1;
  }
  // unique drops only neighbouring repeats, so the ids are sorted first: 3, 1, 3 becomes 1, 3, 3
  // and then 1, 3.
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// A pay-later order collected in a later business day than it was sold in (created before the opening of the
// day its collection fell in): the collection moves its `day` to where its money is booked, yet it was sold
// and prepared before and is no order to prepare, or to print for the kitchen, now.
constexpr std::string_view kCollectedInALaterDay =
    "(o.payment_status IS 'paid' AND o.created_at < COALESCE((SELECT MAX(d.opened_at) FROM day_sessions d "
    "WHERE d.opened_at <= o.paid_at), ''))";

// An order is listed by its day, or, when `opened_at` is given, by being created since then and
// not yet "teslim", whatever its day. Waiting orders come first, then ready, then delivered, each
// by queue number.
Result<std::vector<QueueEntry>> counter_queue_list(db::Db& db, std::string_view day,
                                                   const std::optional<std::string>& opened_at) {
  static const std::string sql = fmt::format(
      "SELECT o.queue_no, o.local_id, o.customer_name, o.payment_method, o.queue_status, o.total, o.created_at, "
      "o.served_at, (SELECT COUNT(*) FROM order_items oi WHERE oi.order_local_id = o.local_id AND oi.status != "
      "'void'), o.source, o.payment_status, (SELECT group_concat(DISTINCT oi.business_id) FROM order_items oi WHERE "
      "oi.order_local_id = o.local_id AND oi.status != 'void') FROM orders o WHERE o.queue_no IS NOT NULL AND "
      "o.status != 'void' AND (o.day = ?1 OR (?2 IS NOT NULL AND o.created_at >= ?2 AND o.queue_status != 'teslim')) "
      "AND NOT {} "
      "ORDER BY CASE o.queue_status WHEN 'beklemede' THEN 0 WHEN 'hazir' THEN 1 WHEN 'teslim' THEN 2 ELSE 3 END, "
      "o.queue_no",
      kCollectedInALaterDay);
  auto st = TRY(db.query(sql, day, opened_at));
  std::vector<QueueEntry> out;
  while (TRY(st.step())) out.push_back(TRY(queue_entry_from_row(st)));
  return out;
}

// Days are compared as text. An order without a day is taken by its creation time, strictly before
// `day_end`, and sorts ahead of the dated ones.
Result<std::vector<UnpaidCounterOrder>> unpaid_counter_orders(db::Db& db, std::string_view day,
                                                              std::string_view day_end) {
  auto st = TRY(db.query(
      "SELECT local_id, local_order_ref, customer_name, total, day, created_at FROM orders "
      "WHERE payment_status = 'unpaid' AND status != 'void' AND (day <= ?1 OR (day IS NULL AND created_at < ?2)) "
      "ORDER BY COALESCE(day, ''), local_order_no",
      day, day_end));
  std::vector<UnpaidCounterOrder> out;
  while (TRY(st.step())) {
    UnpaidCounterOrder row;
    row.order_local_id = TRY(columns::i64(st, 0));
    row.order_ref = TRY(columns::text(st, 1));
    row.customer_name = TRY(columns::opt_text(st, 2));
    row.total = round2(TRY(columns::f64(st, 3)));
    auto key = TRY(columns::opt_text(st, 4));
    // The stored day wins; without one it is worked out from the creation time in the tenant's
    // time zone, and a time that does not parse leaves the field at its default.
    if (key) {
      row.day = std::move(*key);
    } else if (auto created = parse_rfc3339(TRY(columns::text(st, 5)))) {
      row.day = business_date_in_tz(*created, tenant_tz_get());
    }
    out.push_back(std::move(row));
  }
  return out;
}

Result<std::vector<Order>> counter_orders_of_day(db::Db& db, std::string_view day) {
  std::vector<std::int64_t> ids;
  {
    // An order collected on a later day has that day as its own by now: it is found by when it was taken,
    // within the window of the business day it was sold in.
    static const std::string sql = fmt::format(
        "SELECT o.local_id FROM orders o WHERE o.queue_no IS NOT NULL AND o.status != 'void' "
        "AND ((o.day = ?1 AND NOT {0}) OR (o.created_at >= ?2 AND (?3 IS NULL OR o.created_at <= ?3) AND {0})) "
        "ORDER BY o.queue_no",
        kCollectedInALaterDay);
    // An order sold on Monday and collected on Wednesday bears Wednesday as its day: Wednesday's
    // list leaves it out, and Monday's finds it by its creation time inside this window. A window
    // without an end has no upper limit.
    const ReportWindow window = business_day_window(db, std::string(day), std::nullopt, std::nullopt);
    auto st = TRY(db.query(sql, day, window.start, window.end));
    while (TRY(st.step())) ids.push_back(TRY(columns::i64(st, 0)));
  }
  // The ids are gathered first, so the query above is finished before order_get runs its own. One
  // order that cannot be read fails the whole list.
  std::vector<Order> orders;
  orders.reserve(ids.size());
  for (std::int64_t id : ids) orders.push_back(TRY(order_get(db, id)));
  return orders;
}

}  // namespace morvika::pos
