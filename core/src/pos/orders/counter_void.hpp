// The order-store side of counter ("tezgah") sales: the queue number of the business day, the stored form
// of a take-away sale's delivery details, and the void of a counter sale with its stock and customer-account
// effects. The counter commands (sale, queue, payment, cancel, conversion to a table) are built on these.
//
// Everything runs on the caller's locked connection; nothing opens a transaction. The counter sale takes
// its queue number (`queue_no_take`) and inserts its order inside one transaction of its own, so two sales
// on the device never share a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.hpp"
#include "pos/records/order_lines.hpp"
#include "util/result.hpp"

namespace morvika::pos {

// The next queue number of business day `day`: one above the highest among that day's counter sales and,
// while a day is open, every sale created since it opened (so numbers keep rising past midnight). A sale
// paid on a later calendar date than it was made no longer counts. The first sale of a day gets 1.
//
// While a day is open, the last number it gave is kept in a counter row (`meta` "queue_counter": the day's
// opening time, the business day and the number), so that the next one is read there instead of from the
// orders. Without the row, or for another business day, the orders decide; the counter row still keeps the
// answer above every number the open day gave, so a number is never given twice within it, even when its
// highest sale is paid after midnight.
Result<std::int64_t> next_queue_no(db::Db& db, std::string_view day);

// The next queue number, recorded in the counter row as given. Call it inside the transaction that stores
// the counter order with this number, so that the two stand or fall together.
Result<std::int64_t> queue_no_take(db::Db& db, std::string_view day);

// The `delivery_json` of a counter sale: the four keys "name", "phone", "address", "note" in that order,
// absent ones null; none without delivery details.
std::optional<std::string> delivery_to_json(const std::optional<DeliveryInfo>& delivery);

// Voids the counter sale and its lines, then undoes its stock (booking it as waste for "hazirlandi_zayi")
// and the charge of a customer account. An empty approver keeps the one stored. The caller has checked
// that the order is a live counter sale, runs this inside its transaction and rolls back on an error.
Status counter_order_void(db::Db& db, std::int64_t order_id, std::optional<std::string_view> reason,
                          std::optional<std::int64_t> voided_by, std::optional<std::int64_t> approved_by);

// "tezgah siparisi bulunamadi veya zaten iptal: {id}".
Error err_counter_order_not_found(std::int64_t order_id);

}  // namespace morvika::pos
