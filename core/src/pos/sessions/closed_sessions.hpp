// The table checks settled in one business day, for the day page, from which a cashier refunds an order
// of a check or reopens it. Written-off and merged checks are not listed. Reads only, on the connection
// of a caller holding the lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"
#include "pos/records/answers.hpp"
#include "util/record.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// One closed check with what was refunded on it; amounts in lira.
struct ClosedSessionRow {
  std::int64_t session_local_id = 0;
  std::string table_no;
  std::optional<std::string> table_label;
  double total = 0;
  std::optional<std::string> closed_at;
  std::optional<std::string> payment_method;
  double refunded_total = 0;
  // Sales orders (not void, neither staff meal nor complimentary) not yet refunded in full.
  std::int64_t refundable_order_count = 0;

  static constexpr std::string_view kRecordName = "ClosedSessionRow";
  template <class V>
  static void fields(V& v) {
    v.required("session_local_id", &ClosedSessionRow::session_local_id);
    v.required("table_no", &ClosedSessionRow::table_no);
    v.optional("table_label", &ClosedSessionRow::table_label);
    v.required("total", &ClosedSessionRow::total);
    v.optional("closed_at", &ClosedSessionRow::closed_at);
    v.optional("payment_method", &ClosedSessionRow::payment_method);
    v.required("refunded_total", &ClosedSessionRow::refunded_total);
    v.required("refundable_order_count", &ClosedSessionRow::refundable_order_count);
  }
  friend bool operator==(const ClosedSessionRow&, const ClosedSessionRow&) = default;
};

// The checks closed with `settled_day` equal to `day`, newest close first, then the higher id first. The
// key is the business day the check was settled in, not the calendar date of its close time; a key that
// is no date matches nothing.
Result<std::vector<ClosedSessionRow>> closed_sessions_for_day(db::Db& db, std::string_view day);

// The check's sales orders (neither void nor staff meal nor complimentary), by id, with their lines and
// refunded totals, whatever the check's status; none for an unknown check.
Result<std::vector<Order>> session_sales_orders(db::Db& db, std::int64_t check_id);

}  // namespace morvika::pos
