#include "pos/counter/counter_payment.hpp"

#include <fmt/format.h>

#include "pos/counter/counter_method.hpp"
#include "pos/day/business_day.hpp"
#include "pos/day/day_session.hpp"
#include "pos/orders/counter_void.hpp"
#include "pos/orders/order_amend.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/payments/settlement_math.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/columns.hpp"
#include "pos/store/known_rows.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "util/ids.hpp"
#include "util/json.hpp"
#include "util/money.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {

namespace {

// The order as far as its collection reads it.
struct Collectable {
  bool open = false;  // unpaid and live
  double subtotal = 0;
  double discount_applied = 0;
  std::optional<std::string> reference;
};

Result<std::optional<Collectable>> collectable_read(db::Db& db, std::int64_t order_id) {
  auto st =
      TRY(db.query("SELECT payment_status IS 'unpaid' AND status != 'void', subtotal, COALESCE(discount_applied, 0), "
                   "local_order_ref FROM orders WHERE local_id = ?1",
                   order_id));
  if (!TRY(st.step())) return std::optional<Collectable>();
  Collectable c;
  c.open = st.get<bool>(0);
  c.subtotal = TRY(columns::f64(st, 1));
  c.discount_applied = TRY(columns::f64(st, 2));
  c.reference = TRY(columns::opt_text(st, 3));
  return std::optional<Collectable>(std::move(c));
}

// Books the order under the method the guest pays with, as a counter sale of that method stores it (the cash
// step for "nakit", taken off again for any other method): true when that changed what was stored.
Result<bool> collect_under(db::Db& db, std::int64_t order_id, const Collectable& order,
                           const CounterPaymentChoice& choice) {
  const double total = counter_total_for_method(db, round2(order.subtotal - order.discount_applied), choice.method);
  CounterRebooking rebooking{.stored = TRY(counter_payment_stored(db, order_id)),
                             .next = TRY(counter_payment_columns(choice, total)),
                             .subtotal = order.subtotal,
                             .discount_applied = order.discount_applied,
                             .reference = order.reference};
  if (counter_payment_same(rebooking.stored, rebooking.next)) return false;
  TRY(counter_payment_rebook(db, order_id, rebooking));
  return true;
}

}  // namespace

Status counter_collect_method_check(const CounterPaymentChoice& choice) {
  if (choice.method == kPayAccount) {
    return fail("Tahsilat cari hesaba yazılamaz — nakit, kart, yemek kartı veya parçalı seçin");
  }
  return counter_choice_method_check(choice.method);
}

Result<bool> counter_order_mark_paid(db::Db& db, std::int64_t order_id,
                                     const std::optional<CounterPaymentChoice>& choice,
                                     const OrderOutbox& queue_update) {
  TRY(ensure_day_open(db));
  TRY(ensure_cashier_logged_in(db));
  if (choice) TRY(counter_collect_method_check(*choice));
  const std::string day = business_date_current(db);
  const std::string now = now_store();

  auto tx = TRY(db.begin());
  const std::optional<Collectable> order = TRY(collectable_read(db, order_id));
  if (!order) return fail(row_not_found(RowKind::order, order_id));
  // An order collected already, voided or never pay-later changes nothing, whatever the method.
  if (!order->open) return false;
  const CounterPaymentColumns rung_up = TRY(counter_payment_stored(db, order_id));
  const bool method_changed = choice ? TRY(collect_under(db, order_id, *order, *choice)) : false;

  TRY(
      db.run("UPDATE orders SET payment_status = 'paid', paid_at = ?2, day = ?3 WHERE local_id = ?1 AND "
             "payment_status = 'unpaid' AND status != 'void'",
             order_id, now, day));
  // Of two collections only one changes the row; the other answers false and its method change rolls back.
  if (db.changes() == 0) return false;
  TRY(audit_log_insert(db, "mark_counter_paid", order->reference, order_id, "unpaid", "paid", std::nullopt,
                       std::nullopt));
  // An order rung up while a pay-later sale was still recorded at the till has its sale already: it is amended
  // to what was collected, never sold twice. Such a sale bears the order's own creation time, which keeps the
  // search to the events since.
  if (TRY(db.query_value<std::int64_t>(
          "SELECT id FROM fiscal_events WHERE created_at >= (SELECT created_at FROM orders WHERE local_id = ?1) "
          "AND kind = 'sale' AND order_local_id = ?1 LIMIT 1",
          order_id))) {
    if (method_changed) TRY(counter_sale_amend_record(db, order_id, kAmendByCollection, rung_up));
  } else {
    TRY(counter_sale_fiscal_record(db, order_id, now));
  }

  // The row says how the money came in, as the order now stands: an order rung up as cash and collected by
  // card reaches the cloud as card, whether or not the collection changed its method.
  const CounterPaymentColumns paid = TRY(counter_payment_stored(db, order_id));
  const std::string key = new_uuid_string();
  Json payload = Json::object();
  payload["card_amount"] = paid.card_amount;
  payload["cash_amount"] = paid.cash_amount;
  payload["day"] = business_date_current(db);
  payload["idempotency_key"] = key;
  payload["meal_card_amount"] = paid.meal_card_amount ? Json(*paid.meal_card_amount) : Json(nullptr);
  payload["meal_card_provider"] = paid.meal_card_provider ? Json(*paid.meal_card_provider) : Json(nullptr);
  payload["order_local_id"] = order_id;
  payload["payment_method"] = paid.payment_method;
  payload["total"] = paid.total;
  TRY(outbox_enqueue(db, "order", order_id, "order.mark_paid", to_text(payload), key));
  if (method_changed) TRY(queue_update(db, order_id));
  TRY(tx.commit());
  return true;
}

