/*
 * Turns a request for unsold food into a stored order, its stock movement and its outbox row. A
 * request that was already saved leaves early through the replay path; a new one goes through the
 * checks, is valued and approved, and takes its number before the transaction begins. Inside the
 * transaction the order row comes first, since the lines, the stock and the payload all hang on
 * its id. Both paths build the cloud's copy from the order as read back from the database, and the
 * creation key stored on the row links a first try with its repeats.
 */
#include <utility>

#include "pos/business/routing.hpp"
#include "pos/consumption/consumption.hpp"
#include "pos/day/business_day.hpp"
#include "pos/day/day_session.hpp"
#include "pos/orders/line_stock.hpp"
#include "pos/orders/order_amend.hpp"
#include "pos/orders/order_create.hpp"
#include "pos/orders/order_items.hpp"
#include "pos/orders/order_numbering.hpp"
#include "pos/orders/order_read.hpp"
#include "pos/sessions/session_store.hpp"
#include "pos/staff/staff_guards.hpp"
#include "pos/store/audit.hpp"
#include "pos/store/known_rows.hpp"
#include "pos/store/meta.hpp"
#include "pos/store/outbox.hpp"
#include "pos/store/tenant.hpp"
#include "printer/ticket_lines.hpp"
#include "util/ids.hpp"
#include "util/input_check.hpp"
#include "util/json.hpp"
#include "util/money.hpp"
#include "util/text.hpp"
#include "util/timestamp.hpp"

