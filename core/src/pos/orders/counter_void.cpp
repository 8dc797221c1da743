/*
 * Numbers counter sales and voids them. queue_no_next picks the number for both next_queue_no and
 * queue_no_take: from the counter row when that fits the open day and the business day, otherwise
 * with the help of the orders. Of the two, only queue_no_take writes the row back, so asking for
 * the next number does not use it up. A void reads what the sale holds, marks the order and its
 * lines, then corrects stock, customer account and money in that order, and stops at the first
 * error.
 */
#include "pos/orders/counter_void.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "pos/accounts/ar_store.hpp"
#include "pos/orders/order_amend.hpp"
#include "pos/orders/sale_corrections.hpp"
#include "pos/store/meta.hpp"
#include "util/json.hpp"
#include "util/record.hpp"

namespace morvika::pos {

namespace {

constexpr std::string_view kQueueCounterKey = "queue_counter";

// The counter row's value: "<opening time of the day>|<business day>|<last number>".
struct QueueCounter {
  // The two views point into the parsed text and are good only while it lives; queue_no_next
  // finishes with them before its statement goes out of scope.
  std::string_view opened_at;
  std::string_view day;
  std::int64_t last = 0;
};

std::optional<QueueCounter> queue_counter_parse(std::string_view text) {
  auto first = text.find('|');
  auto last = text.rfind('|');
  // "A|B|17" splits into A, B and 17. With a single separator both searches stop at the same
  // place, and the text is refused.
  if (first == std::string_view::npos || last == first) return std::nullopt;
  std::int64_t number = 0;
  std::string_view digits = text.substr(last + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars stops at the first character that is not part of the number, so the end must be
  // checked too: "17x" is refused, and so is an empty number.
  if (ec != std::errc() || end != digits.data() + digits.size() || number < 0) return std::nullopt;
  return QueueCounter{text.substr(0, first), text.substr(first + 1, last - first - 1), number};
}

struct QueueNumber {
  std::int64_t next = 1;
  std::optional<std::string> opened_at;  // of the open day
};

// The numbering of the open day read from its orders, as it always was.
Result<std::int64_t> queue_no_from_orders(db::Db& db, std::string_view day,
                                          const std::optional<std::string>& opened_at) {
  // Without an open day ?2 is NULL and only the `day` match counts. The opening time is bound as
  // text, so the comparison follows time only while `created_at` and `opened_at` share one format.
  auto next = TRY(db.query_value<std::int64_t>(
      "SELECT COALESCE(MAX(queue_no), 0) + 1 FROM orders WHERE queue_no IS NOT NULL AND (day = ?1 OR (?2 IS NOT NULL "
      "AND created_at >= ?2)) AND NOT (paid_at IS NOT NULL AND date(paid_at) > date(created_at))",
      day, opened_at));
  return next.value_or(1);
}

Result<QueueNumber> queue_no_next(db::Db& db, std::string_view day) {
  // The open day and the counter row in one statement; the open day is the one day_current_opened_at reads.
  auto st =
      TRY(db.query("SELECT (SELECT opened_at FROM day_sessions WHERE closed_at IS NULL LIMIT 1), "
                   "(SELECT value FROM meta WHERE key = ?1)",
                   kQueueCounterKey));
  QueueNumber out;
  std::optional<QueueCounter> counter;
  if (TRY(st.step())) {
    out.opened_at = st.get<std::optional<std::string>>(0);
    if (out.opened_at && !st.is_null(1)) {
      counter = queue_counter_parse(st.get_text_view(1));
      // A row written under another opening time belongs to an earlier open day; dropping it keeps
      // that day's last number from raising this one's.
      if (counter && counter->opened_at != *out.opened_at) counter.reset();
    }
  }
  if (counter && counter->day == day) {
    // A last number of 17 gives 18 without a look at the orders.
    out.next = counter->last + 1;
    return out;
  }
  out.next = TRY(queue_no_from_orders(db, day, out.opened_at));
  // Reached with a counter when the business day changed while the same day stayed open. The
  // higher source wins: if the orders give 12 but 17 was the last number handed out, the next is
  // 18.
  if (counter) out.next = std::max(out.next, counter->last + 1);
  return out;
}

}  // namespace

Result<std::int64_t> next_queue_no(db::Db& db, std::string_view day) {
  return TRY(queue_no_next(db, day)).next;
}

Result<std::int64_t> queue_no_take(db::Db& db, std::string_view day) {
  QueueNumber number = TRY(queue_no_next(db, day));
  // Without an open day there is nothing to count for; the orders keep deciding.
  if (number.opened_at) {
    TRY(meta_set(db, kQueueCounterKey, fmt::format("{}|{}|{}", *number.opened_at, day, number.next)));
  }
  return number.next;
}

std::optional<std::string> delivery_to_json(const std::optional<DeliveryInfo>& delivery) {
  if (!delivery) return std::nullopt;
  return to_text(write_record(*delivery));
}

Status counter_order_void(db::Db& db, std::int64_t order_id, std::optional<std::string_view> reason,
                          std::optional<std::int64_t> voided_by, std::optional<std::int64_t> approved_by) {
  // A missing reason compares unequal, so it does not count as waste.
  bool wasted = reason == kReasonPreparedWaste;
  auto uid = TRY(db.query_value<std::optional<std::string>>("SELECT uid FROM orders WHERE local_id = ?1", order_id));
  std::optional<std::string> stock_ref;
  // The stock steps find their bookings by uid. A missing order row, a NULL uid and an empty uid
  // all leave `stock_ref` unset, and those steps are then skipped.
  if (uid && *uid && !(*uid)->empty()) stock_ref = **uid;
  // Has to be read before the updates below, because the closing correction is booked from what
  // the sale held before the void.
  const CounterHolding before = TRY(counter_holding_get(db, order_id));

  TRY(
      db.run("UPDATE orders SET status = 'void', voided_by_staff_id = ?2, void_reason = ?3, approved_by_staff_id = "
             "COALESCE(?4, approved_by_staff_id) WHERE local_id = ?1",
             order_id, voided_by, reason, approved_by));
  TRY(db.run("UPDATE order_items SET status = 'void' WHERE order_local_id = ?1", order_id));
  if (stock_ref) {
    // The restore comes first because the waste booking needs the amounts it returns.
    const StockAmounts given = TRY(order_stock_restore(db, *stock_ref));
    if (wasted) TRY(order_stock_waste(db, *stock_ref, given));
  }
  TRY(ar_reverse_order_debit(db, order_id, "tezgah satış iptali (cari geri)"));
  // A paid sale cancelled gives its money back now, in the drawer of the shift that cancels it.
  return counter_correction_book(db, order_id, before, "cancel");
}

Error err_counter_order_not_found(std::int64_t order_id) {
  return Error(fmt::format("tezgah siparisi bulunamadi veya zaten iptal: {}", order_id));
}

}  // namespace morvika::pos