Status counter_void_status_enqueue(db::Db& db, std::int64_t order_id, std::string_view key) {
  Json payload = Json::object();
  payload["idempotency_key"] = std::string(key);
  payload["order_local_id"] = order_id;
  payload["queue_status"] = "void";
  payload["status"] = "void";
  return outbox_enqueue(db, "order", order_id, "order.status", to_text(payload), key);
}

Result<Order> counter_order_cancel(db::Db& db, std::int64_t order_id, std::optional<std::string_view> reason,
                                   const PinCheck& approver_pin, const WarnLine& warn) {
  TRY(ensure_void_permission(db));
  if (reason) TRY(validate_void_reason(*reason));
  TRY(ensure_cashier_logged_in(db));
  double total = 0;
  bool unpaid = false;
  std::optional<std::string> reference;
  {
    auto st = TRY(db.query(
        "SELECT total, payment_status IS 'unpaid', local_order_ref FROM orders WHERE local_id = ?1 AND queue_no IS "
        "NOT NULL AND status != 'void'",
        order_id));
    if (!TRY(st.step())) return fail("iptal edilebilir tezgah siparisi bulunamadi: {}", order_id);
    total = st.get<double>(0);
    unpaid = st.get<bool>(1);
    reference = TRY(columns::opt_text(st, 2));
  }
  // An order still to collect is on no closed day's report, so cancelling it on a later day changes none;
  // a guest who never pays must not stay on the unpaid list for ever.
  if (!unpaid) TRY(ensure_order_day_not_closed(db, order_id));
  TRY(ensure_order_not_refunded(db, order_id));
  const std::optional<std::int64_t> approver = TRY(ensure_void_threshold_approval(db, approver_pin, total));
  const std::optional<std::int64_t> staff_id = active_staff_id_get(db);
  {
    auto tx = TRY(db.begin());
    // The ledger undoes the sale as it was filed, so it is told before the lines are voided.
    TRY(counter_sale_void_record(db, order_id, reason, approver));
    TRY(counter_order_void(db, order_id, reason, staff_id, approver));
    TRY(audit_log_insert(db, "cancel_counter_order", reference, order_id,
                         fmt::format("{} {:.2f}", unpaid ? "unpaid" : "paid", round2(total) + 0.0), "void", reason,
                         approver));
    TRY(tx.commit());
  }

  Order order = TRY(order_get(db, order_id));
  void_alert_check(db, reason == kReasonPreparedWaste ? "waste" : "void", order.local_order_ref, staff_id, order.total);
  // The key every void of an order is sent under, so that the cloud hears of it once.
  Status queued = counter_void_status_enqueue(db, order_id, derive_idempotency_key("order.status.void", order_id, ""));
  if (!queued) {
    warn(fmt::format("tezgah iptali sonrası outbox 'order.status' yazılamadı (yutuldu): {}", queued.error().chain()));
  }
  return order;
}

}  // namespace morvika::pos
