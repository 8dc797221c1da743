#include "pos/orders/counter_void.hpp"

#include <fmt/format.h>

#include "pos/accounts/ar_store.hpp"
#include "pos/day/day_session.hpp"
#include "pos/orders/order_amend.hpp"
#include "util/json.hpp"
#include "util/record.hpp"

namespace morvika::pos {

Result<std::int64_t> next_queue_no(db::Db& db, std::string_view day) {
  auto opened_at = TRY(day_current_opened_at(db));
  auto next = TRY(db.query_value<std::int64_t>(
      "SELECT COALESCE(MAX(queue_no), 0) + 1 FROM orders WHERE queue_no IS NOT NULL AND (day = ?1 OR (?2 IS NOT NULL "
      "AND created_at >= ?2)) AND NOT (paid_at IS NOT NULL AND date(paid_at) > date(created_at))",
      day, opened_at));
  return next.value_or(1);
}

std::optional<std::string> delivery_to_json(const std::optional<DeliveryInfo>& delivery) {
  if (!delivery) return std::nullopt;
  return to_text(write_record(*delivery));
}

Status counter_order_void(db::Db& db, std::int64_t order_id, std::optional<std::string_view> reason,
                          std::optional<std::int64_t> voided_by, std::optional<std::int64_t> approved_by) {
  bool wasted = reason == kReasonPreparedWaste;
  auto uid = TRY(db.query_value<std::optional<std::string>>("SELECT uid FROM orders WHERE local_id = ?1", order_id));
  std::optional<std::string> stock_ref;
  if (uid && *uid && !(*uid)->empty()) stock_ref = **uid;

  TRY(
      db.run("UPDATE orders SET status = 'void', voided_by_staff_id = ?2, void_reason = ?3, approved_by_staff_id = "
             "COALESCE(?4, approved_by_staff_id) WHERE local_id = ?1",
             order_id, voided_by, reason, approved_by));
  TRY(db.run("UPDATE order_items SET status = 'void' WHERE order_local_id = ?1", order_id));
  if (stock_ref) {
    TRY(order_stock_restore(db, *stock_ref));
    if (wasted) TRY(order_stock_waste(db, *stock_ref));
  }
  TRY(ar_reverse_order_debit(db, order_id, "tezgah satış iptali (cari geri)"));
  return {};
}

Error err_counter_order_not_found(std::int64_t order_id) {
  return Error(fmt::format("tezgah siparisi bulunamadi veya zaten iptal: {}", order_id));
}

}  // namespace morvika::pos