namespace morvika::pos {
namespace {

std::string_view empty_list_text(ConsumptionKind kind) {
  return kind == ConsumptionKind::personnel ? "bos personel tuketimi kaydedilemez" : "bos bedelsiz kaydi eklenemez";
}

std::string_view outbox_operation(ConsumptionKind kind) {
  return kind == ConsumptionKind::personnel ? "order.personnel.create" : "order.bedelsiz.create";
}

// The request's idempotency key from the page; an empty one is none.
std::optional<std::string_view> request_id_of(const CreatePersonnelInput& in) {
  if (!in.client_request_id || in.client_request_id->empty()) return std::nullopt;
  return std::string_view(*in.client_request_id);
}

// The cloud's copy of the order: its live lines, the reference and the amounts, under the creation key.
std::string outbox_payload(ConsumptionKind kind, const Order& order, const std::optional<std::string>& note,
                           std::string_view key) {
  Json body = Json::object();
  // Lines, amounts, day and creation time come from the stored order, so a replay sends those of
  // the first save and not those of the retry.
  body["items"] = write_sorted(printer::order_items_to_inputs(order.items));
  body["local_order_ref"] = order.local_order_ref;
  body["subtotal"] = order.subtotal;
  body["total"] = order.total;
  Json payload = Json::object();
  payload["created_at"] = order.created_at;
  payload["customer_note"] = write_sorted(note);
  payload["day"] = write_sorted(order.day);
  payload["idempotency_key"] = std::string(key);
  payload["note"] = write_sorted(note);
  payload["order"] = std::move(body);
  payload["payment_status"] = write_sorted(order.payment_status);
  payload["source"] = std::string(consumption_source(kind));
  return to_text(payload);
}

Status consumption_enqueue(db::Db& db, ConsumptionKind kind, const Order& order, const std::optional<std::string>& note,
                           std::string_view key) {
  return outbox_enqueue(db, "order", order.local_id, outbox_operation(kind), outbox_payload(kind, order, note, key),
                        key);
}

// A record already saved for this request: answered as stored, its creation queued again under the key
// it was saved with, so that a row lost before it reached the outbox is written and one that is there stays
// the only one.
Result<std::optional<Order>> replay_saved_request(db::Db& db, ConsumptionKind kind, const CreatePersonnelInput& in) {
  const auto request_id = request_id_of(in);
  // The lookup is told the kind as well as the id, so a staff meal's request is looked up as a
  // staff meal and a complimentary one as complimentary.
  auto found = TRY(order_by_request_key(
      db, request_id, kind == ConsumptionKind::personnel ? RequestKind::staff_meal : RequestKind::complimentary));
  if (!found) return std::optional<Order>{};
  Order order = TRY(order_get(db, *found));
  // An order without a stored key gets one made from the request id, in the same way as a new
  // order.
  auto stored_key = TRY(order_create_idem_key_get(db, order.local_id));
  const std::string key = stored_key ? std::move(*stored_key) : order_create_idem_key_new(request_id);
  // A failure to queue fails the replay too, so the caller is not told that all is well while the
  // cloud's row could not be written.
  TRY(consumption_enqueue(db, kind, order, in.note, key));
  return std::optional<Order>(std::move(order));
}

// The complimentary order's reason code, trimmed.
Result<std::string> comp_reason_of(const CreatePersonnelInput& in) {
  // A missing reason and one of blanks alone get the same refusal, before the code itself is
  // validated. The trimmed text is what the order stores.
  const std::string_view reason = in.reason ? trim_ws(*in.reason) : std::string_view();
  if (reason.empty()) return fail("ikram gerekçesi zorunlu");
  TRY(validate_comp_reason(reason));
  return std::string(reason);
}

}  // namespace

std::string_view consumption_source(ConsumptionKind kind) {
  return kind == ConsumptionKind::personnel ? kSourcePersonnel : kSourceComplimentary;
}

Result<Order> consumption_create(db::Db& db, ConsumptionKind kind, const CreatePersonnelInput& in,
                                 const PinCheck& approver_pin) {
  const bool personnel = kind == ConsumptionKind::personnel;
  TRY(ensure_cap_discount(db));
  if (in.items.empty()) return fail(std::string(empty_list_text(kind)));
  // Comes before the checks on lines, day, login and limit: a retry of a saved order must still be
  // answered when an item has since sold out, the day has closed or the cashier has logged out,
  // and it needs no second approval.
  if (auto saved = TRY(replay_saved_request(db, kind, in))) return std::move(*saved);

  TRY(order_lines_validate(in.items));
  TRY(order_items_ensure_available(db, in.items));
  // The one who ate is one of the device's staff; the meal reports name them.
  if (personnel && in.beneficiary_staff_id) TRY(ensure_row_exists(db, RowKind::staff, *in.beneficiary_staff_id));
  TRY(ensure_day_open(db));
  TRY(ensure_cashier_logged_in(db));
  std::optional<std::string> comp_reason;
  if (!personnel) comp_reason = TRY(comp_reason_of(in));
  const std::string day = business_date_current(db);
  // Taken once and stored on the row, from where the cloud's copy reads it.
  const std::string created_at = now_store();
  double sum = 0;
  for (const auto& line : in.items) sum += order_line_total(line.modifiers, line.qty, line.unit_price);
  // The lines are added first and the sum is rounded once. This one value is checked against the
  // limit, stored as both subtotal and total, and passed to the complimentary alert, so the three
  // cannot differ.
  const double value = round2(sum);
  // Runs for staff meals as well as complimentary orders. It stands before the number is taken, so
  // a refused approval uses up no order number.
  const std::optional<std::int64_t> approved_by = TRY(ensure_comp_within_limit(db, approver_pin, value));

  // A device without a tenant id draws its number under tenant 0.
  const std::int64_t number = TRY(next_order_no(db, tenant_id_get(db).value_or(0)));
  const std::string reference = order_local_ref_format(TRY(device_prefix_get(db)), number);
  const std::string uid = new_uuid_string();
  const std::optional<std::int64_t> staff_id = active_staff_id_get(db);
  const auto request_id = request_id_of(in);
  // One key per order for its whole life: kept on the row, so that a repeat of the request queues nothing new.
  const std::string key = order_create_idem_key_new(request_id);
  // The beneficiary is the one who ate, staff_id the cashier who recorded it. A beneficiary sent
  // with a complimentary order is dropped here, which is why it was not checked above.
  const std::optional<std::int64_t> beneficiary = personnel ? in.beneficiary_staff_id : std::nullopt;

  // From here to the commit, each failing TRY returns with the transaction uncommitted, which
  // takes back the order, its lines and its stock together.
  auto tx = TRY(db.begin());
  // Session and table 0 keep the order outside any check. The empty queue number and payment
  // fields, together with the source, keep it out of the counter sales that the cash sums select.
  TRY(
      db.run("INSERT INTO orders(tenant_id, session_local_id, table_id, local_order_no, local_order_ref, status, "
             "source, subtotal, total, currency, customer_note, created_at, customer_name, payment_method, "
             "queue_status, day, queue_no, cash_amount, card_amount, uid, staff_id, beneficiary_staff_id, "
             "comp_reason, approved_by_staff_id, client_request_id, create_idem_key) VALUES(0, 0, 0, ?1, ?2, 'sent', "
             "?3, ?4, ?4, 'TRY', ?5, ?6, NULL, NULL, 'beklemede', ?7, NULL, NULL, NULL, ?8, ?9, ?10, ?11, ?12, ?13, "
             "?14)",
             number, reference, consumption_source(kind), value, in.note, created_at, day, uid, staff_id, beneficiary,
             comp_reason, approved_by, request_id, key));
  // Must be read before the lines are inserted, as each of those inserts moves the last row id.
  const std::int64_t order_id = db.last_insert_rowid();
  const auto route = order_lines_business_route(db, in.items);
  for (std::size_t i = 0; i < in.items.size(); ++i) {
    // The route is matched to the lines by position; a line beyond its end is stored without a
    // business.
    TRY(order_item_insert(db, order_id, in.items[i], 0, i < route.size() ? route[i] : std::nullopt));
  }
  // Gets the order's id and not the lines, so the lines have to be in the table by now.
  TRY(order_lines_sell(db, order_id, uid));
  if (!personnel) void_alert_check(db, "comp", reference, staff_id, value);
  // Read back inside the transaction, so the answer and the cloud's copy show the lines as they
  // were stored.
  Order order = TRY(order_get(db, order_id));
  // Queued before the commit, so the order and its outbox row become visible together or not at
  // all.
  TRY(consumption_enqueue(db, kind, order, in.note, key));
  TRY(tx.commit());
  return order;
}

}  // namespace morvika::pos
