// The lists of counter orders: the queue screen's (what waits, is ready or was handed over), the pay-later
// orders still waiting for payment, and the day's counter orders whose tickets are printed again. Counter
// orders are the rows of `orders` with a queue number.
//
// Everything reads on the caller's locked connection and writes nothing.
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

struct QueueEntry {
  std::int64_t queue_no = 0;
  std::int64_t order_local_id = 0;
  std::optional<std::string> customer_name;
  std::string payment_method;  // empty when none was stored
  std::string queue_status;
  double total = 0;
  std::string created_at;
  std::optional<std::string> served_at;
  std::int64_t item_count = 0;  // live lines
  bool is_paket = false;
  std::optional<std::string> payment_status;
  std::vector<std::int64_t> business_ids;  // of the live lines, ascending, without repeats

  static constexpr std::string_view kRecordName = "QueueEntry";
  template <class V>
  static void fields(V& v) {
    v.required("queue_no", &QueueEntry::queue_no);
    v.required("order_local_id", &QueueEntry::order_local_id);
    v.optional("customer_name", &QueueEntry::customer_name);
    v.required("payment_method", &QueueEntry::payment_method);
    v.required("queue_status", &QueueEntry::queue_status);
    v.required("total", &QueueEntry::total);
    v.required("created_at", &QueueEntry::created_at);
    v.optional("served_at", &QueueEntry::served_at);
    v.required("item_count", &QueueEntry::item_count);
    v.required("is_paket", &QueueEntry::is_paket);
    v.optional("payment_status", &QueueEntry::payment_status);
    v.required("business_ids", &QueueEntry::business_ids);
  }
  friend bool operator==(const QueueEntry&, const QueueEntry&) = default;
};

// The live counter orders of business day `day` and, while a day is open (`opened_at`), every one created
// since it opened that is not handed over yet: waiting first, then ready, then handed over, each by queue
// number. A pay-later order sold in an earlier business day than the one it was collected in is none of them:
// only its money moved to the day of collection. A row that does not read (a NULL queue status) fails the list.
Result<std::vector<QueueEntry>> counter_queue_list(db::Db& db, std::string_view day,
                                                   const std::optional<std::string>& opened_at);

// The business ids in a comma-joined list: pieces that read as whole numbers, ascending, without repeats.
std::vector<std::int64_t> business_ids_parse(std::string_view joined);

// One pay-later order still waiting for payment. The keys are the page's, in sorted order.
struct UnpaidCounterOrder {
  std::optional<std::string> customer_name;
  std::string day;  // the business day it was sold in
  std::int64_t order_local_id = 0;
  std::string order_ref;
  double total = 0;

  static constexpr std::string_view kRecordName = "UnpaidCounterOrder";
  template <class V>
  static void fields(V& v) {
    v.optional("customerName", &UnpaidCounterOrder::customer_name);
    v.required("day", &UnpaidCounterOrder::day);
    v.required("orderLocalId", &UnpaidCounterOrder::order_local_id);
    v.required("orderRef", &UnpaidCounterOrder::order_ref);
    v.required("total", &UnpaidCounterOrder::total);
  }
  friend bool operator==(const UnpaidCounterOrder&, const UnpaidCounterOrder&) = default;
};

// The live pay-later orders still to collect as of business day `day`: that day's and every earlier day's, so
// that money a guest still owes stays in sight until it is collected or cancelled. An order without a day
// key counts by its creation before `day_end` (RFC 3339, the end of `day`). Oldest day first, then by
// local order number.
Result<std::vector<UnpaidCounterOrder>> unpaid_counter_orders(db::Db& db, std::string_view day,
                                                              std::string_view day_end);

// The live counter orders sold and prepared on business day `day` (compared exactly), whole, in queue-number
// order: those of the day, but for those sold on an earlier day and only collected on this one (no ticket of
// this day), and those sold on it (taken within its window, business_day_window) and collected on a later
// one. The first order that cannot be read fails the list.
Result<std::vector<Order>> counter_orders_of_day(db::Db& db, std::string_view day);

}  // namespace morvika::pos
